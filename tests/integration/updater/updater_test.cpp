// The real updater against the real virtual module, over a pseudo-terminal.
#include "child_process.h"
#include "link/merged_image.h"
#include "link/tarvexa_module_update.h"
#include "qt_printers.h"
#include "test_files.h"
#include "test_images.h"
#include "trace_lines.h"
#include "wait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <tuple>
#include <unistd.h>

using quillark::testing::merged_part;
using namespace quillark;
using quillark::testing::bin_path;
using quillark::testing::ChildProcess;
using quillark::testing::padded;
using quillark::testing::random_bytes;
using quillark::testing::start_virtual_device;
using namespace std::chrono_literals;

namespace {

// What one updater run left behind. A run that timed out keeps the defaults, so status -1 can't be
// mistaken for an exit code the tests expect.
struct Result {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

// One virtual module and the updater runs against it, sharing a private port registry.
struct UpdaterFixture : ::testing::Test {
    // Declared before sim, so it is destroyed after it: the directory is removed only once the
    // process object that works in it is gone.
    QTemporaryDir dir;
    // One object for the whole test. A test that starts several modules in turn must terminate and
    // wait for the previous one before it calls start_sim again.
    ChildProcess sim;
    QString pty;

    QString path(const QString& name) const { return dir.filePath(name); }
    // The module and the updater must be given the same directory here, or the updater would look
    // for virtual ports where the module did not register its own.
    QString registry() const { return dir.filePath("ports"); }

