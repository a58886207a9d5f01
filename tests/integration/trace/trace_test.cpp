// The --trace option of the command-line programs, against the virtual devices: the trace file
// must hold what crossed the wire and the link's events, in the documented line format (parsed
// strictly here, as a script would).
#include "child_process.h"
#include "link/xmodem.h"
#include "test_images.h"
#include "trace_lines.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>
#include <regex>
#include <sys/stat.h>

using quillark::testing::pattern;
using namespace std::chrono_literals;
using quillark::testing::bin_path;
using quillark::testing::ChildProcess;
using quillark::testing::read_trace;
using quillark::testing::start_virtual_device;
using quillark::testing::trace_bytes;
using quillark::testing::trace_events;
using quillark::testing::TraceRecord;

namespace {

constexpr auto kRunTimeout = 60s;

// Index of the first event matching `re` at or after `from`; -1 when none.
int find_event(const std::vector<std::string>& events, const std::string& re, int from = 0)
{
    const std::regex r(re);
    for (int i = from; i < int(events.size()); ++i)
        if (std::regex_match(events[size_t(i)], r))
            return i;
    return -1;
}

class TraceOption : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!qEnvironmentVariableIsSet("QUILLARK_BIN_DIR"))
            qputenv("QUILLARK_BIN_DIR", (QCoreApplication::applicationDirPath() + "/../bin").toLocal8Bit());
    }

    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    void TearDown() override
    {
        if (m_sim) {
            m_sim->terminate();
            m_sim->wait(10s);
        }
    }

    QString path(const QString& name) const { return m_dir.filePath(name); }

    void prepare(ChildProcess& p) const
    {
        p.environment().insert(QStringLiteral("QUILLARK_VIRTUAL_PORTS_DIR"), path("ports"));
        p.process().setWorkingDirectory(m_dir.path());
    }

    QString write_file(const QString& name, const QByteArray& bytes) const
    {
        QFile f(path(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        return f.fileName();
    }

    // Starts `quillark-sim <args>`; returns its terminal.
    QString start_sim(const QStringList& args)
    {
        m_sim = std::make_unique<ChildProcess>();
        prepare(*m_sim);
        const QString pty = start_virtual_device(*m_sim, args);
        EXPECT_FALSE(pty.isEmpty()) << m_sim->all_stderr().toStdString();
        return pty;
    }

    // Runs a program to its end; returns its exit code (standard error in `err`).
    int run(const QString& program, const QStringList& args, QByteArray* err = nullptr)
    {
        ChildProcess p;
        prepare(p);
        p.start(bin_path(program), args);
        p.close_stdin();
        const bool ended = p.wait(kRunTimeout);
        EXPECT_TRUE(ended) << program.toStdString() << " did not end";
        if (!ended) {
            p.kill();
            p.wait(5s);
        }
        EXPECT_FALSE(p.crashed());
        const QByteArray e = p.all_stderr();
        if (err)
            *err = e;
        return p.exit_code();
    }

    QTemporaryDir m_dir;
    std::unique_ptr<ChildProcess> m_sim;
};

TEST_F(TraceOption, UpdaterRecordsTheCaptureTheBlocksAndThePort)
{
    // The module refuses block 2 once, so the trace also shows a block sent again.
    const QString pty = start_sim({ "module", "--out-dir", path("out"), "--nak-block", "2" });
    const QByteArray image = pattern(300, 1); // three blocks, the last one padded
    const QString trace = path("updater.trace");
    QByteArray err;
    ASSERT_EQ(run("updater", { "-p", pty, "-f", write_file("system.bin", image), "--trace", trace }, &err), 0)
        << err.toStdString();

    const auto records = read_trace(trace);
    const auto events = trace_events(records);
    EXPECT_TRUE(std::regex_match(events.front(), std::regex("start updater \\d{4}-\\d\\d-\\d\\dT.*Z")))
        << events.front();
    const std::string port = pty.toStdString();
    // In this order, nothing else between the blocks but the bytes.
    int at = find_event(events, "open " + port + " 115200");
    EXPECT_EQ(at, 1);
    for (const std::string e :
        { "xmodem block 1", "xmodem block 2", "xmodem block 2 resend", "xmodem block 3", "xmodem eot" }) {
        const int next = find_event(events, e, at + 1);
        EXPECT_EQ(next, at + 1) << e;
        at = std::max(at, next);
    }
    EXPECT_EQ(records.back().event.toStdString(), "close " + port);

    // The bytes: the capture "U" first, then every frame as it went out, the refused one twice;
    // back came the bootloader's answers, its "C" and the ACKs and NAK.
    const QByteArray written = trace_bytes(records, '>');
    EXPECT_TRUE(written.startsWith("U")) << written.left(40).toStdString();
    namespace xm = quillark::xmodem;
    const QByteArray frames = xm::frame(1, image.left(128)) + xm::frame(2, image.mid(128, 128))
        + xm::frame(2, image.mid(128, 128)) + xm::frame(3, image.mid(256)) + QByteArray(1, xm::EOT);
    EXPECT_TRUE(written.endsWith(frames));
    const QByteArray read = trace_bytes(records, '<');
    EXPECT_TRUE(read.contains("Ready")) << read.toStdString();
    EXPECT_EQ(read.count(char(xm::NAK)), 1) << read.toHex().toStdString();
    EXPECT_EQ(read.count(char(xm::ACK)), 4) << read.toHex().toStdString(); // three blocks and the end
    // Each frame's lines follow its block event and carry the frame's own time stamp.
    for (size_t i = 0; i < records.size(); ++i) {
        if (records[i].kind == '#' && records[i].event.startsWith("xmodem block")) {
            ASSERT_LT(i + 1, records.size());
            EXPECT_EQ(records[i + 1].kind, '>');
            EXPECT_EQ(records[i + 1].offset, 0);
            EXPECT_EQ(records[i + 1].bytes.at(0), xm::SOH);
        }
    }
}

TEST_F(TraceOption, LogUtilRecordsTheCaptureTheDumpAndThePort)
{
    const QByteArray log = QByteArray::fromHex("00000000") + QByteArray(16, '\xFF');
    const QString pty = start_sim({ "module", "--log-file", write_file("device.log", log) });
    const QString trace = path("log_util.trace");
    QByteArray err;
    ASSERT_EQ(run("log_util", { "-p", pty, "-o", path("out.bin"), "--trace", trace }, &err), 0)
        << err.toStdString();

    const auto records = read_trace(trace);
    const auto events = trace_events(records);
    ASSERT_FALSE(events.empty());
    EXPECT_TRUE(std::regex_match(events.front(), std::regex("start log_util \\d{4}-\\d\\d-\\d\\dT.*Z")))
        << events.front();
    const int open = find_event(events, "open " + pty.toStdString() + " 115200");
    const int close = find_event(events, "close " + pty.toStdString());
    EXPECT_GE(open, 1);
    EXPECT_GT(close, open);
    // The capture "U", then the dump command; the module's answers came back.
    const QByteArray written = trace_bytes(records, '>');
    EXPECT_TRUE(written.startsWith("U")) << written.toStdString();
    EXPECT_TRUE(written.contains("x")) << written.toStdString();
    const QByteArray read = trace_bytes(records, '<');
    EXPECT_TRUE(read.contains("Unknown") || read.contains("Bootloader")) << read.toStdString();
    // Every byte lies between the open and the close, which is the last record.
    const auto is_data = [](const TraceRecord& r) { return r.kind != '#'; };
    const auto first_data = std::find_if(records.begin(), records.end(), is_data) - records.begin();
    const auto last_data = records.rend() - std::find_if(records.rbegin(), records.rend(), is_data) - 1;
    const auto open_at = std::find_if(records.begin(), records.end(), [](const TraceRecord& r) {
        return r.event.startsWith("open ");
    }) - records.begin();
    EXPECT_LT(open_at, first_data);
    EXPECT_LE(first_data, last_data);
    EXPECT_EQ(records.back().event.toStdString(), "close " + pty.toStdString());
}

TEST_F(TraceOption, LogUtilRecordsAPortThatCannotBeOpened)
{
    const QString trace = path("fail.trace");
    const QString missing = path("no-such-port");
    EXPECT_EQ(run("log_util", { "-p", missing, "--trace", trace }), 1);
    const auto events = trace_events(read_trace(trace));
    EXPECT_GE(find_event(events, "error Failed to open " + missing.toStdString() + ": .+"), 1);
    EXPECT_EQ(find_event(events, "open .*"), -1);
}

TEST_F(TraceOption, UnwritableTraceFileIsAnErrorBeforeAnyPortIsTouched)
{
    for (const QString& program :
        { QStringLiteral("updater"), QStringLiteral("log_util"), QStringLiteral("ble_update") }) {
        SCOPED_TRACE(program.toStdString());
        QByteArray err;
        const QString trace = path("missing-dir/x.trace");
        QStringList args { "-p", path("no-such-port"), "--trace", trace };
        if (program == QLatin1String("ble_update"))
            args << write_file("image.bin", "abc");
        EXPECT_EQ(run(program, args, &err), 1);
        EXPECT_TRUE(err.startsWith("Cannot write the trace file " + trace.toUtf8() + ": "))
            << err.toStdString();
    }
}

// --trace writes only a regular file or a new name: a device node (its mode never touched, as
// root too), a FIFO (refused at once), a directory or a link to a device is refused before any
// port is touched, and left as it was. The user's link to a regular file is traced into, and
// an existing file keeps its mode.
TEST_F(TraceOption, TraceFileOfTheWrongKindIsRefusedAndLeftAsItWas)
{
    const auto state = [](const QString& name) {
        struct stat st { };
        return ::lstat(QFile::encodeName(name).constData(), &st) == 0 ? st.st_mode : mode_t(0);
    };
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("fifo")).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link("/dev/null", path("null-link")));
    const QString target = write_file("target.trace", "old");
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0644), 0);
    ASSERT_TRUE(QFile::link(target, path("link.trace")));
    const struct {
        QString name;
        const char* reason; // nullptr: traced
    } cases[] = {
        { "/dev/null", "a device node, not a regular file" },
        { path("fifo"), "a FIFO, not a regular file" },
        { m_dir.path(), "a directory, not a regular file" },
        { path("null-link"), "a symbolic link to a device node, not to a regular file" },
        { path("link.trace"), nullptr },
        { target, nullptr },
    };
    for (const QString& program :
        { QStringLiteral("updater"), QStringLiteral("log_util"), QStringLiteral("ble_update") }) {
        for (const auto& c : cases) {
            SCOPED_TRACE(program.toStdString() + " " + c.name.toStdString());
            const mode_t before = state(c.name);
            QByteArray err;
            QStringList args { "-p", path("no-such-port"), "--trace", c.name };
            if (program == QLatin1String("ble_update"))
                args << write_file("image.bin", "abc");
            EXPECT_EQ(run(program, args, &err), 1);
            EXPECT_EQ(state(c.name), before);
            if (c.reason) {
                EXPECT_EQ(err, "Cannot write the trace file " + c.name.toUtf8() + ": " + c.reason + "\n");
                continue;
            }
            EXPECT_EQ(state(target), mode_t(S_IFREG | 0644));
            const auto events = trace_events(read_trace(target));
            ASSERT_FALSE(events.empty());
            EXPECT_EQ(events.front().rfind("start ", 0), 0u) << events.front();
        }
    }
    EXPECT_EQ(state(path("link.trace")) & S_IFMT, mode_t(S_IFLNK));
}

