// The command-line programs on a port they cannot open: their error text as before, then one
// line of advice on standard error. The port is missing, or held by this test process.
#include "child_process.h"
#include "link/serial_port.h"
#include "pty_pair.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace quillark;
using quillark::testing::bin_path;
using quillark::testing::ChildProcess;
using quillark::testing::PtyPair;
using namespace std::chrono_literals;

namespace {

// What one finished child left behind, filled in by run() once the child has been waited for.
struct ProgramRun {
    int exit_code = -1;
    QByteArray out;
    QByteArray err;
};

struct Program {
    const char* name;
    // Builds the command line; `dir` is the test's temporary directory, so files named there
    // vanish with it.
    QStringList (*args)(const QString& port, const QString& dir);
    // The error text before the hint, on standard error unless `text_on_stdout`.
    QByteArray (*error_text)(const QString& port);
    bool text_on_stdout;
};

// The expected texts differ in their endings: the ble_update text stops after a colon because a
// reason follows that the tests leave open.
const Program PROGRAMS[] = {
    { "updater",
        [](const QString& port, const QString&) {
            return QStringList { "-p", port, "-i" };
        },
        [](const QString& port) { return QString("Failed to open %1\n\n").arg(port).toUtf8(); }, false },
    { "log_util",
        [](const QString& port, const QString& dir) {
            return QStringList { "-p", port, "-o", dir + "/log.bin" };
        },
        [](const QString& port) { return QString("Failed to open %1\n").arg(port).toUtf8(); }, true },
    { "ble_update",
        [](const QString& port, const QString& dir) {
            return QStringList { "-p", port, dir + "/fw.bin" };
        },
        [](const QString& port) { return QString("Update failed: Failed to open %1: ").arg(port).toUtf8(); },
        false },
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw bytes
// of the struct.
void PrintTo(const Program& p, std::ostream* os)
{
    *os << p.name;
}

class PortHintPrograms : public ::testing::TestWithParam<Program> {
protected:
    void SetUp() override
    {
        // A fatal failure here keeps GoogleTest from running the test body, so run() can rely on
        // the directory and the image.
        ASSERT_TRUE(m_dir.isValid());
        QFile image(m_dir.filePath("fw.bin"));
        ASSERT_TRUE(image.open(QIODevice::WriteOnly));
        // The image has to exist so that ble_update has no other reason to fail than the port.
        image.write(QByteArray(1000, 'x'));
    }

    ProgramRun run(const QString& port)
    {
        ChildProcess p;
        // Environment and working directory must be set before start(), since a running child no
        // longer picks them up.
        p.environment().insert("QUILLARK_VIRTUAL_PORTS_DIR", m_dir.filePath("ports"));
        p.process().setWorkingDirectory(m_dir.path());
        p.start(bin_path(GetParam().name), GetParam().args(port, m_dir.path()));
        EXPECT_TRUE(p.wait(60s));
        return { p.exit_code(), p.all_stdout(), p.all_stderr() };
    }

    // The error text where it was, the hint on standard error after it.
    void expect_text_then_hint(const ProgramRun& r, const QString& port, const QByteArray& hint_start)
    {
        EXPECT_EQ(r.exit_code, 1);
        const QByteArray text = GetParam().error_text(port);
        const QByteArray& text_stream = GetParam().text_on_stdout ? r.out : r.err;
        // Fatal, because the position checks below mean nothing if the text is absent.
        ASSERT_TRUE(text_stream.contains(text)) << r.out.toStdString() << r.err.toStdString();
        const qsizetype hint_at = r.err.indexOf("Hint: ");
        ASSERT_GE(hint_at, 0) << r.err.toStdString();
        // Order can be compared only within one stream; for log_util the text is on standard
        // output and the hint on standard error.
        if (!GetParam().text_on_stdout) {
            EXPECT_GT(hint_at, r.err.indexOf(text));
        }
        // The hint has to begin a line: at offset 0 when nothing precedes it, otherwise right
        // after a line end.
        EXPECT_TRUE(hint_at == 0 || r.err[hint_at - 1] == '\n') << r.err.toStdString();
        EXPECT_TRUE(r.err.mid(hint_at).startsWith(hint_start)) << r.err.toStdString();
        EXPECT_TRUE(r.err.endsWith('\n'));
        EXPECT_EQ(r.err.count("Hint: "), 1) << r.err.toStdString();
    }

    QTemporaryDir m_dir;
};

} // namespace

TEST_P(PortHintPrograms, MissingPort)
{
    // A name inside the fresh temporary directory that nothing creates.
    const QString port = m_dir.filePath("no-such-port");
    const ProgramRun r = run(port);
    expect_text_then_hint(
        r, port, ("Hint: there is no device " + port + ": the device was unplugged").toUtf8());
}

TEST_P(PortHintPrograms, PortHeldByAnotherProcess)
{
    PtyPair pty;
    // The holder stays open until the test ends, so the port is still taken while the child runs.
    SerialPort holder; // this test process, with the serial library's lock on the port
    ASSERT_TRUE(holder.open(pty.slave_path(), {}));
    const ProgramRun r = run(pty.slave_path());
    // The expected start ends at the bracket, which leaves what follows the process number open.
    expect_text_then_hint(r, pty.slave_path(),
        QString("Hint: %1 is in use by process %2 (").arg(pty.slave_path()).arg(::getpid()).toUtf8());
}

// The generator makes the program name the test suffix, as in MissingPort/log_util; names must be
// unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Programs, PortHintPrograms, ::testing::ValuesIn(PROGRAMS),
    [](const ::testing::TestParamInfo<Program>& info) { return std::string(info.param.name); });
