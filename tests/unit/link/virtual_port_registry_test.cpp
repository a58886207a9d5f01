// The virtual port registry's private fallback directory in a shared temporary directory.
#include "link/virtual_port_registry.h"

#include "common/terminal_text.h"
#include "pty_pair.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

using namespace quillark;

namespace {

// Permission bits of the path, with the set-ID and sticky bits but without the file type. lstat()
// does not follow a symbolic link, so a link is not mistaken for its target.
mode_t mode_of(const QString& path)
{
    struct stat st { };
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st.st_mode & 07777;
}

// Each test gets a fresh m_root that plays the shared temporary directory. own_dir() builds the
// expected path by itself, so the tests can both compare with it and occupy it beforehand.
class PrivateTempDir : public ::testing::Test {
protected:
    QString own_dir() const { return m_root.path() + QStringLiteral("/quillark-%1").arg(::getuid()); }
    QTemporaryDir m_root;
};

TEST_F(PrivateTempDir, IsCreatedOwnerOnlyWhateverTheUmask)
{
    // With umask 0 nothing is taken off the mode a directory is created with, so 0700 must come
    // from the registry. The umask belongs to the whole process and is put back before the checks.
    const mode_t old_umask = ::umask(0);
    const QString dir = VirtualPortRegistry::private_temp_dir(m_root.path(), ::getuid());
    ::umask(old_umask);
    EXPECT_EQ(dir, own_dir());
    EXPECT_EQ(mode_of(dir), 0700u);
    // A second call accepts what the first made.
    EXPECT_EQ(VirtualPortRegistry::private_temp_dir(m_root.path(), ::getuid()), dir);
}

TEST_F(PrivateTempDir, AnOwnDirectoryOpenToOthersIsMadePrivate)
{
    ASSERT_EQ(::mkdir(QFile::encodeName(own_dir()).constData(), 0700), 0);
    // The mode given to mkdir() is cut by the umask (0777 becomes 0755 under 022); chmod() sets it
    // in full.
    ASSERT_EQ(::chmod(QFile::encodeName(own_dir()).constData(), 0777), 0);
    EXPECT_EQ(VirtualPortRegistry::private_temp_dir(m_root.path(), ::getuid()), own_dir());
    EXPECT_EQ(mode_of(own_dir()), 0700u);
}

TEST_F(PrivateTempDir, WhatAnotherUserCouldHavePlantedIsRefused)
{
    // A directory this test made stands for one made by another user: it is asked for as a
    // user who does not own it.
    const uint other = ::getuid() + 4242;
    const QString others = m_root.path() + QStringLiteral("/quillark-%1").arg(other);
    ASSERT_EQ(::mkdir(QFile::encodeName(others).constData(), 0777), 0);
    EXPECT_THROW(VirtualPortRegistry::private_temp_dir(m_root.path(), other), std::runtime_error);

    // A symbolic link (to a directory of our own, even) and a plain file.
    QTemporaryDir target;
    // The target belongs to this user, so a check of the owner that followed the link would pass;
    // the link itself has to be noticed.
    ASSERT_TRUE(QFile::link(target.path(), own_dir()));
    EXPECT_THROW(VirtualPortRegistry::private_temp_dir(m_root.path(), ::getuid()), std::runtime_error);
    // Removes the link, not its target, and frees the name for the plain file.
    ASSERT_TRUE(QFile::remove(own_dir()));
    QFile file(own_dir());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_THROW(VirtualPortRegistry::private_temp_dir(m_root.path(), ::getuid()), std::runtime_error);
}

TEST_F(PrivateTempDir, WithoutARuntimeDirAPlantedDirectoryDisablesTheRegistry)
{
    // qgetenv() returns a null array for an unset variable and an empty one for an empty value;
    // the restoring code at the end relies on that difference.
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray explicit_dir = qgetenv("QUILLARK_VIRTUAL_PORTS_DIR");
    const QByteArray tmpdir = qgetenv("TMPDIR");
    qunsetenv("XDG_RUNTIME_DIR");
    qunsetenv("QUILLARK_VIRTUAL_PORTS_DIR");
    qputenv("TMPDIR", QFile::encodeName(m_root.path()));

    EXPECT_EQ(VirtualPortRegistry::default_dir(), own_dir() + "/virtual-ports");
    // Asking for the default directory also created the private one above it.
    EXPECT_EQ(mode_of(own_dir()), 0700u);

    // Someone else's entry waiting in a planted directory must not be listed.
    ASSERT_TRUE(QDir(own_dir()).removeRecursively());
    QTemporaryDir planted;
    ASSERT_TRUE(QDir(planted.path()).mkpath("virtual-ports"));
    // The entry names an existing device, and 1027 and 24577 are the 0x0403 and 0x6001 used below.
    // An empty list is thus due to the refused directory and not to an unusable entry.
    QFile entry(planted.path() + "/virtual-ports/pts-9.json");
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write(R"({"device":"/dev/null","vid":1027,"pid":24577})");
    entry.close();
    ASSERT_TRUE(QFile::link(planted.path(), own_dir()));

    const QString dir = VirtualPortRegistry::default_dir();
    EXPECT_EQ(dir, QString());
    // A registry without a directory can still be used: it lists nothing, and only registering
    // throws.
    const VirtualPortRegistry registry(dir);
    EXPECT_TRUE(registry.list().empty());
    EXPECT_THROW(
        registry.register_port({ "/dev/pts/9", 0x0403, 0x6001, std::nullopt }, "module"), std::runtime_error);
    registry.unregister_port("/dev/pts/9"); // touches nothing

    // Putting back a null array would leave TMPDIR set but empty, so it is unset again if it was
    // not set before.
    qputenv("TMPDIR", tmpdir);
    if (tmpdir.isNull())
        qunsetenv("TMPDIR");
    // Unset above, so these two need work only if they had a value.
    if (!runtime.isNull())
        qputenv("XDG_RUNTIME_DIR", runtime);
    if (!explicit_dir.isNull())
        qputenv("QUILLARK_VIRTUAL_PORTS_DIR", explicit_dir);
}

} // namespace

