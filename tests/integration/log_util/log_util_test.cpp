// Runs the real log_util against the virtual module (quillark-sim module) and, where the module
// must misbehave in ways the simulator does not offer, against a scripted peer on a
// pseudo-terminal.
#include "child_process.h"
#include "devicelog/device_log.h"
#include "link/port_enumerator.h"
#include "link/virtual_port_registry.h"
#include "pty_pair.h"
#include "scratch_mount.h"
#include "test_files.h"

#include "log_records.h"
#include "wait.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtEndian>
#include <atomic>
#include <fcntl.h>
#include <functional>
#include <iostream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;
using quillark::testing::bin_path;
using quillark::testing::ChildProcess;
using quillark::testing::PtyPair;
using quillark::testing::start_virtual_device;

namespace {

constexpr auto kRunTimeout = 60s;

// A well-formed record: the payload, then zero padding to a multiple of 4.
QByteArray record(quint32 ts, quint16 code, const QByteArray& payload = {})
{
    return quillark::testing::log_record(ts, code, payload);
}

QByteArray u32le(quint32 v)
{
    QByteArray b(4, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

// A log as a module keeps it: a few records, the end marker, then erased flash.
QByteArray sample_log()
{
    return record(0, 12, u32le(3))
        + record(1700000000, 6, QByteArray::fromHex("efcdab8967452301") + u32le(0x10203))
        + record(1700000005, 383, QByteArray::fromHex("0102030405060708090a0b0c")) + record(1700000010, 200)
        + record(1700000011, 500, "abc") + QByteArray(8, '\xFF') + QByteArray(24, '\xFF');
}

QByteArray read_file(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "<missing>";
    return f.readAll();
}

void write_file(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

struct Result {
    int exit_code = -1;
    QByteArray out;
    QByteArray err;
};

class LogUtilTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The programs sit beside the test executables' directory when the runner gives no hint.
        if (!qEnvironmentVariableIsSet("QUILLARK_BIN_DIR"))
            qputenv("QUILLARK_BIN_DIR", (QCoreApplication::applicationDirPath() + "/../bin").toLocal8Bit());
    }

    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_registry = m_dir.filePath("ports");
    }

    void TearDown() override
    {
        // Let the simulator unregister its port and close cleanly.
        for (auto& sim : m_sims) {
            sim->terminate();
            sim->wait(10s);
        }
    }

    QString path(const QString& name) const { return m_dir.filePath(name); }

    void prepare(ChildProcess& child) const
    {
        child.environment().insert("QUILLARK_VIRTUAL_PORTS_DIR", m_registry);
        child.process().setWorkingDirectory(m_dir.path());
    }

    // Starts the virtual module with the given device log; returns its terminal path.
    QString start_sim(const QByteArray& log, QStringList extra = {})
    {
        const QString log_path = path(QStringLiteral("device%1.log").arg(m_sims.size()));
        write_file(log_path, log);
        m_trace = path(QStringLiteral("trace%1.jsonl").arg(m_sims.size()));
        auto sim = std::make_unique<ChildProcess>();
        prepare(*sim);
        const QString pty = start_virtual_device(
            *sim, QStringList { "module", "--log-file", log_path, "--trace", m_trace } + extra);
        EXPECT_FALSE(pty.isEmpty()) << sim->all_stderr().toStdString();
        m_sims.push_back(std::move(sim));
        return pty;
    }

    std::unique_ptr<ChildProcess> start_log_util(const QStringList& args)
    {
        auto child = std::make_unique<ChildProcess>();
        prepare(*child);
        child->start(bin_path("log_util"), args);
        return child;
    }

    Result finish(ChildProcess& child)
    {
        Result r;
        const bool ended = child.wait(kRunTimeout);
        EXPECT_TRUE(ended) << "log_util did not end";
        if (!ended) {
            child.kill();
            child.wait(5s);
        }
        EXPECT_FALSE(child.crashed());
        r.exit_code = child.exit_code();
        r.out = child.all_stdout();
        r.err = child.all_stderr();
        return r;
    }

    Result run_log_util(const QStringList& args, const std::optional<QByteArray>& input = std::nullopt)
    {
        auto child = start_log_util(args);
        if (input)
            child->write_stdin(*input);
        child->close_stdin();
        return finish(*child);
    }

    // Commands the virtual module has received so far, in order.
    QStringList sim_commands() const
    {
        QStringList commands;
        QFile f(m_trace);
        if (!f.open(QIODevice::ReadOnly))
            return commands;
        for (const QByteArray& line : f.readAll().split('\n')) {
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            if (o.value("event").toString() == "command")
                commands << o.value("command").toString();
        }
        return commands;
    }

    static QByteArray expected_read_output(const QString& port, const QString& file, const QByteArray& log)
    {
        return QStringLiteral(
            "Using serial port %1 115200\nStart reading the log\nWriting log to %2\nDecoding %2\n%3\n")
            .arg(port, file, quillark::log_to_string(quillark::decode_log(log)))
            .toUtf8();
    }

    QTemporaryDir m_dir;
    QString m_registry;
    QString m_trace;
    std::vector<std::unique_ptr<ChildProcess>> m_sims;
};

// Reads the whole log whatever the width of the dump lines, including a last line shorter than
// the others and lines of a single byte (padded by the module to count as data).
TEST_F(LogUtilTest, ReadsLogIntoFileAndPrintsIt)
{
    for (const int width : { 1, 5, 16, 100 }) {
        SCOPED_TRACE(width);
        const QByteArray log = sample_log();
        const QString pty = start_sim(log, { "--dump-line-bytes", QString::number(width) });
        const QString out = path(QStringLiteral("out%1.bin").arg(width));
        const Result r = run_log_util({ "-p", pty, "-o", out });
        EXPECT_EQ(r.exit_code, 0) << r.err.toStdString();
        EXPECT_EQ(read_file(out), log);
        EXPECT_EQ(r.out, expected_read_output(pty, out, log));
        EXPECT_TRUE(r.out.contains("====1970-01-01 00:00:00 UTC Reset reason====\nReset reason : "
                                   "0x00000003(3)\nSoftware reset\n"));
        EXPECT_TRUE(r.out.contains("Build hash : 0x123456789abcdef(81985529216486895)"));
        EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
        EXPECT_EQ(sim_commands(), (QStringList { "U", "x" }));
    }
}

TEST_F(LogUtilTest, EmptyLogGivesEmptyFileAndNoLogFound)
{
    const QString pty = start_sim({});
    const QString out = path("empty.bin");
    write_file(out, "old contents");
    const Result r = run_log_util({ "-p", pty, "-o", out, "-b", "115200" });
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(read_file(out), QByteArray());
    EXPECT_TRUE(r.out.endsWith("Decoding " + out.toUtf8() + "\nNo log found\n")) << r.out.toStdString();
}

TEST_F(LogUtilTest, DecodesLocalFileWithoutAnyPort)
{
    const QByteArray log = sample_log();
    const QString in = path("saved.bin");
    const QString other = path("other.bin");
    write_file(in, log);
    write_file(other, "keep me");
    // No -p: a tool that looked for a port would wait for one to be plugged in and time out.
    const Result r = run_log_util({ "-i", in, "-o", other });
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out,
        QStringLiteral("Decoding %1\n%2\n")
            .arg(in, quillark::log_to_string(quillark::decode_log(log)))
            .toUtf8());
    EXPECT_EQ(read_file(other), "keep me");
}

