// A stop asked of the updater (SIGTERM, SIGINT) ends it also while it waits for the external
// serial terminal of the debug mode: the terminal gets the same signal.
#include "child_process.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace quillark::testing;

namespace {

TEST(UpdaterStop, ASignalEndsTheSerialTerminalAndTheUpdater)
{
    if (!qEnvironmentVariableIsSet("QUILLARK_BIN_DIR"))
        qputenv("QUILLARK_BIN_DIR", (QCoreApplication::applicationDirPath() + "/../bin").toLocal8Bit());
    QTemporaryDir dir;
    ChildProcess sim;
    const QString pty = start_virtual_device(sim, { "module" }, dir.filePath("ports"));
    ASSERT_FALSE(pty.isEmpty()) << sim.all_stderr().toStdString();
    // "sh -c SCRIPT FILE": a terminal that would stay far longer than the test waits, and
    // touches FILE once it runs.
    const QString started = dir.filePath("started");
    const struct {
        int sig;
        const char* script; // one word: the template splits at blanks
    } cases[] = {
        { SIGTERM, "touch${IFS}$0;exec${IFS}sleep${IFS}60" },
        { SIGINT, "touch${IFS}$0;exec${IFS}sleep${IFS}60" },
        // A terminal that takes Ctrl-C as input for the device.
        { SIGINT, "trap${IFS}''${IFS}INT;touch${IFS}$0;exec${IFS}sleep${IFS}60" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        const int sig = c.sig;
        QFile::remove(started);
        ChildProcess updater;
        updater.environment().insert("QUILLARK_SERIAL_TERMINAL", "sh");
        updater.environment().insert(
            "QUILLARK_SERIAL_TERMINAL_ARGS", QStringLiteral("-c %1 %2").arg(c.script, started));
        updater.start(bin_path("updater"), { "-p", pty, "-x" });
        for (int i = 0; i < 300 && !QFile::exists(started); ++i)
            updater.wait(10ms);
        ASSERT_TRUE(QFile::exists(started)) << updater.all_stderr().toStdString();
        const qint64 pid = updater.pid();
        ASSERT_GT(pid, 0); // a pid of 0 would signal the whole process group
        ::kill(pid_t(pid), sig);
        ASSERT_TRUE(updater.wait(10s)) << "the updater still waits for its terminal";
        EXPECT_EQ(updater.exit_code(), 0);
    }
    sim.terminate();
    sim.wait(10s);
}

} // namespace
