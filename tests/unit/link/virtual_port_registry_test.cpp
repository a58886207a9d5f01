// The virtual port registry's private fallback directory in a shared temporary directory.
#include "link/virtual_port_registry.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <stdexcept>
#include <sys/stat.h>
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

TEST(VirtualPortRegistryList, EntriesNoLivePortCanStandBehindAreSkipped)
{
    QTemporaryDir dir;
    const VirtualPortRegistry registry(dir.path());
    // The owner is inserted as raw digits, so numbers too large for a process ID can be written.
    // ASSERT_TRUE in here leaves only the lambda, not the test.
    const auto write_entry = [&](const char* name, const QByteArray& owner) {
        QFile entry(dir.path() + "/" + name);
        ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
        entry.write(R"({"device":"/dev/null","vid":1027,"pid":24577,"owner_pid":)" + owner + "}");
    };
    // The test's own process is certainly alive, so this is the entry that must be listed.
    write_entry("a.json", QByteArray::number(qint64(::getpid())));
    write_entry("b.json", "4294967295"); // -1 once narrowed to pid_t
    // The largest 64-bit signed value; its low 32 bits are all ones too, which again makes -1.
    write_entry("c.json", "9223372036854775807");
    QFile dir_entry(dir.path() + "/d.json"); // a directory is no port
    ASSERT_TRUE(dir_entry.open(QIODevice::WriteOnly));
    // Without an owner_pid, so the device path is the only thing that can rule this entry out.
    dir_entry.write(R"({"device":"/dev/","vid":1027,"pid":24577})");
    dir_entry.close();
    const auto listed = registry.list();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].device, QStringLiteral("/dev/null"));
}