TEST_F(TraceOption, BleUpdateRecordsPelcapFramesWithTagAndSequenceNumber)
{
    const QString pty = start_sim({ "ble", "--output-dir", path("out"), "--max-payload", "101" });
    const QByteArray image = pattern(450, 3); // 100-byte chunks: 5 binary payloads
    const QString trace = path("ble.trace");
    QByteArray err;
    ASSERT_EQ(run("ble_update", { "-p", pty, "--trace", trace, write_file("image.bin", image) }, &err), 0)
        << err.toStdString();

    const auto records = read_trace(trace);
    const auto events = trace_events(records);
    EXPECT_TRUE(events.front().starts_with("start ble_update ")) << events.front();
    const int open = find_event(events, "open " + pty.toStdString() + " 115200");
    EXPECT_GE(open, 1);
    // The exchange in order: payload size request and its answer, the resync, the update command
    // (CBOR, sequence 1) with its ACK, then the image as BINARY payloads, each acknowledged.
    int at = find_event(events, "pelcap > seq=0 len=5 tag=0xa1 PAYLOAD SIZE", open);
    EXPECT_GT(at, open);
    at = find_event(events, "pelcap < seq=0 len=5 tag=0xa2 PAYLOAD SIZE ACK", at);
    EXPECT_GT(at, 0);
    at = find_event(events, "pelcap > seq=0 len=0 tag=resync", at);
    EXPECT_GT(at, 0);
    at = find_event(events, "pelcap > seq=1 len=\\d+ tag=0x04 CBOR", at);
    EXPECT_GT(at, 0);
    at = find_event(events, "pelcap < seq=0 len=2 tag=0xf0 ACK", at);
    EXPECT_GT(at, 0);
    for (int chunk = 0; chunk < 5; ++chunk) {
        const int len = chunk < 4 ? 101 : 51; // tag byte + data
        at = find_event(events, "pelcap > seq=\\d+ len=" + std::to_string(len) + " tag=0x02 BINARY", at + 1);
        EXPECT_GT(at, 0) << "chunk " << chunk;
        at = find_event(events, "pelcap < seq=0 len=2 tag=0xf0 ACK", at);
        EXPECT_GT(at, 0) << "chunk " << chunk;
    }
    EXPECT_GT(find_event(events, "close " + pty.toStdString(), std::max(at, 0)), at);
    // The image crossed the wire inside the frames (COBS-encoded, so only its length shows here).
    EXPECT_GT(trace_bytes(records, '>').size(), image.size());
    EXPECT_FALSE(trace_bytes(records, '<').isEmpty());
}

} // namespace
