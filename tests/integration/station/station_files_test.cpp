// The station's --log and --csv against files a user may name by mistake: the start is refused
// with a text, exit status 1, before any module is touched, and the file keeps every byte and
// its mode. A symbolic link that is the user's own path to a log of ours is written through.
#include "child_process.h"
#include "station/result_log.h"
#include "test_files.h"
#include "test_images.h"

#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quillark::testing;
using namespace std::chrono_literals;

namespace {

struct State {
    bool exists = false;
    mode_t mode = 0;
    QByteArray content;
    bool operator==(const State&) const = default;
};

State state_of(const QString& path)
{
    struct stat st { };
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return { true, st.st_mode, S_ISREG(st.st_mode) ? read_file(path) : QByteArray() };
}

struct StationFiles : ::testing::Test {
    QTemporaryDir dir;
    QString path(const QString& name) const { return dir.filePath(name); }
    QString link(const QString& name, const QString& target)
    {
        EXPECT_TRUE(QFile::link(target, path(name)));
        return path(name);
    }
    QString file(const QString& name, const QByteArray& content)
    {
        write_file(path(name), content);
        return path(name);
    }
    struct Run {
        int exit_code = -1;
        QByteArray err;
    };
    Run run_station(const QStringList& args)
    {
        ChildProcess station;
        station.environment().insert("QUILLARK_VIRTUAL_PORTS_DIR", path("ports"));
        station.start(bin_path("quillark-station"), args);
        Run r;
        if (!station.wait(60s)) {
            ADD_FAILURE() << "the station did not end";
            station.kill();
            station.wait(5s);
            return r;
        }
        r.exit_code = station.exit_code();
        r.err = station.all_stderr();
        return r;
    }
};

} // namespace

TEST_F(StationFiles, LogsThatAreNotOursAreRefusedUntouched)
{
    const QString image = file("sys.bin", random_bytes(300, 1));
    const QByteArray record = quillark::station::to_json_line({}) + '\n';
    struct Case {
        const char* name;
        std::function<QString()> make;
        bool csv; // given as --csv (the log is then a new file)
        QByteArray text; // what stderr starts with, after the file's path
    };
    const Case cases[] = {
        { "device node", [] { return QStringLiteral("/dev/null"); }, false,
            ": a device node, not a regular file" },
        { "FIFO",
            [&] {
                ::mkfifo(QFile::encodeName(path("fifo")).constData(), 0600);
                return path("fifo");
            },
            false, ": a FIFO, not a regular file" },
        { "directory", [&] { return dir.path(); }, false, ": a directory, not a regular file" },
        { "link to a device", [&] { return link("null.jsonl", "/dev/null"); }, false,
            ": a symbolic link to a device node, not to a regular file" },
        { "a megabyte without a line end", [&] { return file("notes.jsonl", QByteArray(1'000'000, 'n')); },
            false,
            ": it ends in an incomplete line (1000000 bytes) that is not one of its lines; it was left as it "
            "was" },
        { "notes ending without a line end", [&] { return file("notes.txt", "shopping\nmilk"); }, false,
            ": it is not a result log (its first line is not a record); it was left as it was" },
        { "records, then notes", [&] { return file("hand.jsonl", record + "a note by hand"); }, false,
            ": it ends in an incomplete line (14 bytes) that is not one of its lines; it was left as it "
            "was" },
        { "CSV: notes", [&] { return file("notes.csv", "notes\nlast line"); }, true,
            ": it is not a result CSV file (its first line is not the CSV header); it was left as it was" },
        { "CSV: device node", [] { return QStringLiteral("/dev/null"); }, true,
            ": a device node, not a regular file" },
        { "CSV: link to a FIFO",
            [&] {
                ::mkfifo(QFile::encodeName(path("csv-fifo")).constData(), 0600);
                return link("fifo.csv", path("csv-fifo"));
            },
            true, ": a symbolic link to a FIFO, not to a regular file" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = c.make();
        const State before = state_of(name);
        const QString log = c.csv ? path(QStringLiteral("new-%1.jsonl").arg(c.name)) : name;
        QStringList args { "-p", path("no-such-port"), "-f", image, "--log", log };
        if (c.csv)
            args << "--csv" << name;
        const Run r = run_station(args);
        EXPECT_EQ(r.exit_code, 1);
        const QString what = c.csv ? "result CSV file" : "result log";
        EXPECT_EQ(r.err, "Cannot open the " + what.toUtf8() + " " + QFile::encodeName(name) + c.text + "\n");
        EXPECT_EQ(state_of(name), before);
    }
}

// The user's own link to a log of ours: the record lands in the link's target, the link
// stays, and the target keeps its mode.
TEST_F(StationFiles, TheUsersLinkToALogOfOursIsWrittenThrough)
{
    ChildProcess sim;
    const QString pty = start_virtual_device(
        sim, { "module", "--id", "00000011a1", "--out-dir", path("out") }, path("ports"));
    ASSERT_FALSE(pty.isEmpty()) << sim.all_stderr().toStdString();
    const QByteArray earlier = "{\"module_id\":\"00000011a0\",\"outcome\":\"ok\"}\n";
    const QString target = file("real.jsonl", earlier);
    ::chmod(QFile::encodeName(target).constData(), 0640);
    const QString log = link("log.jsonl", target);
    const Run r = run_station({ "-p", pty, "-f", file("sys.bin", random_bytes(300, 2)), "--log", log });
    EXPECT_EQ(r.exit_code, 0) << r.err.toStdString();
    EXPECT_EQ(state_of(log).mode & S_IFMT, mode_t(S_IFLNK));
    EXPECT_EQ(state_of(target).mode, mode_t(S_IFREG | 0640));
    const QList<QByteArray> lines = read_file(target).split('\n');
    ASSERT_EQ(lines.size(), 3) << read_file(target).toStdString(); // earlier, new, the empty rest
    EXPECT_EQ(lines[0] + '\n', earlier);
    EXPECT_TRUE(lines[1].contains("\"module_id\":\"00000011a1\"")) << lines[1].toStdString();
}