TEST_F(LogUtilTest, MissingInputFileFails)
{
    const Result r = run_log_util({ "-i", path("nope.bin") });
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(r.err.contains("nope.bin")) << r.err.toStdString();
}

struct PurgeCase {
    const char* name;
    QByteArray answers;
    int prompts;
    bool purged;
};

void PrintTo(const PurgeCase& c, std::ostream* os)
{
    *os << c.name;
}

class LogUtilPurge : public LogUtilTest, public ::testing::WithParamInterface<PurgeCase> { };

TEST_P(LogUtilPurge, AsksThenPurgesOnlyOnYes)
{
    const PurgeCase& c = GetParam();
    const QByteArray log = sample_log();
    const QString pty = start_sim(log);
    const Result r = run_log_util({ "-x", "-p", pty }, c.answers);
    EXPECT_EQ(r.exit_code, 0) << r.err.toStdString();
    QByteArray expected = QByteArray("Do you want to purge the log [y/n]? ").repeated(c.prompts);
    if (c.purged)
        expected += "Using serial port " + pty.toUtf8() + " 115200\nThe log has been purged\n";
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(sim_commands().contains("!"), c.purged);

    // What the module holds now.
    const QString out = path("after.bin");
    const Result again = run_log_util({ "-p", pty, "-o", out });
    EXPECT_EQ(again.exit_code, 0);
    EXPECT_EQ(read_file(out), c.purged ? QByteArray() : log);
}

