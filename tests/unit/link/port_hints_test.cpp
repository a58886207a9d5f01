// The advice line after a port failure: each cause found from a pseudo-terminal's state, from a
// fake /proc tree, or from an injected open(2) answer (the suite also runs as root, which may
// open anything, so a refused open is injected).
#include "link/port_hints.h"
#include "link/tarvexa_module_update.h"
#include "pty_pair.h"
#include "test_files.h"

#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace quillark;
using quillark::testing::PtyPair;
using quillark::testing::write_file;
using namespace std::chrono_literals;

namespace {

// A /proc of our own: processes with a command name and descriptors linked to paths.
class FakeProc {
public:
    FakeProc() { EXPECT_TRUE(m_dir.isValid()); }
    QString root() const { return m_dir.path(); }
    // Lays out <pid>/comm and <pid>/fd as the kernel's /proc does, with the newline that ends
    // comm. process(812, "ModemManager", { "/dev/null", slave }) gives fd/3 -> /dev/null and fd/4
    // -> the slave path.
    void process(qint64 pid, const QByteArray& comm, const QStringList& fd_targets = {})
    {
        const QString dir = QStringLiteral("%1/%2").arg(root()).arg(pid);
        write_file(dir + "/comm", comm + "\n");
        QDir().mkpath(dir + "/fd");
        int fd = 3;
        for (const QString& target : fd_targets)
            EXPECT_TRUE(QFile::link(target, QStringLiteral("%1/fd/%2").arg(dir).arg(fd++)));
    }

private:
    QTemporaryDir m_dir;
};

// The open answer is fixed, so a diagnosis made with this environment does not depend on the
// rights of the user running it; 0 means the open succeeded. self_pid is 1, which none of the fake
// processes has, so no holder is taken for this program.
PortHintEnv env_with(const QString& proc_root, int open_errno)
{
    PortHintEnv env;
    env.proc_root = proc_root;
    env.try_open = [open_errno](const QByteArray&) { return open_errno; };
    env.self_pid = 1;
    return env;
}

// A link with no listed ports whose messages go nowhere, for tests that open a port for real. It
// gets no fake environment, so its hints come from the real process table.
TarvexaModuleUpdate plain_link()
{
    auto ignore = [](const QString&, const std::optional<QString>&) {};
    LinkOptions o;
    o.enumerator = std::make_shared<FixedPortEnumerator>(std::vector<PortInfo> {});
    return TarvexaModuleUpdate(
        ignore, ignore, [](quint64) {}, ignore, o);
}

} // namespace

// What open(2) answers decides when nobody visible holds the port.
TEST(PortHints, CauseFromTheOpenAnswer)
{
    PtyPair pty;
    FakeProc proc;
    proc.process(40, "bash");
    struct Case {
        int open_errno;
        PortProblem problem;
        const char* says; // in the hint
    };
    // Paired rows check different parts of one hint: EACCES looks for the group, EPERM for the
    // udev rule. The last two rows give no hint at all, one because the open succeeded and one
    // because EINVAL points to none of the known causes.
    const Case cases[] = {
        { EACCES, PortProblem::Permission, "dialout" },
        { EPERM, PortProblem::Permission, "70-quillark.rules" },
        { EBUSY, PortProblem::InUse, "another user" },
        { ENXIO, PortProblem::Unplugged, "unplugged" },
        { EIO, PortProblem::Unplugged, "unplugged" },
        { ENODEV, PortProblem::Unplugged, "unplugged" },
        { 0, PortProblem::None, "" },
        { EINVAL, PortProblem::None, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.open_errno);
        const PortHintEnv env = env_with(proc.root(), c.open_errno);
        const PortDiagnosis d = diagnose_port(pty.slave_path(), env);
        EXPECT_EQ(d.problem, c.problem);
        // The slave node exists throughout, so even the ENXIO row, judged Unplugged, must not
        // report the device as missing.
        EXPECT_FALSE(d.device_missing);
        const QString hint = port_open_hint(pty.slave_path(), env);
        if (c.problem == PortProblem::None) {
            EXPECT_TRUE(hint.isEmpty()) << hint.toStdString();
        } else {
            EXPECT_TRUE(hint.startsWith("Hint: ")) << hint.toStdString();
            EXPECT_TRUE(hint.contains(c.says)) << hint.toStdString();
            EXPECT_TRUE(hint.contains(pty.slave_path())) << hint.toStdString();
            EXPECT_FALSE(hint.contains('\n'));
        }
    }
    // The permission hint names both ways in full.
    const QString permission = port_open_hint(pty.slave_path(), env_with(proc.root(), EACCES));
    EXPECT_TRUE(permission.contains("/usr/lib/udev/rules.d/70-quillark.rules"));
    EXPECT_TRUE(permission.contains("usermod -aG dialout"));
}

