// The files we write: only regular files or new names, links only where they are the user's
// own path to a regular file, no mode changed on a file we did not create, and a replace that
// either renames a whole new file into place or leaves the old one exactly as it was.
#include "common/atomic_file.h"
#include "common/output_file.h"

#include "scratch_mount.h"
#include "test_files.h"

#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace quillark;
using namespace quillark::testing;

namespace {

QByteArray bytes(const QString& path)
{
    return QFile::encodeName(path);
}

// What a test compares before and after: kind, mode, inode, links and content.
struct FileState {
    bool exists = false;
    mode_t mode = 0;
    ino_t inode = 0;
    nlink_t links = 0;
    QByteArray content;
    bool operator==(const FileState&) const = default;
};

FileState state_of(const QString& path)
{
    FileState s;
    struct stat st { };
    if (::lstat(bytes(path).constData(), &st) != 0)
        return s;
    s = { true, st.st_mode, st.st_ino, st.st_nlink, {} };
    if (S_ISREG(st.st_mode))
        s.content = read_file_by_name_bytes(bytes(path));
    return s;
}

std::ostream& operator<<(std::ostream& os, const FileState& s)
{
    return os << (s.exists ? "" : "missing ") << std::oct << s.mode << std::dec << " ino " << s.inode
              << " links " << s.links << " \"" << s.content.toStdString() << '"';
}

class Files : public ::testing::Test {
public:
    QString path(const QString& name) const { return m_dir.filePath(name); }
    QString regular(const QString& name, const QByteArray& content = "old", mode_t mode = 0640)
    {
        write_file(path(name), content);
        ::chmod(bytes(path(name)).constData(), mode);
        return path(name);
    }
    QString symlink(const QString& name, const QString& target)
    {
        EXPECT_EQ(::symlink(bytes(target).constData(), bytes(path(name)).constData()), 0);
        return path(name);
    }
    QString fifo(const QString& name)
    {
        EXPECT_EQ(::mkfifo(bytes(path(name)).constData(), 0600), 0);
        return path(name);
    }
    QString socket(const QString& name)
    {
        sockaddr_un addr {};
        addr.sun_family = AF_UNIX;
        const QByteArray where = bytes(path(name));
        std::memcpy(
            addr.sun_path, where.constData(), std::min<std::size_t>(where.size(), sizeof addr.sun_path - 1));
        m_socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
        EXPECT_EQ(::bind(m_socket, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        return path(name);
    }
    void TearDown() override
    {
        if (m_socket >= 0)
            ::close(m_socket);
    }

    QTemporaryDir m_dir;
    int m_socket = -1;
};

struct Refusal {
    const char* name;
    std::function<QString(Files&)> make; // the path to write, set up in the test's directory
    const char* reason; // what the refusal says
};

// The cases every writer refuses, whether it writes in place or replaces.
std::vector<Refusal> refusals()
{
    return {
        { "device node", [](Files&) { return QStringLiteral("/dev/null"); },
            "a device node, not a regular file" },
        { "FIFO without a reader", [](Files& f) { return f.fifo("fifo"); }, "a FIFO, not a regular file" },
        { "directory", [](Files& f) { return f.m_dir.path(); }, "a directory, not a regular file" },
        { "socket", [](Files& f) { return f.socket("sock"); }, "a socket, not a regular file" },
        { "link to a device", [](Files& f) { return f.symlink("to-null", "/dev/null"); },
            "a symbolic link to a device node, not to a regular file" },
        { "link to a FIFO", [](Files& f) { return f.symlink("to-fifo", f.fifo("fifo")); },
            "a symbolic link to a FIFO, not to a regular file" },
        { "link to nothing", [](Files& f) { return f.symlink("dangling", f.path("absent")); },
            "a symbolic link to a file that does not exist" },
    };
}

} // namespace

TEST_F(Files, OpenRefusesWhatIsNotARegularFileAndChangesNothing)
{
    for (const Refusal& c : refusals()) {
        SCOPED_TRACE(c.name);
        const QString name = c.make(*this);
        const FileState before = state_of(name);
        OutputFileOptions options;
        options.truncate = true;
        options.create_mode = 0600;
        try {
            open_output_file(bytes(name), options);
            ADD_FAILURE() << "opened";
        } catch (const FileWriteError& e) {
            EXPECT_EQ(e.text(), c.reason);
        }
        EXPECT_EQ(state_of(name), before); // /dev/null keeps its mode, as root too
        EXPECT_FALSE(QFileInfo::exists(path("absent")));
        QFile::remove(path("to-fifo"));
        QFile::remove(path("fifo"));
    }
}

TEST_F(Files, OpenCreatesNewNamesAndKeepsTheModeOfFilesItFinds)
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct Case {
        const char* name;
        std::function<QString()> make;
        OutputFileOptions options;
        QString written; // where the bytes land
        QByteArray content; // after "new" was written
        mode_t mode;
        bool created;
    };
    const QString target = regular("target", "old", 0640);
    const Case cases[] = {
        { "new name, secret", [&] { return path("new"); }, { false, false, false, true, 0600 }, path("new"),
            "new", 0600 & ~mask, true },
        { "appended, mode kept", [&] { return regular("log", "old\n", 0644); },
            { true, false, false, true, 0600 }, path("log"), "old\nnew", 0644, false },
        { "emptied after the checks", [&] { return regular("trace", "old", 0604); },
            { false, true, false, true, 0600 }, path("trace"), "new", 0604, false },
        { "the user's link to a regular file", [&] { return symlink("link", target); },
            { true, false, false, true, 0600 }, target, "oldnew", 0640, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = c.make();
        {
            OutputFile f = open_output_file(bytes(name), c.options);
            EXPECT_EQ(f.created(), c.created);
            ASSERT_EQ(::write(f.fd(), "new", 3), 3);
        }
        EXPECT_EQ(read_file(c.written), c.content);
        struct stat st { };
        ASSERT_EQ(::stat(bytes(c.written).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.mode);
    }
    EXPECT_EQ(state_of(path("link")).mode & S_IFMT, mode_t(S_IFLNK)); // the link stays a link

    // A derived name follows no link, not even one to a regular file.
    OutputFileOptions derived;
    derived.follow_link = false;
    symlink("derived", target);
    const FileState before = state_of(target);
    EXPECT_THROW(open_output_file(bytes(path("derived")), derived), FileWriteError);
    EXPECT_EQ(state_of(target), before);
}

TEST_F(Files, ReplaceRefusesWhatARenameCannotReplaceAndLeavesItAsItWas)
{
    std::vector<Refusal> cases = refusals();
    cases.push_back({ "two hard links",
        [](Files& f) {
            const QString a = f.regular("a");
            EXPECT_EQ(::link(bytes(a).constData(), bytes(f.path("b")).constData()), 0);
            return a;
        },
        "it has 2 hard links, and replacing it would part them; it was left as it was" });
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = c.make(*this);
        const FileState before = state_of(name);
        const FileState other = state_of(path("b"));
        try {
            replace_file(name, "new");
            ADD_FAILURE() << "replaced";
        } catch (const FileWriteError& e) {
            EXPECT_EQ(e.text(), c.reason);
        }
        EXPECT_EQ(state_of(name), before);
        EXPECT_EQ(state_of(path("b")), other);
        QFile::remove(path("to-fifo"));
        QFile::remove(path("fifo"));
    }
    // Nothing half-made is left beside them.
    EXPECT_EQ(QDir(m_dir.path()).entryList({ "*.??????" }, QDir::Files | QDir::Hidden), QStringList());
}

TEST_F(Files, ReplaceRenamesAWholeNewFileIntoPlace)
{
    const QString plain = regular("plain", "old", 0640);
    const FileState before = state_of(plain);
    replace_file(plain, "new");
    const FileState after = state_of(plain);
    EXPECT_EQ(after.content, "new");
    EXPECT_EQ(after.mode, before.mode);
    EXPECT_NE(after.inode, before.inode);

    // Through the user's link: the target is replaced, the link stays.
    const QString target = regular("target", "old", 0600);
    const QString link = symlink("link", target);
    replace_file(link, "new");
    EXPECT_EQ(state_of(link).mode & S_IFMT, mode_t(S_IFLNK));
    EXPECT_EQ(state_of(target).content, "new");
    EXPECT_EQ(state_of(target).mode & 07777, 0600u);

    // A secret replaces a link at its name and never writes where it points.
    const QString elsewhere = regular("elsewhere", "not the token");
    const QString token = symlink("token", elsewhere);
    replace_file(token, "secret", FileKind::Private);
    EXPECT_EQ(state_of(token).mode, mode_t(S_IFREG | 0600));
    EXPECT_EQ(state_of(token).content, "secret");
    EXPECT_EQ(state_of(elsewhere).content, "not the token");

    // Written in pieces: nothing at the name until the commit, and nothing after a drop.
    {
        AtomicFile piecewise(plain);
        piecewise.write("half");
        EXPECT_EQ(state_of(plain).content, "new");
    }
    EXPECT_EQ(state_of(plain).content, "new");
    EXPECT_EQ(QDir(m_dir.path()).entryList({ "plain.*" }, QDir::Files | QDir::Hidden), QStringList());
}

TEST(FilesOnASmallDisk, AFullDiskLeavesTheOldFileWhole)
{
    ScratchMount disk;
    if (!disk.mounted())
        GTEST_SKIP() << disk.reason().toStdString();
    const QString name = disk.path("export.txt");
    write_file(name, "the old export");
    disk.fill();
    const FileState before = state_of(name);
    try {
        replace_file(name, QByteArray(64 * 1024, 'x'));
        ADD_FAILURE() << "replaced";
    } catch (const FileWriteError& e) {
        EXPECT_EQ(e.text(), "No space left on device");
    }
    EXPECT_EQ(state_of(name), before);
    EXPECT_EQ(QDir(QFileInfo(name).path()).entryList({ "export.txt.*" }, QDir::Files), QStringList());
}

TEST(FilesOnASmallDisk, AReadOnlyDirectoryLeavesTheFileAsItWas)
{
    // Root writes into a mode 0555 directory; a read-only mount stops it too.
    QTemporaryDir plain;
    ScratchMount disk;
    QString name;
    if (::geteuid() == 0) {
        if (!disk.mounted())
            GTEST_SKIP() << disk.reason().toStdString();
        name = disk.path("notes.txt");
        write_file(name, "old");
        ASSERT_TRUE(disk.make_read_only());
    } else {
        name = plain.filePath("notes.txt");
        write_file(name, "old");
        ASSERT_EQ(::chmod(bytes(plain.path()).constData(), 0555), 0);
    }
    const FileState before = state_of(name);
    try {
        replace_file(name, "new");
        ADD_FAILURE() << "replaced";
    } catch (const FileWriteError& e) {
        EXPECT_TRUE(e.text().startsWith("cannot create its replacement beside it (")) << e.what();
        EXPECT_TRUE(e.text().endsWith("); it was left as it was")) << e.what();
    }
    EXPECT_EQ(state_of(name), before);
    ::chmod(bytes(plain.path()).constData(), 0755);
}
