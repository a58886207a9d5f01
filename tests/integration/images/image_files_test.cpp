// The programs that program images (updater, quillark-station, ble_update) against the virtual
// module and BLE adapter, given files that are not images or that change while they are
// programmed. A refusal comes at once, names the file, and leaves the device untouched; what a
// device stores is compared byte for byte with what the file held.
#include "child_process.h"
#include "link/merged_image.h"
#include "qt_printers.h"
#include "test_files.h"
#include "test_images.h"
#include "wait.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quillark;
using quillark::testing::bin_path;
using quillark::testing::ChildProcess;
using quillark::testing::merged_part;
using quillark::testing::padded;
using quillark::testing::random_bytes;
using quillark::testing::read_file;
using quillark::testing::start_virtual_device;
using namespace std::chrono_literals;

namespace {

enum class Program { Updater, Station, BleUpdate };

const char* program_name(Program p)
{
    switch (p) {
    case Program::Updater:
        return "updater";
    case Program::Station:
        return "quillark-station";
    case Program::BleUpdate:
        return "ble_update";
    }
    return "";
}

struct Outcome {
    int status = -1;
    QByteArray err;
};

struct ImageFiles : ::testing::Test {
    QTemporaryDir dir;
    ChildProcess module;
    ChildProcess adapter;
    QString module_pty;
    QString adapter_pty;

    QString path(const QString& name) const { return dir.filePath(name); }
    QString registry() const { return dir.filePath("ports"); }
    QString write(const QString& name, const QByteArray& bytes)
    {
        quillark::testing::write_file(path(name), bytes);
        return path(name);
    }

    void start_module(const QStringList& extra = {})
    {
        QDir().mkpath(path("module"));
        module_pty = start_virtual_device(module,
            QStringList { "module", "--out-dir", path("module"), "--trace", path("module.jsonl") } + extra,
            registry());
        ASSERT_FALSE(module_pty.isEmpty()) << module.all_stderr().toStdString();
    }
    void start_adapter()
    {
        adapter_pty = start_virtual_device(adapter, { "ble", "--output-dir", path("adapter") }, registry());
        ASSERT_FALSE(adapter_pty.isEmpty()) << adapter.all_stderr().toStdString();
    }
    // Image commands the module has received so far.
    int module_commands()
    {
        int n = 0;
        for (const QByteArray& line : read_file(path("module.jsonl")).split('\n')) {
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            if (o.value("event").toString() == "command" && o.value("command").toString() != "U")
                ++n;
        }
        return n;
    }
    QStringList args(Program p, const QString& image) const
    {
        switch (p) {
        case Program::Updater:
            return { "-p", module_pty, "-f", image };
        case Program::Station:
            return { "--log", path("station.jsonl"), "-p", module_pty, "-f", image };
        case Program::BleUpdate:
            return { "-p", adapter_pty, image };
        }
        return {};
    }
    void start(ChildProcess& c, Program p, const QString& image)
    {
        c.environment().insert("QUILLARK_VIRTUAL_PORTS_DIR", registry());
        c.start(bin_path(program_name(p)), args(p, image));
    }
    Outcome finish(ChildProcess& c, std::chrono::milliseconds limit)
    {
        Outcome r;
        if (!c.wait(limit)) {
            ADD_FAILURE() << "did not end within " << limit.count() << " ms";
            c.kill();
            c.wait(5s);
            return r;
        }
        r.status = c.exit_code();
        r.err = c.all_stderr();
        return r;
    }
    Outcome run(Program p, const QString& image, std::chrono::milliseconds limit = 30s)
    {
        ChildProcess c;
        start(c, p, image);
        return finish(c, limit);
    }
};

} // namespace