TEST(PortHints, ModemManagerHoldingThePortIsNamed)
{
    PtyPair pty;
    FakeProc proc;
    proc.process(700, "minicom", { "/dev/ttyS9" });
    proc.process(812, "ModemManager", { "/dev/null", pty.slave_path() });
    // Only a match of the whole path counts: a slave named /dev/pts/9 would be a prefix of this
    // target, but not the same device.
    proc.process(900, "bash", { "/dev/pts/999" });
    // Whatever the open says: the holder explains it.
    const PortDiagnosis d = diagnose_port(pty.slave_path(), env_with(proc.root(), EACCES));
    EXPECT_EQ(d.problem, PortProblem::ModemManager);
    ASSERT_EQ(d.holders.size(), 1u);
    EXPECT_EQ(d.holders[0], (PortHolder { 812, "ModemManager" }));
    const QString hint = port_open_hint(pty.slave_path(), env_with(proc.root(), EBUSY));
    EXPECT_TRUE(hint.contains("ModemManager (process 812) is probing " + pty.slave_path()))
        << hint.toStdString();
    EXPECT_TRUE(hint.contains("70-quillark.rules"));
}

TEST(PortHints, BusyPortWithModemManagerOutOfSightBlamesIt)
{
    // ModemManager runs as root: an ordinary user sees its name but not its descriptors.
    PtyPair pty;
    FakeProc proc;
    proc.process(55, "ModemManager");
    // The fake fd directory is empty, so no descriptor ties pid 55 to the port; only its name
    // together with EBUSY makes it the suspect. It is listed as a holder all the same.
    const PortDiagnosis d = diagnose_port(pty.slave_path(), env_with(proc.root(), EBUSY));
    EXPECT_EQ(d.problem, PortProblem::ModemManager);
    ASSERT_EQ(d.holders.size(), 1u);
    EXPECT_EQ(d.holders[0].pid, 55);
    // Not busy: ModemManager merely running is no cause.
    EXPECT_EQ(
        diagnose_port(pty.slave_path(), env_with(proc.root(), EACCES)).problem, PortProblem::Permission);
}

TEST(PortHints, OtherHoldersAreListedByPidAndCommand)
{
    PtyPair pty;
    FakeProc proc;
    // Created in the opposite order to the expected result: holders are sorted by pid as numbers,
    // 77 before 4321. As text, "4321" would come first.
    proc.process(4321, "picocom", { pty.slave_path() });
    proc.process(77, "screen", { "/dev/tty", pty.slave_path() });
    // A port given through a symlink (like /dev/serial/by-id/...) is the same device.
    QTemporaryDir links;
    const QString alias = links.path() + "/by-id-kit";
    ASSERT_TRUE(QFile::link(pty.slave_path(), alias));
    for (const QString& name : { pty.slave_path(), alias }) {
        // An open that succeeds would by itself mean no problem, so InUse can come only from the
        // descriptors here.
        const PortHintEnv env = env_with(proc.root(), 0);
        const PortDiagnosis d = diagnose_port(name, env);
        EXPECT_EQ(d.problem, PortProblem::InUse);
        EXPECT_EQ(d.holders, (std::vector<PortHolder> { { 77, "screen" }, { 4321, "picocom" } }));
        // The hint repeats the name as the caller gave it; the alias is resolved for the
        // comparison only.
        EXPECT_EQ(port_open_hint(name, env),
            "Hint: " + name
                + " is in use by process 77 (screen) and process 4321 (picocom); close that program (or its "
                  "connection) and try again");
    }
}