namespace {

class VirtualPortRegistryList : public ::testing::Test {
protected:
    void write_entry(const QString& name, const QByteArray& json)
    {
        QFile entry(m_dir.path() + "/" + name);
        ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
        ASSERT_EQ(entry.write(json), json.size());
    }
    static QByteArray entry_for(const QString& device, const QByteArray& owner = "0")
    {
        QJsonObject o { { "device", device }, { "vid", 1027 }, { "pid", 24577 } };
        return QJsonDocument(o).toJson(QJsonDocument::Compact).chopped(1) + R"(,"owner_pid":)" + owner + "}";
    }
    std::vector<QString> listed() const
    {
        std::vector<QString> devices;
        for (const PortInfo& p : VirtualPortRegistry(m_dir.path()).list())
            devices.push_back(p.device);
        return devices;
    }

    QTemporaryDir m_dir;
    quillark::testing::PtyPair m_pty;
};

TEST_F(VirtualPortRegistryList, EntriesNoLivePortCanStandBehindAreSkipped)
{
    write_entry("a.json", entry_for(m_pty.slave_path(), QByteArray::number(qint64(::getpid()))));
    write_entry("b.json", entry_for(m_pty.slave_path(), "4294967295")); // -1 once narrowed to pid_t
    write_entry("c.json", entry_for(m_pty.slave_path(), "9223372036854775807"));
    write_entry("d.json", entry_for("/dev/")); // a directory is no port
    EXPECT_EQ(listed(), std::vector<QString> { m_pty.slave_path() });
}

// Only a pseudo-terminal is a virtual port: an entry naming any other existing path is not
// listed as a module, whatever it holds.
TEST_F(VirtualPortRegistryList, EntriesNamingAnythingButAPseudoTerminalAreSkipped)
{
    const QString regular = m_dir.path() + "/secret";
    write_entry("secret", "not a device");
    // A name that would retitle and clear a terminal printing the port list, pointing at a
    // real pseudo-terminal.
    const QString escapes = m_dir.path() + "/pts\x1b]0;owned\x07\x1b[2J";
    ASSERT_TRUE(QFile::link(m_pty.slave_path(), escapes));
    for (const QString& device :
        { regular, QStringLiteral("/dev/null"), QStringLiteral("/etc/passwd"), m_dir.path(), escapes }) {
        SCOPED_TRACE(visible_controls(device).toStdString());
        write_entry("x.json", entry_for(device));
        EXPECT_TRUE(listed().empty());
    }
    // The same terminal under its own name is listed.
    write_entry("x.json", entry_for(m_pty.slave_path()));
    EXPECT_EQ(listed(), std::vector<QString> { m_pty.slave_path() });
}

// Entry files themselves: far too large, or not regular files at all, are skipped without being
// read whole (or waited for), and the good entry beside them is still listed.
TEST_F(VirtualPortRegistryList, EntryFilesThatAreNoEntriesAreSkippedUnread)
{
    write_entry("a.json", entry_for(m_pty.slave_path()));
    // 1 GiB that takes no disk space: read whole at each scan it would take a second and a GiB.
    const QString huge = m_dir.path() + "/b.json";
    write_entry("b.json", entry_for(m_pty.slave_path()));
    ASSERT_TRUE(QFile::resize(huge, qint64(1) << 30));
    // Padding past the limit after a valid entry.
    write_entry("c.json", entry_for(m_pty.slave_path()) + QByteArray(VIRTUAL_PORT_ENTRY_MAX_BYTES, ' '));
    ASSERT_EQ(::mkfifo(QFile::encodeName(m_dir.path() + "/d.json").constData(), 0600), 0);
    ASSERT_TRUE(QFile::link("/dev/zero", m_dir.path() + "/e.json"));
    EXPECT_EQ(listed(), std::vector<QString> { m_pty.slave_path() });
}

} // namespace
