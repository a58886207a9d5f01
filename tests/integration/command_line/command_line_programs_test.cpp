// The command-line programs as a user meets them first: usage errors in three lines with
// status 2, --version, `quillark --help` without a display, the advice for a port that is the
// wrong kind of device, and the updater's progress on a terminal against a virtual module.
#include "child_process.h"
#include "pty_pair.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

using quillark::testing::bin_path;
using quillark::testing::ChildProcess;
using quillark::testing::PtyPair;
using quillark::testing::start_virtual_device;
using namespace std::chrono_literals;

namespace {

struct ProgramRun {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

ProgramRun run(const QString& program, const QStringList& args, const QString& registry = {},
    std::chrono::milliseconds limit = 20s)
{
    ChildProcess p;
    if (!registry.isEmpty())
        p.environment().insert("QUILLARK_VIRTUAL_PORTS_DIR", registry);
    p.start(bin_path(program), args);
    ProgramRun r;
    if (!p.wait(limit)) {
        ADD_FAILURE() << program.toStdString() << " did not end: " << args.join(' ').toStdString();
        p.kill();
        p.wait(5s);
        return r;
    }
    r.status = p.exit_code();
    r.out = p.all_stdout();
    r.err = p.all_stderr();
    return r;
}

bool built(const QString& program)
{
    return QFileInfo(bin_path(program)).isExecutable();
}

TEST(CommandLine, UsageErrorsNameTheErrorFirstInThreeLines)
{
    QTemporaryDir dir;
    const QString ports = dir.filePath("ports"); // empty: nothing to wait for, nothing found
    struct Case {
        const char* program;
        QStringList args;
        const char* error; // the first line after "PROGRAM: "
        const char* usage; // the second line
    };
    const Case cases[] = {
        { "updater", { "--bogus" }, "unknown option --bogus", "Usage: updater [OPTIONS]" },
        // Found before any wait for a port: there is no -p and no module.
        { "updater", { "-b", "abc", "-i" }, "--baudrate: \"abc\" is not a decimal number",
            "Usage: updater [OPTIONS]" },
        { "updater", { "-r", "S" }, "--raw: 2 required raw_command FILE missing",
            "Usage: updater [OPTIONS]" },
        { "log_util", { "--bogus" }, "unknown option --bogus", "Usage: log_util [OPTIONS]" },
        { "log_util", { "-b", "abc" }, "Could not convert: --baudrate = abc", "Usage: log_util [OPTIONS]" },
        { "log_util", { "-o", "" }, "--ofile: an empty FILE leaves nowhere to write the log",
            "Usage: log_util [OPTIONS]" },
        { "ble_update", { "--bogus", "fw.bin" }, "unknown option --bogus",
            "Usage: ble_update [OPTIONS] IMAGE" },
        { "ble_update", {}, "IMAGE is required", "Usage: ble_update [OPTIONS] IMAGE" },
        { "ble_update", { "-q", "-v", "fw.bin" }, "--quiet and --verbose exclude each other",
            "Usage: ble_update [OPTIONS] IMAGE" },
        // The unknown option, not the missing --log.
        { "quillark-station", { "--bogus" }, "unknown option --bogus", "Usage: quillark-station [OPTIONS]" },
        { "quillark-station", { "-f", "x.bin" }, "--log is required", "Usage: quillark-station [OPTIONS]" },
        { "quillark-station", { "--log", "l.jsonl", "-b", "fast", "-f", "x.bin" },
            "--baudrate: \"fast\" is not a decimal number", "Usage: quillark-station [OPTIONS]" },
        { "quillark-login", { "--bogus" }, "unknown option --bogus", "Usage: quillark-login [OPTIONS]" },
        { "quillark-sim", { "--bogus" }, "unknown option --bogus", "Usage: quillark-sim DEVICE [OPTIONS]" },
        { "quillark-sim", { "module", "--bogus" }, "unknown option --bogus",
            "Usage: quillark-sim module [OPTIONS]" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString("%1 %2").arg(c.program, c.args.join(' ')).toStdString());
        if (!built(c.program))
            continue; // a build without this program
        const ProgramRun r = run(c.program, c.args, ports);
        EXPECT_EQ(r.status, 2);
        const QString name = QString(c.program) == "quillark-sim" && c.args.value(0) == "module"
            ? QStringLiteral("quillark-sim module")
            : QString(c.program);
        EXPECT_EQ(r.err.toStdString(),
            QString("%1: %2\n%3\nRun with --help for more information.\n")
                .arg(name, c.error, c.usage)
                .toStdString());
        EXPECT_EQ(r.out, "");
    }
}

TEST(CommandLine, EveryProgramAnswersVersionAndHelp)
{
    const struct {
        const char* program;
        QStringList args;
        const char* first_line; // what standard output's first line starts with
    } cases[] = {
        // -v/--version asks the bootloader: the program's version opens its help.
        { "updater", { "--help" }, "Tarvexa device updater 1.4" },
        { "log_util", { "--version" }, "log_util " },
        { "ble_update", { "--version" }, "ble_update 1.0" },
        { "quillark-station", { "--version" }, "quillark-station 1.0" },
        { "quillark-login", { "--version" }, "quillark-login " },
        { "quillark-sim", { "--version" }, "quillark-sim " },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        if (!built(c.program))
            continue;
        const ProgramRun r = run(c.program, c.args);
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        EXPECT_TRUE(r.out.startsWith(c.first_line)) << r.out.toStdString();
        EXPECT_TRUE(
            QString::fromUtf8(r.out.split('\n').front()).contains(QRegularExpression("[0-9]+\\.[0-9]+")))
            << r.out.toStdString();
    }
}

TEST(CommandLine, DesktopProgramAnswersHelpAndVersionWithoutADisplay)
{
    if (!built("quillark"))
        GTEST_SKIP() << "the desktop program is not part of this build";
    for (const QString& arg : { QStringLiteral("--help"), QStringLiteral("--version") }) {
        SCOPED_TRACE(arg.toStdString());
        ChildProcess p;
        for (const char* var : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM" })
            p.environment().remove(var);
        p.start(bin_path("quillark"), { arg });
        ASSERT_TRUE(p.wait(20s));
        EXPECT_EQ(p.exit_code(), 0) << p.all_stderr().toStdString();
        const QByteArray out = p.all_stdout();
        if (arg == "--help") {
            for (const char* text : { "Usage: quillark", "--production", "-platform", "--version" })
                EXPECT_TRUE(out.contains(text)) << text << " in " << out.toStdString();
        } else {
            EXPECT_TRUE(out.startsWith("Tarvexa Quillark ")) << out.toStdString();
        }
    }
}

// The virtual devices with their own registry, so the catalogue lists them as what they are.
struct WrongDevice : ::testing::Test {
    QTemporaryDir dir;
    ChildProcess sim;
    QString pty;

    QString registry() const { return dir.filePath("ports"); }
    void start(const QStringList& args)
    {
        pty = start_virtual_device(sim, args, registry());
        ASSERT_FALSE(pty.isEmpty()) << sim.all_stderr().toStdString();
    }
    // Runs `program` until its standard error holds `wanted`, then interrupts it.
    QByteArray stderr_until(
        const QString& program, const QStringList& args, const QByteArray& wanted, int& status)
    {
        ChildProcess p;
        p.environment().insert("QUILLARK_VIRTUAL_PORTS_DIR", registry());
        p.process().setWorkingDirectory(dir.path());
        p.start(bin_path(program), args);
        QByteArray err;
        for (int i = 0; i < 300 && !err.contains(wanted) && p.process().state() == QProcess::Running; ++i) {
            p.process().waitForReadyRead(100);
            err += p.process().readAllStandardError();
        }
        p.interrupt();
        EXPECT_TRUE(p.wait(10s));
        status = p.exit_code();
        return err + p.all_stderr();
    }
};

TEST_F(WrongDevice, ModuleProgramsOnTheBleAdapterNameIt)
{
    start({ "ble", "--output-dir", dir.path() });
    const QByteArray hint = "Hint: " + pty.toUtf8()
        + " is a Tarvexa Tornsel BLE Adapter, not a module: use ble_update for it\n";
    for (const auto& [program, args] :
        { std::pair { QStringLiteral("updater"), QStringList { "-p", pty, "-i" } },
            std::pair {
                QStringLiteral("log_util"), QStringList { "-p", pty, "-o", dir.filePath("log.bin") } } }) {
        SCOPED_TRACE(program.toStdString());
        int status = -1;
        const QByteArray err = stderr_until(program, args, hint, status);
        EXPECT_TRUE(err.contains(hint)) << err.toStdString();
        EXPECT_EQ(status, 0); // an interrupted query or dump, as always
    }
}

TEST_F(WrongDevice, BleUpdateOnAModuleSaysSoAtOnce)
{
    QFile image(dir.filePath("fw.bin"));
    ASSERT_TRUE(image.open(QIODevice::WriteOnly));
    image.write(QByteArray(100, 'x'));
    image.close();
    // Known from the catalogue before anything is sent; or, for a port the catalogue does not
    // know, from the bootloader's text answer to the first frame.
    const struct {
        const char* how;
        QStringList sim_args;
        const char* error;
        const char* hint;
    } cases[] = {
        { "listed", {}, "%1 is not a BLE adapter",
            "Hint: %1 is a Tarvexa Module, not a BLE adapter: use updater for it" },
        { "unlisted", { "--no-register" }, "%1 answers as a module's bootloader, not a BLE adapter",
            "Hint: %1 is a Tarvexa module's port: use updater for it" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        ChildProcess module;
        const QString port = start_virtual_device(module, QStringList { "module" } + c.sim_args, registry());
        ASSERT_FALSE(port.isEmpty()) << module.all_stderr().toStdString();
        const ProgramRun r = run("ble_update", { "-p", port, image.fileName() }, registry(), 5s);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(QString::fromUtf8(r.err).toStdString(),
            QString("Update failed: %1\n%2\n")
                .arg(QString(c.error).arg(port), QString(c.hint).arg(port))
                .toStdString());
        EXPECT_EQ(r.out, "");
    }
}

// The updater programming a virtual module with one of its outputs on a pseudo-terminal.
struct Progress : ::testing::Test {
    QTemporaryDir dir;
    ChildProcess sim;
    QString pty;
    QString image;

    void SetUp() override
    {
        QFile log(dir.filePath("log.bin"));
        ASSERT_TRUE(log.open(QIODevice::WriteOnly));
        log.write(QByteArray(64 * 1024, '\x11'));
        log.close();
        pty = start_virtual_device(
            sim, { "module", "--out-dir", dir.path(), "--log-file", log.fileName() }, dir.filePath("ports"));
        ASSERT_FALSE(pty.isEmpty()) << sim.all_stderr().toStdString();
        QFile f(dir.filePath("fw.bin"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(30 * 1024, 'q')); // three dots' worth
        image = f.fileName();
    }
    // Runs the updater with standard output or standard error on a terminal; returns the
    // other output and fills `terminal` with what the terminal showed.
    QByteArray run_on_terminal(QProcess::ProcessChannel channel, QByteArray& terminal)
    {
        return run_on_terminal("updater", { "-p", pty, "-f", image }, channel, terminal);
    }
    QByteArray run_on_terminal(const QString& program, const QStringList& args,
        QProcess::ProcessChannel channel, QByteArray& terminal)
    {
        PtyPair tty;
        ChildProcess p;
        p.environment().insert("QUILLARK_VIRTUAL_PORTS_DIR", dir.filePath("ports"));
        if (channel == QProcess::StandardOutput)
            p.process().setStandardOutputFile(tty.slave_path());
        else
            p.process().setStandardErrorFile(tty.slave_path());
        p.process().setWorkingDirectory(dir.path());
        p.start(bin_path(program), args);
        QByteArray shown;
        while (p.process().state() == QProcess::Running || tty.readable(50ms)) {
            shown += tty.read_until_quiet(100ms);
            p.process().waitForFinished(50);
        }
        shown += tty.read_until_quiet(100ms);
        EXPECT_EQ(p.exit_code(), 0);
        terminal = shown.replace("\r\n", "\n"); // the terminal's own line ends
        return channel == QProcess::StandardOutput ? p.all_stderr() : p.all_stdout();
    }
};

TEST_F(Progress, ATerminalShowsPercentRateAndTimeLeftAPipeKeepsTheDots)
{
    const QByteArray piped = "Using serial port " + pty.toUtf8() + " 115200\n\nProgramming " + image.toUtf8()
        + " (30K) ...done\n\nUpdate done!\n\n";
    const QRegularExpression bar(R"(\r.*\] +[0-9]+% [0-9.]+/30\.0 KiB)");
    {
        // Standard output on a terminal: the bar in place of the dots, on the Programming line.
        QByteArray shown;
        EXPECT_EQ(run_on_terminal(QProcess::StandardOutput, shown), "");
        const QString text = QString::fromUtf8(shown);
        EXPECT_TRUE(text.contains(bar)) << shown.toStdString();
        EXPECT_TRUE(text.contains(QRegularExpression(
            R"(\rProgramming .*fw\.bin \(30K\) \[#+\] 100% 30\.0/30\.0 KiB  [0-9.]+ KiB/s  [0-9:]+\x1b\[K done\n)")))
            << shown.toStdString();
        EXPECT_FALSE(text.contains("...done"));
    }
    {
        // Only standard error on a terminal: the bar there, standard output byte for byte as
        // through a pipe.
        QByteArray shown;
        EXPECT_EQ(run_on_terminal(QProcess::StandardError, shown), piped);
        EXPECT_TRUE(QString::fromUtf8(shown).contains(bar)) << shown.toStdString();
    }
    // Neither: both outputs as they always were.
    const ProgramRun r = run("updater", { "-p", pty, "-f", image }, dir.filePath("ports"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, piped);
    EXPECT_EQ(r.err, "");
}

// The bootloader does not say how long its log is: log_util shows the bytes read and the rate.
TEST_F(Progress, LogUtilShowsTheDumpOnATerminalOnly)
{
    const QStringList args { "-p", pty, "-o", "log-copy.bin" };
    QByteArray shown;
    EXPECT_EQ(run_on_terminal("log_util", args, QProcess::StandardOutput, shown), "");
    EXPECT_TRUE(QString::fromUtf8(shown).contains(QRegularExpression(
        R"(Start reading the log\n(\rReading the log: [0-9.]+ KiB(, [0-9.]+ KiB/s)?\x1b\[K)+\nWriting log to log-copy.bin\n)")))
        << shown.toStdString();
    // Through pipes: nothing added.
    ChildProcess p;
    p.environment().insert("QUILLARK_VIRTUAL_PORTS_DIR", dir.filePath("ports"));
    p.process().setWorkingDirectory(dir.path());
    p.start(bin_path("log_util"), args);
    ASSERT_TRUE(p.wait(30s));
    EXPECT_EQ(p.exit_code(), 0);
    EXPECT_TRUE(p.all_stdout().startsWith("Using serial port " + pty.toUtf8()
        + " 115200\nStart reading the log\nWriting log to log-copy.bin\nDecoding log-copy.bin\n"));
    EXPECT_EQ(p.all_stderr(), "");
}

} // namespace