    // Options in extra go after the fixed ones. The ASSERT needs a void function and leaves only
    // this one: after a failed start the calling test still runs on, with an empty pty.
    void start_sim(const QStringList& extra = {})
    {
        QDir().mkpath(path("out"));
        pty = start_virtual_device(sim,
            QStringList { "module", "--out-dir", path("out"), "--trace", path("trace.jsonl") } + extra,
            registry());
        ASSERT_FALSE(pty.isEmpty()) << sim.all_stderr().toStdString();
    }
    // Returns the full path, which tests also compare with the names the updater prints. The file
    // is closed when f goes out of scope, so its bytes are out before any program opens it.
    // WriteOnly on its own truncates, so a name can be written again.
    QString write(const QString& name, const QByteArray& bytes)
    {
        QFile f(path(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    }
    // The module names each image file after the command that announced it, such as out/a4000.bin.
    // A missing file gives a marker text, which keeps it apart from an image stored empty.
    QByteArray stored(const QString& command)
    {
        QFile f(path("out/" + command + ".bin"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<not stored>");
    }
    // Commands the module received, in order ("U" autobaud included).
    QStringList commands()
    {
        // The trace holds one JSON object per line. The empty piece after the last line feed, or a
        // line cut short, parses to an empty object, has no "event" and is passed over. A trace
        // that can't be opened reads as no commands.
        QFile f(path("trace.jsonl"));
        QStringList out;
        if (!f.open(QIODevice::ReadOnly))
            return out;
        for (const QByteArray& line : f.readAll().split('\n')) {
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            if (o.value("event").toString() == "command")
                out << o.value("command").toString();
        }
        return out;
    }
    // Drops only the autobaud "U", whose count depends on how the capture went. Everything else
    // stays, so the boot command "b" appears here too, although it carries no image.
    QStringList image_commands()
    {
        QStringList out;
        for (const QString& c : commands()) {
            if (c != "U")
                out << c;
        }
        return out;
    }
    // Runs the updater to its end against the private registry. A time-out is recorded as a
    // failure without stopping the test, and the untouched Result is returned. A crash is recorded
    // as well, but the output is still collected.
    Result run(const QStringList& args, std::chrono::milliseconds timeout = 120s,
        const QList<QPair<QString, QString>>& env = {})
    {
        ChildProcess p;
        p.environment().insert("QUILLARK_VIRTUAL_PORTS_DIR", registry());
        // Inserted after the registry, so a test could replace even that variable.
        for (const auto& [k, v] : env)
            p.environment().insert(k, v);
        p.start(bin_path("updater"), args);
        Result r;
        if (!p.wait(timeout)) {
            ADD_FAILURE() << "updater did not end: " << args.join(' ').toStdString();
            p.kill();
            p.wait(5s);
            return r;
        }
        EXPECT_FALSE(p.crashed());
        r.status = p.exit_code();
        r.out = p.all_stdout();
        r.err = p.all_stderr();
        return r;
    }
};

} // namespace

TEST_F(UpdaterFixture, ProgramsSystemImageUserAppAndNetworkInfoThenBoots)
{
    start_sim();
    // The sizes show that the printed kilobytes are rounded up: 33000 / 1024 is 32.2 and prints as
    // 33K, 1025 bytes print as 2K and 128 bytes as 1K.
    const QByteArray sys = random_bytes(33000, 1);
    const QByteArray app = random_bytes(1025, 2);
    const QByteArray net = random_bytes(128, 3);
    const QString fs = write("sys.bin", sys);
    const QString fu = write("app.bin", app);
    const QString fn = write("net.bin", net);
    const Result r = run({ "-p", pty, "-f", fs, "-u", fu, "-n", fn, "-s" });
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(r.err, "");
    // Compared whole, not by fragments, so a changed blank line, progress dot or order of messages
    // fails the test.
    EXPECT_EQ(r.out,
        "Using serial port " + pty.toUtf8() + " 115200\n" + "\nProgramming " + fs.toUtf8()
            + " (33K) ...done\n" + "\nProgramming " + fu.toUtf8() + " (2K) done\n" + "\nProgramming "
            + fn.toUtf8() + " (1K) done\n" + "\nUpdate done!\n\n" + "Starting the application\n");
    EXPECT_EQ(stored("a4000"), padded(sys));
    EXPECT_EQ(stored("s"), padded(app));
    EXPECT_EQ(stored("o"), padded(net));
    // The three images go out in the order system, application, network info, and -s adds the
    // final "b" that boots the module.
    EXPECT_EQ(image_commands(), (QStringList { "a4000", "s", "o", "b" }));
}

// File names are bytes: images whose names are not valid UTF-8 (here with bytes 0xFF and 0xFE),
// plain and merged, are found and printed as given, and the virtual module stores what it
// received in such a directory and traces into such a file. The names go through a shell, since
// the test's process launcher would re-encode them.
TEST_F(UpdaterFixture, FileNamesThatAreNotUtf8)
{
    // From here on paths are byte arrays. A QString can't carry a lone 0xFF through to the file
    // system by way of UTF-8, so the files are made with the POSIX calls instead of write().
    const QByteArray d = QFile::encodeName(dir.path()) + '/';
    const auto write_raw = [](const QByteArray& name, const QByteArray& bytes) {
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, bytes.constData(), std::size_t(bytes.size())), bytes.size());
        ::close(fd);
    };
    const auto read_raw
        = [](const QByteArray& name) { return quillark::testing::read_file_by_name_bytes(name); };

    // start_sim passes its options as QStrings, so it can't be used for these names; the registry
    // has to be set by hand.
    sim.environment().insert("QUILLARK_VIRTUAL_PORTS_DIR", registry());
    // The shell gets the program as $0 and the directory as $1, and printf turns octal 377 into
    // the byte 0xFF. With exec the module takes over the shell's process, so the later terminate()
    // reaches the module and not a shell in front of it.
    sim.start("/bin/sh",
        { "-c",
            R"sh(cd "$1" && exec "$0" module --out-dir "$(printf 'out\377')" --trace "$(printf 'trace\377.jsonl')")sh",
            bin_path("quillark-sim"), dir.path() });
    // The module announces its terminal as the first line of its output; waiting for it also makes
    // sure the port exists before the updater starts.
    pty = QString::fromUtf8(sim.read_stdout_line(30s));
    ASSERT_FALSE(pty.isEmpty()) << sim.all_stderr().toStdString();

    const QByteArray sys = random_bytes(300, 20);
    const QByteArray part = random_bytes(129, 21);
    write_raw(d + "sys\xff.bin", sys);
    write_raw(d + "fw\xfe.bin", merged_part(FILE_TYPE_SYS_IMG_2, part));
    ChildProcess p;
    p.environment().insert("QUILLARK_VIRTUAL_PORTS_DIR", registry());
    // Octal 377 and 376 are the bytes 0xFF and 0xFE of the files written above. The names are
    // relative to the directory the shell changed to, which is why the expected output shows them
    // without a path.
    p.start("/bin/sh",
        { "-c",
            R"sh(cd "$1" && exec "$0" -p "$2" -f "$(printf 'sys\377.bin')" -m "$(printf 'fw\376.bin')")sh",
            bin_path("updater"), dir.path(), pty });
    ASSERT_TRUE(p.wait(120s));
    const QByteArray out = p.all_stdout();
    EXPECT_EQ(p.exit_code(), 0) << p.all_stderr().toStdString();
    EXPECT_TRUE(out.contains("\nProgramming sys\xff.bin (1K) ")) << out.toStdString();
    EXPECT_TRUE(out.contains("\nProgramming fw\xfe.bin(system image part 2) (1K) done\n"))
        << out.toStdString();
    EXPECT_EQ(read_raw(d + "out\xff/a4000.bin"), padded(sys));
    EXPECT_EQ(read_raw(d + "out\xff/S.bin"), padded(part));
    EXPECT_TRUE(read_raw(d + "trace\xff.jsonl").contains("\"image\""));
    // EF BF BD is U+FFFD in UTF-8, the character a decoder puts in place of an invalid byte. A
    // directory of that name would mean the module had passed its argument through a text
    // conversion.
    EXPECT_EQ(read_raw(d + "out\xef\xbf\xbd/a4000.bin"), "<missing>"); // not under a mangled name

    // The module has to be gone before the clean-up, since it could still be writing its trace.
    // The files go before their directory because rmdir only removes an empty one.
    sim.terminate();
    sim.wait(10s);
    // Names the temporary directory cannot remove on its own.
    for (const char* name :
        { "sys\xff.bin", "fw\xfe.bin", "trace\xff.jsonl", "out\xff/a4000.bin", "out\xff/S.bin" })
        ::unlink((d + name).constData());
    ::rmdir((d + "out\xff").constData());
}

// Each part's type picks its command and its label: the system image goes out as "a4000", part 2
// as "S". Both come from one file, so the label in brackets is what tells the two lines of output
// apart.
TEST_F(UpdaterFixture, MergedFileProgramsItsPartsInFileOrder)
{
    start_sim();
    const QByteArray sys = random_bytes(300, 4);
    const QByteArray part2 = random_bytes(129, 5);
    const QString fw
        = write("fw.bin", merged_part(FILE_TYPE_SYS_IMG, sys) + merged_part(FILE_TYPE_SYS_IMG_2, part2));
    const Result r = run({ "-p", pty, "-m", fw });
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("\nProgramming " + fw.toUtf8() + "(system image) (1K) done\n"));
    EXPECT_TRUE(r.out.contains("\nProgramming " + fw.toUtf8() + "(system image part 2) (1K) done\n"));
    EXPECT_EQ(stored("a4000"), padded(sys));
    EXPECT_EQ(stored("S"), padded(part2));
    EXPECT_EQ(image_commands(), (QStringList { "a4000", "S" }));
}

TEST_F(UpdaterFixture, RawPairsFollowTheCommandLineAndNetworkInfoIsNeverSplit)
{
    start_sim();
    const QByteArray one = random_bytes(10, 6);
    const QByteArray two = random_bytes(200, 7);
    // A merged file given with -n goes whole.
    const QByteArray merged = merged_part(FILE_TYPE_USER_APP, random_bytes(40, 8));
    // The options are given as raw, network info, raw, but the network info goes first and the raw
    // pairs then keep their own order, hence "o", "S", "s".
    const Result r = run({ "-p", pty, "-r", "S", write("one.bin", one), "-n", write("m.bin", merged), "-r",
        "s", write("two.bin", two) });
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(image_commands(), (QStringList { "o", "S", "s" }));
    EXPECT_EQ(stored("S"), padded(one));
    EXPECT_EQ(stored("s"), padded(two));
    // The stored image includes the part header, so the file was not taken apart as it would be
    // with -m.
    EXPECT_EQ(stored("o"), padded(merged));
}

TEST_F(UpdaterFixture, QueriesPrintAndExit)
{
    start_sim({ "--id", "0123456789AB", "--regcode", "ABCDEFGHIJKLMNOPQRSTUVWXY", "--bootloader-version",
        "0.9.7" });
    const QByteArray using_ = "Using serial port " + pty.toUtf8() + " 115200\n";
    struct Case {
        const char* option;
        QByteArray expected;
    };
    // The last case combines two queries: with -iv only the ID is printed and the version is left
    // out.
    for (const Case& c : { Case { "-i", "ID:0123456789AB\r\n\n" },
             Case { "-c", "Registration code:ABCDEFGHIJKLMNOPQRSTUVWXY\r\n\n" }, Case { "-v", "0.9.7\r\n\n" },
             Case { "-iv", "ID:0123456789AB\r\n\n" } }) {
        SCOPED_TRACE(c.option);
        const Result r = run({ "-p", pty, c.option });
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, using_ + c.expected);
        EXPECT_EQ(r.err, "");
    }
    // filter() keeps entries that contain the text, so this demands that no command with a "b" in
    // it was sent: a query must not boot the module.
    EXPECT_TRUE(image_commands().filter("b").isEmpty());
}

// A module's reply can hold anything after what the queries check: its control characters are
// shown as \xHH, never sent to the terminal; the reply's own line end stays.
TEST_F(UpdaterFixture, QueriesShowControlCharactersInRepliesVisibly)
{
    struct Case {
        const char* option;
        const char* sim_option;
        QByteArray reply;
        QByteArray expected;
    };
    // The literals are split after \x9b because a hex escape takes in every hex digit that
    // follows, and the 2 would become part of it. C2 9B is the UTF-8 form of the single control
    // character U+009B, so it shows as one \x9b, not as two bytes. A carriage return inside the
    // reply is escaped, while the one in the closing line end is kept.
    const Case cases[] = {
        { "-i", "--id", "0A1B2C3D4E\x1b[2J\x1b[H", "ID:0A1B2C3D4E\\x1b[2J\\x1b[H\r\n\n" },
        { "-c", "--regcode", "QLRKSIM0000000000000000AB\x1b]0;pwned\x07",
            "Registration code:QLRKSIM0000000000000000AB\\x1b]0;pwned\\x07\r\n\n" },
        { "-v", "--bootloader-version", "0.9.7\rFAKE 9.9", "0.9.7\\x0dFAKE 9.9\r\n\n" },
        { "-v", "--bootloader-version",
            "1.0\x7f\xc2\x9b"
            "2J\tx\x08",
            "1.0\\x7f\\x9b"
            "2J\\x09x\\x08\r\n\n" },
        // Well-formed text in any script prints as it came.
        { "-v", "--bootloader-version", "1.0-\xce\xb2\xc3\xaata", "1.0-\xce\xb2\xc3\xaata\r\n\n" },
    };
    // The replies are fixed when the module starts, so each case needs a module of its own; it is
    // stopped at the end of the pass to free sim for the next start.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply.toStdString());
        start_sim({ c.sim_option, QString::fromUtf8(c.reply) });
        const Result r = run({ "-p", pty, c.option });
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        EXPECT_EQ(r.out, "Using serial port " + pty.toUtf8() + " 115200\n" + c.expected);
        sim.terminate();
        sim.wait(10s);
    }
}