INSTANTIATE_TEST_SUITE_P(Answers, LogUtilPurge,
    ::testing::Values(PurgeCase { "Yes", "y\n", 1, true }, PurgeCase { "No", "n\n", 1, false },
        PurgeCase { "CapitalYes", "Y\n", 1, true },
        PurgeCase { "RepeatsUntilYesOrNo", "yes\n\n N\nN\n", 4, false }),
    [](const ::testing::TestParamInfo<PurgeCase>& info) { return std::string(info.param.name); });

TEST_F(LogUtilTest, PurgeQuestionAtEndOfInputEndsWithoutPurging)
{
    const QString pty = start_sim(sample_log());
    const Result r = run_log_util({ "-x", "-p", pty }, QByteArray("maybe\n"));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(r.out.startsWith("Do you want to purge the log [y/n]? Do you want to purge the log [y/n]? "));
    EXPECT_FALSE(r.err.isEmpty());
    EXPECT_FALSE(sim_commands().contains("!"));
}

TEST_F(LogUtilTest, PurgeRefusedByModule)
{
    const QString pty = start_sim(sample_log(), { "--purge-fails" });
    const Result r = run_log_util({ "-x", "-p", pty }, QByteArray("y\n"));
    // A refused purge is a failure; answering "n" is not.
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(r.out.endsWith("115200\nFailed to purge\n")) << r.out.toStdString();
}

TEST_F(LogUtilTest, PortThatCannotBeOpened)
{
    struct Case {
        QStringList args;
        const char* out;
    };
    const Case cases[] = {
        { { "-p", path("no-such-port") }, "Using serial port %1 115200\nFailed to open %1\n" },
        // -i with -x and no port: the purge names the port by its placeholder.
        { { "-i", path("x.bin"), "-x" }, "Failed to open None\n" },
    };
    for (const Case& c : cases) {
        const Result r = run_log_util(c.args, QByteArray("y\n"));
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, QString::fromLatin1(c.out).replace("%1", path("no-such-port")).toUtf8());
    }
}

TEST_F(LogUtilTest, OptionErrorsExitWithUsage)
{
    for (const QStringList& args : { QStringList { "--bogus" }, QStringList { "-b", "fast" },
             QStringList { "-p" }, QStringList { "-o", "" } }) {
        const Result r = run_log_util(args);
        EXPECT_EQ(r.exit_code, 2) << args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains("Usage: log_util [OPTIONS]")) << r.err.toStdString();
    }
    const Result help = run_log_util({ "--help" });
    EXPECT_EQ(help.exit_code, 0);
    for (const char* text : { "Tarvexa device log decoder", "decode local log FILE", "write log to FILE",
             "log.bin", "serial PORT the Tarvexa device is connected to, e.g. /dev/ttyUSB0", "None",
             "wait for PORT to be available", "purge the log", "set the serial port BAUDRATE", "115200",
             "use default serial port" })
        EXPECT_TRUE(help.out.contains(text)) << text;
}