// Each program refuses what cannot be an image before it touches a device, with one line and
// its failure status (the station's is 2, its status for image files it cannot use), and never
// waits on a FIFO; a symbolic link to an image is followed.
TEST_F(ImageFiles, WhatIsNotAnImageIsRefusedAtOnceAndALinkToOneWorks)
{
    start_module();
    start_adapter();

    const QString fifo = path("fifo.bin");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString folder = path("folder.bin");
    ASSERT_TRUE(QDir().mkdir(folder));
    const QByteArray sys = random_bytes(700, 1);
    const QString empty_part
        = write("empty_part.bin", merged_part(FILE_TYPE_SYS_IMG, sys) + merged_part(2, {}));
    const QString repeated
        = write("repeated.bin", merged_part(FILE_TYPE_SYS_IMG, sys) + merged_part(FILE_TYPE_SYS_IMG, "x"));

    struct Case {
        QString file;
        QString refusal; // empty: programmed
        bool merged_rule = false; // a rule of merged files, which the BLE adapter does not have
    };
    const std::vector<Case> cases {
        { fifo, fifo + " is a FIFO, not a regular file" },
        { "/dev/null", "/dev/null is a device, not a regular file" },
        { folder, folder + " is a directory, not a regular file" },
        { write("empty.bin", {}), path("empty.bin") + " is empty: there is nothing to program" },
        { empty_part, empty_part + ": its user application part is empty", true },
        { repeated, repeated + " has two system image parts", true },
    };
    for (const Program p : { Program::Updater, Program::Station, Program::BleUpdate }) {
        for (const Case& c : cases) {
            if (c.merged_rule && p == Program::BleUpdate)
                continue;
            SCOPED_TRACE(std::string(program_name(p)) + " " + c.file.toStdString());
            const int commands_before = module_commands();
            const Outcome r = run(p, c.file, 10s);
            const QByteArray line = c.refusal.toUtf8() + '\n';
            switch (p) {
            case Program::Updater:
                EXPECT_EQ(r.status, 1);
                EXPECT_EQ(r.err, '\n' + line);
                break;
            case Program::Station:
                EXPECT_EQ(r.status, 2);
                EXPECT_EQ(r.err, '\n' + line);
                break;
            case Program::BleUpdate:
                EXPECT_EQ(r.status, 1);
                EXPECT_EQ(r.err, line);
                break;
            }
            EXPECT_EQ(module_commands(), commands_before);
        }
    }
    EXPECT_FALSE(QFile::exists(path("adapter/ble-image.bin")));

    const QByteArray image = random_bytes(3000, 2);
    const QString link = path("link.bin");
    ASSERT_TRUE(QFile::link(write("image.bin", image), link));
    for (const Program p : { Program::Updater, Program::Station, Program::BleUpdate }) {
        SCOPED_TRACE(program_name(p));
        QFile::remove(path("module/a4000.bin"));
        const Outcome r = run(p, link);
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        if (p == Program::BleUpdate) {
            EXPECT_TRUE(read_file(path("adapter/ble-image.bin")) == image);
        } else {
            EXPECT_TRUE(read_file(path("module/a4000.bin")) == padded(image));
        }
    }
}

// An image cut short while it is being programmed: the module still gets the bytes the file
// held when programming started, and the update ends as done. (Read as it went, the transfer
// stopped at the new end of the file and reported success for neither version.)
TEST_F(ImageFiles, ImageCutShortDuringProgrammingStillGoesWhole)
{
    // Paced like a real line, 16 KiB take more than a second to send.
    start_module({ "--baud", "115200", "--pace-input" });
    const QByteArray image = random_bytes(16 * 1024, 3);
    for (const Program p : { Program::Updater, Program::Station }) {
        SCOPED_TRACE(program_name(p));
        QFile::remove(path("module/a4000.bin"));
        const QString file = write("cut.bin", image);
        ChildProcess c;
        start(c, p, file);
        // The updater announces the image before its transfer, the station its state change.
        const QByteArray marker = p == Program::Updater ? "\nProgramming " : "programming";
        QByteArray seen;
        (void)quillark::testing::wait_for(
            [&] {
                c.process().waitForReadyRead(20);
                seen += c.process().readAllStandardOutput();
                return seen.contains(marker) || c.process().state() != QProcess::Running;
            },
            std::chrono::milliseconds(20000), std::chrono::milliseconds(0));
        ASSERT_TRUE(seen.contains(marker)) << seen.toStdString();
        ASSERT_TRUE(QFile::resize(file, 1000));
        const Outcome r = finish(c, 30s);
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        EXPECT_TRUE(read_file(path("module/a4000.bin")) == padded(image)) << "the module holds other bytes";
        if (p == Program::Updater) {
            EXPECT_TRUE((seen + c.all_stdout()).contains("\nUpdate done!\n"));
        }
    }
}

// File names are bytes: the station programs an image whose name is not UTF-8, as the updater
// does. The name goes through a shell, since the test's process launcher would re-encode it.
TEST_F(ImageFiles, StationProgramsAnImageWhoseNameIsNotUtf8)
{
    start_module();
    const QByteArray image = random_bytes(900, 4);
    const QByteArray name = QFile::encodeName(dir.path()) + "/app\xff.bin";
    {
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, image.constData(), std::size_t(image.size())), image.size());
        ::close(fd);
    }
    ChildProcess c;
    c.environment().insert("QUILLARK_VIRTUAL_PORTS_DIR", registry());
    c.start("/bin/sh",
        { "-c", R"sh(cd "$1" && exec "$0" --log station.jsonl -p "$2" -u "$(printf 'app\377.bin')")sh",
            bin_path("quillark-station"), dir.path(), module_pty });
    const Outcome r = finish(c, 30s);
    ::unlink(name.constData()); // a name the temporary directory cannot remove on its own
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(read_file(path("module/s.bin")) == padded(image));
}