TEST_F(UpdaterFixture, RefusedOnEveryAttemptGivesThePartitionError)
{
    start_sim({ "--refuse-images", "-1" });
    const Result r = run({ "-p", pty, "-f", write("sys.bin", random_bytes(500, 9)) });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
        "updated failed\npartition error: Please confirm if correct system image has been programmed\n");
    // The command appears once per attempt: the updater gives up after the third refusal.
    EXPECT_EQ(image_commands(), (QStringList { "a4000", "a4000", "a4000" }));
}

// A single refusal is mended by sending the block again within the transfer. Two refusals of block
// 2 end the attempt, so the command is sent a second time and the image starts over; the stored
// file must then hold it once, with nothing left from the first try.
TEST_F(UpdaterFixture, BlockNakedTwiceIsRetriedFromBlockOne)
{
    start_sim({ "--nak-block", "2:2" });
    const QByteArray sys = random_bytes(1000, 10);
    const Result r = run({ "-p", pty, "-f", write("sys.bin", sys) });
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(stored("a4000"), padded(sys));
    EXPECT_EQ(image_commands(), (QStringList { "a4000", "a4000" }));
}

// Here the image command is accepted but acknowledgements go missing. All three attempts are used
// up as with a refused image, yet the message is the general one and not the partition error.
TEST_F(UpdaterFixture, ReceiverThatStopsAnsweringGivesCouldNotUpdate)
{
    start_sim({ "--drop-ack", "1:3" });
    const Result r = run({ "-p", pty, "-u", write("app.bin", random_bytes(300, 11)) });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "updated failed\nCould not update module\n");
    EXPECT_EQ(image_commands(), (QStringList { "s", "s", "s" }));
}