// Without options the tool waits for a port to be plugged in, then reads into log.bin.
TEST_F(LogUtilTest, NoOptionsWaitsForPlugInThenReads)
{
    auto child = start_log_util({});
    child->close_stdin();
    // Let it take its first look at the ports before the module is plugged in.
    QByteArray out;
    (void)quillark::testing::wait_for(
        [&] {
            child->process().waitForReadyRead(200);
            out += child->process().readAllStandardOutput();
            return out.contains("Please connect/reconnect the USB cable .");
        },
        std::chrono::milliseconds(30000), std::chrono::milliseconds(0));
    ASSERT_TRUE(out.contains("Please connect/reconnect the USB cable ."));
    const QByteArray log = sample_log();
    const QString pty = start_sim(log);
    Result r = finish(*child);
    r.out = out + r.out;
    EXPECT_EQ(r.exit_code, 0) << r.err.toStdString();
    const QString file = path("log.bin");
    EXPECT_EQ(read_file(file), log);
    const qsizetype nl = r.out.indexOf('\n');
    ASSERT_GT(nl, 0);
    EXPECT_TRUE(r.out.left(nl).startsWith("Please connect/reconnect the USB cable ."));
    EXPECT_EQ(r.out.mid(nl + 1), expected_read_output(pty, "log.bin", log));
}

// With -w a port that cannot be opened yet is retried until it can.
TEST_F(LogUtilTest, WaitsForPortToBecomeAvailable)
{
    const QString link = path("module-port");
    auto child = start_log_util({ "-w", "-p", link, "-o", path("w.bin") });
    child->close_stdin();
    QByteArray out;
    (void)quillark::testing::wait_for(
        [&] {
            child->process().waitForReadyRead(200);
            out += child->process().readAllStandardOutput();
            return out.contains("Waiting for serial port " + link.toUtf8() + "\n");
        },
        std::chrono::milliseconds(30000), std::chrono::milliseconds(0));
    ASSERT_TRUE(out.contains("Waiting for serial port")) << out.toStdString();
    const QByteArray log = sample_log();
    const QString pty = start_sim(log);
    ASSERT_TRUE(QFile::link(pty, link));
    Result r = finish(*child);
    EXPECT_EQ(r.exit_code, 0) << r.err.toStdString();
    EXPECT_EQ(read_file(path("w.bin")), log);
    EXPECT_TRUE((out + r.out)
                    .startsWith("Using serial port " + link.toUtf8() + " 115200\nWaiting for serial port "
                        + link.toUtf8() + "\nStart reading the log\n"));
}

// -d takes the first enumerated port even when -p names another.
TEST_F(LogUtilTest, DefaultPortWinsOverPortOption)
{
    const QString pty = start_sim(sample_log());
    qputenv("QUILLARK_VIRTUAL_PORTS_DIR", m_registry.toLocal8Bit());
    const auto with_sim = quillark::default_port_enumerator()->list_ports();
    qunsetenv("QUILLARK_VIRTUAL_PORTS_DIR");
    ASSERT_FALSE(with_sim.empty());
    if (with_sim.front().device != pty)
        GTEST_SKIP() << "a serial port of this machine (" << with_sim.front().device.toStdString()
                     << ") comes before the virtual ones; the test would open it";
    const QString out = path("d.bin");
    const Result r = run_log_util({ "-d", "-p", path("not-this-one"), "-o", out });
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(read_file(out), sample_log());
    EXPECT_TRUE(r.out.startsWith("Using serial port " + pty.toUtf8() + " 115200\n"));
}

// Serial port lock files held by a process.
QStringList lock_files_of(qint64 pid)
{
    QStringList found;
    for (const char* dir :
        { "/var/lock", "/etc/locks", "/var/spool/locks", "/var/spool/uucp", "/tmp", "/var/tmp" }) {
        const QDir d(QString::fromLatin1(dir));
        for (const QString& name : d.entryList({ "LCK..*" }, QDir::Files)) {
            QFile f(d.filePath(name));
            if (f.open(QIODevice::ReadOnly) && f.readLine().trimmed() == QByteArray::number(pid))
                found << f.fileName();
        }
    }
    return found;
}