TEST(PortHints, PortHeldByThisProgramNamesItsProcess)
{
    PtyPair pty;
    // This link must stay alive until the second open has failed: its descriptor, in this very
    // process, is what the diagnosis finds.
    auto first = plain_link();
    first.open_serial_port(pty.slave_path(), 115200);
    auto second = plain_link();
    try {
        second.open_serial_port(pty.slave_path(), 115200);
        FAIL() << "opened a port held by another link";
    } catch (const LinkError& e) {
        EXPECT_EQ(e.text(), QString("Failed to open %1\n").arg(pty.slave_path()));
        // The match stops at the bracket because the command name after it depends on how the test
        // program is called.
        const QString expected = QStringLiteral("is in use by process %1 (").arg(::getpid());
        EXPECT_TRUE(e.hint().contains(expected)) << e.hint().toStdString();
        EXPECT_TRUE(e.hint().contains(", this program)")) << e.hint().toStdString();
        EXPECT_EQ(error_hint(e), e.hint());
        EXPECT_EQ(with_hint(e.text(), e.hint()), e.text() + e.hint());
    }
}

TEST(PortHints, MissingPortSaysUnplugged)
{
    // A bare name means a node in /dev, as the serial library takes it.
    for (const QString& name : { QStringLiteral("/dev/quillark-no-such-port"), QStringLiteral("None") }) {
        auto link = plain_link();
        try {
            link.open_serial_port(name, 115200);
            FAIL() << "opened a missing port";
        } catch (const LinkError& e) {
            // The message keeps the name as given: "None" stays "None", although the node looked
            // for is /dev/None.
            EXPECT_EQ(e.text(), QString("Failed to open %1\n").arg(name));
            EXPECT_EQ(e.hint(),
                "Hint: there is no device " + name
                    + ": the device was unplugged (or the name is wrong); plug it in and try again");
        }
    }
    EXPECT_EQ(port_device_path("ttyUSB0"), "/dev/ttyUSB0");
    EXPECT_EQ(port_device_path("/tmp/x"), "/tmp/x");
}

TEST(PortHints, PortLostWhileOpenSaysUnplugged)
{
    PtyPair pty;
    SerialPort port;
    ASSERT_TRUE(port.open(pty.slave_path(), { 115200, 200ms }));
    pty.close_master(); // the device goes away under the open port
    try {
        // Several reads are allowed, so the test does not demand that the very first one notices
        // the loss.
        for (int i = 0; i < 5; ++i)
            port.read(1);
        FAIL() << "reads went on after the device vanished";
    } catch (const SerialPortError& e) {
        EXPECT_TRUE(QString(e.what()).contains(pty.slave_path()));
        EXPECT_EQ(e.hint(),
            "Hint: the device behind " + pty.slave_path()
                + " is gone: it was unplugged; plug it in again and reconnect");
        EXPECT_EQ(error_hint(e), e.hint());
    }
}

TEST(PortHints, HintGoesOnALineOfItsOwn)
{
    // The newline between text and hint is added only where the text lacks one, and an empty hint
    // adds nothing. error_hint gives that empty string for an exception without a hint, so the two
    // can be chained for plain exceptions too.
    EXPECT_EQ(with_hint("Failed to open x\n", "Hint: h"), "Failed to open x\nHint: h");
    EXPECT_EQ(with_hint("Update failed: y", "Hint: h"), "Update failed: y\nHint: h");
    EXPECT_EQ(with_hint("text", ""), "text");
    EXPECT_TRUE(error_hint(std::runtime_error("plain")).isEmpty());
}