TEST_F(UpdaterFixture, FileProblemsAreReportedBeforeAnyCapture)
{
    start_sim();
    const QString missing = path("missing.bin");
    // Opens without trouble but has no valid merged header, so it reaches the extraction error
    // instead of the "Can't open" one.
    const QString ordinary = write("plain.bin", random_bytes(4096, 12));
    struct Case {
        QStringList args;
        QByteArray err;
    };
    for (const Case& c : { Case { { "-f", missing }, "\nCan't open " + missing.toUtf8() + "\n" },
             Case { { "-u", missing }, "\nCan't open " + missing.toUtf8() + "\n" },
             Case { { "-m", missing }, "\nCan't open " + missing.toUtf8() + "\n" },
             Case { { "-m", ordinary }, "Failed to extract files\n" } }) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const Result r = run(QStringList { "-p", pty } + c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
    }
    // Uses commands() and not image_commands(), since the latter hides "U" and would miss a
    // capture that had already begun.
    EXPECT_EQ(commands(), QStringList {}); // nothing reached the module
}

TEST_F(UpdaterFixture, BaudRateLimits)
{
    start_sim();
    struct Case {
        const char* baud;
        int status;
        QByteArray err;
    };
    for (const Case& c : { Case { "9599", 1, "Failed to set baudrate, minimum is 9600\n" },
             Case { "921601", 1, "Failed to set baudrate, maximum is 921600\n" }, Case { "9600", 0, "" },
             Case { "921600", 0, "" },
             // Not a number at all: a usage error, before the port is touched.
             Case { "fast", 2,
                 "updater: --baudrate: \"fast\" is not a decimal number\nUsage: updater [OPTIONS]\n"
                 "Run with --help for more information.\n" },
             Case { "0x2580", 2,
                 "updater: --baudrate: \"0x2580\" is not a decimal number\nUsage: updater [OPTIONS]\n"
                 "Run with --help for more information.\n" } }) {
        SCOPED_TRACE(c.baud);
        const Result r = run({ "-p", pty, "-b", c.baud, "-i" });
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        if (c.status == 0) {
            EXPECT_TRUE(r.out.startsWith("Using serial port " + pty.toUtf8() + " " + c.baud + "\n"));
        }
    }
}