// A module that does not answer: the tool asks for a reset until the user interrupts it; the
// interrupt closes the port and ends with status 0.
TEST_F(LogUtilTest, SilentModuleAsksForResetUntilInterrupted)
{
    const QString pty = start_sim({}, { "--silent" });
    auto child = start_log_util({ "-p", pty });
    child->close_stdin();
    QByteArray out;
    (void)quillark::testing::wait_for(
        [&] {
            child->process().waitForReadyRead(200);
            out += child->process().readAllStandardOutput();
            return out.contains("Please reset the device..");
        },
        std::chrono::milliseconds(30000), std::chrono::milliseconds(0));
    ASSERT_TRUE(out.contains("Please reset the device..")) << out.toStdString();
    const QStringList locks = lock_files_of(child->pid());
    EXPECT_FALSE(locks.isEmpty()) << "the port should be locked while open";
    child->interrupt();
    const Result r = finish(*child);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_FALSE(QFile::exists(path("log.bin")));
    for (const QString& lock : locks)
        EXPECT_FALSE(QFile::exists(lock)) << lock.toStdString() << " left behind";
}

// A scripted module on a pseudo-terminal, for answers the virtual module never gives.
class ScriptedModule {
public:
    // `script` runs on its own thread against the master end.
    explicit ScriptedModule(std::function<void(PtyPair&, std::atomic<bool>&)> script)
        : m_thread([this, script] { script(m_pty, m_stop); })
    {
    }
    ~ScriptedModule()
    {
        m_stop = true;
        m_thread.join();
    }
    QString port() const { return m_pty.slave_path(); }

private:
    PtyPair m_pty;
    std::atomic<bool> m_stop { false };
    std::thread m_thread;
};

// Answers "U" after `ignore_u` of them went unanswered, and "x" with the given lines.
void bootloader_script(PtyPair& pty, std::atomic<bool>& stop, int ignore_u, QByteArray dump)
{
    int u_seen = 0;
    while (!stop) {
        const QByteArray got = pty.read(1, 100ms);
        if (got == "U" && ++u_seen > ignore_u)
            pty.write("Unknown command\r\n");
        else if (got == "x")
            pty.write("x\r\n" + dump + "Done\r\n");
    }
}

TEST_F(LogUtilTest, DumpLinesOfSixteenBytesOrFewerCarryNoData)
{
    // 16 bytes with the line feed: chatter. 17 bytes: a record (timestamp 0, code 1).
    const QByteArray dump = "FFFFFFFFFFFFFF\r\n"
                            "0000000000000100\n"
                            "   \r\n";
    ScriptedModule module([&](PtyPair& p, std::atomic<bool>& stop) { bootloader_script(p, stop, 0, dump); });
    const QString out = path("lines.bin");
    const Result r = run_log_util({ "-p", module.port(), "-o", out });
    EXPECT_EQ(r.exit_code, 0) << r.err.toStdString();
    EXPECT_EQ(read_file(out), QByteArray::fromHex("0000000000000100"));
    EXPECT_TRUE(r.out.endsWith("====1970-01-01 00:00:00 UTC Factory reset====\n"));
}

TEST_F(LogUtilTest, ResetPromptUntilBootloaderAnswers)
{
    // The first capture reads three lines (1.5 s of silence); two more "U" stay unanswered.
    ScriptedModule module([](PtyPair& p, std::atomic<bool>& stop) {
        bootloader_script(p, stop, 3, "  0000000000000100  \r\n");
    });
    const QString out = path("reset.bin");
    const Result r = run_log_util({ "-p", module.port(), "-o", out });
    EXPECT_EQ(r.exit_code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("\nPlease reset the device..\nStart reading the log\n"))
        << r.out.toStdString();
    EXPECT_EQ(read_file(out), QByteArray::fromHex("0000000000000100"));
}

TEST_F(LogUtilTest, DumpThatIsNotHexadecimalFailsAndKeepsOldFile)
{
    for (const QByteArray& bad :
        { QByteArray("000000000000010G\r\n"), QByteArray("00000000000001000\r\n") }) {
        ScriptedModule module(
            [&](PtyPair& p, std::atomic<bool>& stop) { bootloader_script(p, stop, 0, bad); });
        const QString out = path("bad.bin");
        write_file(out, "previous log");
        const Result r = run_log_util({ "-p", module.port(), "-o", out });
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_TRUE(r.err.contains("not hexadecimal")) << r.err.toStdString();
        EXPECT_FALSE(r.out.contains("Writing log to"));
        EXPECT_EQ(read_file(out), "previous log");
    }
}

TEST_F(LogUtilTest, UnwritableOutputFailsAndKeepsNothingHalfWritten)
{
    const QString pty = start_sim(sample_log());
    const QString out = path("missing-dir/log.bin");
    const Result r = run_log_util({ "-p", pty, "-o", out });
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(r.err.contains("Failed to write the log to " + out.toUtf8())) << r.err.toStdString();
    EXPECT_FALSE(r.out.contains("Decoding"));
}

// File names are bytes: one that is not valid UTF-8 (here with byte 0xFF) names the same file
// for -i and for -o, and is printed as given. The names reach log_util through a shell, since
// the test's process launcher would re-encode them.
TEST_F(LogUtilTest, FileNamesThatAreNotUtf8)
{
    const QByteArray log = sample_log();
    const QByteArray dir = QFile::encodeName(m_dir.path()) + '/';
    const auto run_sh = [&](const QString& script, const QStringList& args) {
        auto child = std::make_unique<ChildProcess>();
        prepare(*child);
        child->start("/bin/sh", QStringList { "-c", script, bin_path("log_util") } + args);
        child->close_stdin();
        return finish(*child);
    };
    const auto raw_file
        = [](const QByteArray& name) { return quillark::testing::read_file_by_name_bytes(name); };

    const QByteArray in = "in\xff.bin";
    const int fd = ::open((dir + in).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, log.constData(), std::size_t(log.size())), log.size());
    ::close(fd);
    const Result decoded = run_sh(R"sh(exec "$0" -i "$(printf 'in\377.bin')")sh", {});
    EXPECT_EQ(decoded.exit_code, 0) << decoded.err.toStdString();
    EXPECT_EQ(decoded.out,
        "Decoding " + in + "\n" + quillark::log_to_string(quillark::decode_log(log)).toUtf8() + "\n");

    const QString pty = start_sim(log);
    const Result read = run_sh(R"sh(exec "$0" -p "$1" -o "$(printf 'out\377.bin')")sh", { pty });
    EXPECT_EQ(read.exit_code, 0) << read.err.toStdString();
    EXPECT_EQ(raw_file(dir + "out\xff.bin"), log);
    EXPECT_TRUE(read.out.contains("Writing log to out\xff.bin\nDecoding out\xff.bin\n"))
        << read.out.toStdString();
    EXPECT_EQ(raw_file(dir + "out\xef\xbf\xbd.bin"), "<missing>"); // not under a mangled name
    // Names the temporary directory cannot remove on its own.
    ::unlink((dir + in).constData());
    ::unlink((dir + "out\xff.bin").constData());
}