TEST_F(UpdaterFixture, ListsPortsWithTheVirtualModule)
{
    start_sim();
    const Result r = run({ "-k" });
    ASSERT_EQ(r.status, 0);
    // The output ends with a line feed, so the split leaves an empty last piece. It is taken off
    // first, which also keeps it out of the width loop.
    QList<QByteArray> lines = r.out.split('\n');
    ASSERT_EQ(lines.takeLast(), "");
    ASSERT_GE(lines.size(), 2);
    // The column width follows the longest port name, and the machine's own ports may be listed
    // too, so it is worked out from the output. With a longest name of 10 characters width becomes
    // 12, and after one more space the description starts at offset 13. The loop starts at 1 to
    // skip the heading.
    qsizetype width = 0;
    for (qsizetype i = 1; i < lines.size(); ++i)
        width = std::max(width, lines[i].indexOf(' '));
    width += 2;
    EXPECT_EQ(lines[0], QByteArray("Port").leftJustified(width) + " Description");
    EXPECT_TRUE(lines.contains(pty.toUtf8().leftJustified(width) + " Tarvexa Module")) << r.out.toStdString();
}

TEST_F(UpdaterFixture, OptionErrorsExitTwoWithUsage)
{
    // No module is started: a missing -r file name or an unknown option must be caught while the
    // command line is read. Status 2 sets such mistakes apart from failed runs, which end with 1.
    for (const QStringList& args : { QStringList { "-r", "S" }, QStringList { "--no-such-option" } }) {
        const Result r = run(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(r.err.contains("Usage:")) << r.err.toStdString();
    }
    const Result help = run({ "--help" });
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.startsWith("Tarvexa device updater 1.4\n"));
}

// The virtual module exits after five blocks: the updater ends promptly with a message.
TEST_F(UpdaterFixture, UnplugDuringTransferEndsWithStatusOne)
{
    // 20000 bytes make 157 blocks of 128, so the module leaves long before the transfer could
    // finish.
    start_sim({ "--unplug-after-blocks", "5" });
    const auto t0 = std::chrono::steady_clock::now();
    // The limit of 60 s is twice the 30 s allowed below, so an updater that is merely slow still
    // returns its output for the other checks.
    const Result r = run({ "-p", pty, "-f", write("sys.bin", random_bytes(20000, 13)) }, 60s);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 30s);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.startsWith("updated failed\n")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("the device was unplugged")) << r.err.toStdString();
}

TEST_F(UpdaterFixture, DebugModeStartsTheTerminalWithPortAndBaudAsArguments)
{
    start_sim();
    // With echo as the terminal program, its arguments turn up in the updater's output and can be
    // checked. The "Using serial port" after them shows that the updater goes on to the -i query
    // once the terminal has ended.
    const Result ok
        = run({ "-p", pty, "-b", "57600", "-x", "-i" }, 120s, { { "QUILLARK_SERIAL_TERMINAL", "echo" } });
    EXPECT_EQ(ok.status, 0);
    EXPECT_TRUE(ok.out.startsWith(
        "Entering interactive debug mode\n-b 57600 " + pty.toUtf8() + "\nUsing serial port "))
        << ok.out.toStdString();

    // A terminal that can't be started ends the run with an error instead of going on without it.
    const Result missing
        = run({ "-p", pty, "-x" }, 120s, { { "QUILLARK_SERIAL_TERMINAL", path("no-such-terminal") } });
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(missing.err.startsWith(
        "Cannot start the serial terminal program \"" + path("no-such-terminal").toUtf8()))
        << missing.err.toStdString();
}