// -o replaces a regular file whole (its mode kept, through the user's link to it) or refuses
// with a text and leaves the file exactly as it was: a FIFO (at once, without a reader), a
// device node, a directory, a file with two hard links, a link to a device, a full disk and a
// read-only directory.
TEST_F(LogUtilTest, OutputFileIsReplacedWholeOrRefusedUnchanged)
{
    const QByteArray log = sample_log();
    const QString pty = start_sim(log);
    struct State {
        mode_t mode = 0;
        ino_t inode = 0;
        QByteArray content;
        bool operator==(const State&) const = default;
    };
    const auto state = [](const QString& name) {
        struct stat st { };
        if (::lstat(QFile::encodeName(name).constData(), &st) != 0)
            return State {};
        return State { st.st_mode, st.st_ino, S_ISREG(st.st_mode) ? read_file(name) : QByteArray() };
    };
    quillark::testing::ScratchMount full_disk;
    quillark::testing::ScratchMount read_only;
    struct Case {
        const char* name;
        std::function<QString()> make; // "" when the case cannot be set up here
        QString reason; // empty: replaced
    };
    const Case cases[] = {
        { "FIFO",
            [&] {
                ::mkfifo(QFile::encodeName(path("fifo")).constData(), 0600);
                return path("fifo");
            },
            "a FIFO, not a regular file" },
        { "device node", [] { return QStringLiteral("/dev/null"); }, "a device node, not a regular file" },
        { "directory", [&] { return m_dir.path(); }, "a directory, not a regular file" },
        { "two hard links",
            [&] {
                write_file(path("linked.bin"), "old log");
                EXPECT_EQ(::link(QFile::encodeName(path("linked.bin")).constData(),
                              QFile::encodeName(path("other-name.bin")).constData()),
                    0);
                return path("linked.bin");
            },
            "it has 2 hard links, and replacing it would part them; it was left as it was" },
        { "link to a device",
            [&] {
                QFile::link("/dev/null", path("null-link"));
                return path("null-link");
            },
            "a symbolic link to a device node, not to a regular file" },
        { "full disk",
            [&] {
                if (!full_disk.mounted())
                    return QString();
                write_file(full_disk.path("log.bin"), "old log");
                full_disk.fill();
                return full_disk.path("log.bin");
            },
            "No space left on device" },
        { "read-only directory",
            [&] {
                if (::geteuid() != 0) {
                    write_file(path("ro/log.bin"), "old log");
                    ::chmod(QFile::encodeName(path("ro")).constData(), 0555);
                    return path("ro/log.bin");
                }
                if (!read_only.mounted())
                    return QString();
                write_file(read_only.path("log.bin"), "old log");
                return read_only.make_read_only() ? read_only.path("log.bin") : QString();
            },
            "cannot create its replacement beside it (" },
        { "the user's link to a regular file",
            [&] {
                write_file(path("target.bin"), "old log");
                QFile::link(path("target.bin"), path("symlink.bin"));
                return path("symlink.bin");
            },
            "" },
        { "plain file",
            [&] {
                write_file(path("plain.bin"), "old log");
                ::chmod(QFile::encodeName(path("plain.bin")).constData(), 0640);
                return path("plain.bin");
            },
            "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = c.make();
        if (name.isEmpty()) {
            std::cout << "[ SKIPPED  ] " << c.name << ": " << read_only.reason().toStdString() << '\n';
            continue;
        }
        const State before = state(name);
        const State other = state(path("other-name.bin"));
        const QString file = QFileInfo(name).canonicalFilePath(); // what a link points to
        const State file_before = state(file);
        const Result r = run_log_util({ "-p", pty, "-o", name });
        if (!c.reason.isEmpty()) {
            EXPECT_EQ(r.exit_code, 1);
            EXPECT_TRUE(r.err.startsWith(
                "Failed to write the log to " + QFile::encodeName(name) + ": " + c.reason.toUtf8()))
                << r.err.toStdString();
            EXPECT_EQ(state(name), before);
            EXPECT_EQ(state(path("other-name.bin")), other);
            continue;
        }
        EXPECT_EQ(r.exit_code, 0) << r.err.toStdString();
        EXPECT_EQ(read_file(file), log);
        EXPECT_NE(state(file).inode, file_before.inode); // a new file renamed into place
        EXPECT_EQ(state(file).mode, file_before.mode);
        EXPECT_EQ(state(name).mode, before.mode); // a link stays a link
        EXPECT_EQ(QDir(m_dir.path()).entryList({ "*.bin.*" }, QDir::Files | QDir::Hidden).size(), 0);
    }
    ::chmod(QFile::encodeName(path("ro")).constData(), 0755);
}

} // namespace