TEST_F(UpdaterFixture, InterruptWhileListeningExitsZero)
{
    start_sim();
    ChildProcess p;
    p.environment().insert("QUILLARK_VIRTUAL_PORTS_DIR", registry());
    p.start(bin_path("updater"), { "-p", pty, "-l" });
    // Reading both lines first makes sure the updater is already listening when the signal comes;
    // sent sooner, it would test the start-up instead.
    EXPECT_EQ(p.read_stdout_line(30s), "Using serial port " + pty.toUtf8() + " 115200");
    EXPECT_EQ(p.read_stdout_line(30s), "Dumping debug output");
    p.interrupt();
    ASSERT_TRUE(p.wait(30s));
    EXPECT_FALSE(p.crashed());
    EXPECT_EQ(p.exit_code(), 0);
}

// Ctrl-C while waiting for a module to be plugged in: a query had nothing to do yet (0), but a
// run that was to program an image has not programmed it, so `updater -f x && next` stops.
TEST_F(UpdaterFixture, InterruptWhileWaitingForAPortFailsOnlyAProgrammingRun)
{
    const QString image = write("system.bin", QByteArray(1024, char(0x3C)));
    for (const auto& [args, status, err] : { std::tuple { QStringList { "-i" }, 0, QByteArray() },
             std::tuple { QStringList { "-f", image }, 130, QByteArray("Interrupted\n") } }) {
        SCOPED_TRACE(args.join(' ').toStdString());
        ChildProcess p;
        p.environment().insert("QUILLARK_VIRTUAL_PORTS_DIR", registry()); // no module in it
        p.start(bin_path("updater"), args);
        ASSERT_TRUE(p.process().waitForReadyRead(30000));
        EXPECT_TRUE(p.process().readAllStandardOutput().startsWith("Please connect/reconnect the USB cable"));
        p.interrupt();
        ASSERT_TRUE(p.wait(30s));
        EXPECT_EQ(p.exit_code(), status);
        EXPECT_EQ(p.all_stderr(), err);
    }
}

// A programming run cut by SIGINT or SIGTERM has not succeeded: its status says so, the port
// is closed (its settings restored), the trace is complete, and the module, whose transfer was
// cancelled, answers the next run.
TEST_F(UpdaterFixture, InterruptDuringProgrammingEndsWithTheSignalsStatus)
{
    const std::pair<void (ChildProcess::*)(), int> stops[] = {
        { &ChildProcess::interrupt, 130 },
        { &ChildProcess::terminate, 143 },
    };
    start_sim({ "--baud", "9600" });
    const QString image = write("system.bin", QByteArray(256 * 1024, char(0x3C)));
    for (const auto& [send, status] : stops) {
        SCOPED_TRACE(status);
        const QString trace = path(QString("updater-%1.trace").arg(status));
        ChildProcess p;
        p.environment().insert("QUILLARK_VIRTUAL_PORTS_DIR", registry());
        p.start(bin_path("updater"), { "-p", pty, "-f", image, "--trace", trace });
        // Well into the transfer: a few blocks went out.
        ASSERT_TRUE(quillark::testing::wait_for(
            [&] { return quillark::testing::read_file(trace).count("# xmodem block") >= 4; }, 30s, 10ms))
            << p.all_stderr().toStdString();
        (p.*send)();
        ASSERT_TRUE(p.wait(30s));
        EXPECT_FALSE(p.crashed());
        EXPECT_EQ(p.exit_code(), status);
        EXPECT_FALSE(p.all_stdout().contains("Update done!"));
        EXPECT_EQ(p.all_stderr(), "Interrupted\n");
        const std::vector<std::string> events
            = quillark::testing::trace_events(quillark::testing::read_trace(trace));
        ASSERT_GE(events.size(), 3u);
        EXPECT_EQ(events[events.size() - 3], "xmodem cancel (stopped)");
        EXPECT_EQ(events[events.size() - 2], "close " + pty.toStdString());
        EXPECT_EQ(events.back(), "note stopped");
        EXPECT_EQ(stored("a4000"), "<not stored>");

        const Result again = run({ "-p", pty, "-i" });
        EXPECT_EQ(again.status, 0) << again.err.toStdString();
        EXPECT_TRUE(again.out.contains("\nID:")) << again.out.toStdString();
    }
}

namespace {
// A fresh module and working directory for each case of a table.
struct OneRun : UpdaterFixture {
    // The framework's Test class leaves TestBody pure virtual; this empty body lets the fixture be
    // created as a plain local object. Nothing calls SetUp or TearDown on such an object, so code
    // added there to UpdaterFixture would not run for it.
    void TestBody() override { }
};
} // namespace

TEST(UpdaterTiming, QuickAndStrictReadingDecideAlike)
{
    // Each module option, with and without --strict-timing: the same output, images and
    // commands; only the time spent waiting differs.
    const QByteArray sys = random_bytes(1000, 20);
    const QByteArray app = random_bytes(300, 21);
    // The first, empty entry is the plain run, the only one that must succeed; the others may fail
    // as long as both modes fail alike.
    const QStringList cases[] = { {}, { "--echo" }, { "--after-reset" }, { "--refuse-images", "2" },
        { "--nak-block", "3" }, { "--refuse-images", "-1" } };
    for (const QStringList& extra : cases) {
        SCOPED_TRACE(extra.join(' ').toStdString());
        // Index 0 is the quick run and index 1 the strict one, from the bool used as a subscript.
        Result results[2];
        QByteArray images[2][2];
        QStringList commands[2];
        for (const bool strict : { false, true }) {
            // Created inside the loop, so both modes start with a fresh module and an empty
            // directory. Its files vanish at the end of the pass, so everything to be compared is
            // copied out before then.
            OneRun t;
            t.start_sim(extra);
            QStringList args { "-p", t.pty, "-f", t.write("sys.bin", sys), "-u", t.write("app.bin", app) };
            if (strict)
                args << "--strict-timing";
            results[strict] = t.run(args);
            // Directory and terminal differ between the two runs and are replaced by fixed words.
            // Only out is treated this way; a path in err would make the comparison fail.
            results[strict].out.replace(t.dir.path().toUtf8(), "<dir>").replace(t.pty.toUtf8(), "<pty>");
            images[strict][0] = t.stored("a4000");
            images[strict][1] = t.stored("s");
            commands[strict] = t.commands();
        }
        EXPECT_EQ(results[0].status, results[1].status);
        EXPECT_EQ(results[0].out, results[1].out);
        EXPECT_EQ(results[0].err, results[1].err);
        EXPECT_EQ(images[0][0], images[1][0]);
        EXPECT_EQ(images[0][1], images[1][1]);
        // These lists include every "U", so the two modes must also need the same number of
        // capture attempts.
        EXPECT_EQ(commands[0], commands[1]);
        if (extra.isEmpty()) {
            EXPECT_EQ(results[0].status, 0) << results[0].err.toStdString();
            EXPECT_EQ(images[0][0], padded(sys));
            EXPECT_EQ(images[0][1], padded(app));
        }
    }
}

TEST_F(UpdaterFixture, BabblingModuleEndsTheCaptureAfterItsAttempts)
{
    // Bytes without a line feed every 20 ms: every read still ends after its time-out, so the
    // capture gives up after its three plus eleven attempts (about 22 s).
    start_sim({ "--babble-ms", "20" });
    // The updater has to stop by itself well within the 90 s. A time-out that began again with
    // each byte received would not expire here, and the run would be killed instead.
    const Result r = run({ "-p", pty, "-i" }, 90s);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "failed to connect to the board");
    EXPECT_TRUE(r.out.endsWith("Please reset the device..........")) << r.out.toStdString();
}
