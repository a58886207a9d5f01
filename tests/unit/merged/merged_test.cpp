#include "common/file_names.h"
#include "link/image_file.h"
#include "link/merged_image.h"
#include "link/tarvexa_module_update.h"
#include "link/update_list.h"
#include "qt_printers.h"
#include "test_images.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using quillark::testing::merged_part;
using namespace quillark;
using quillark::testing::reference_crc;

namespace {

// Repeatable test data: seed 1 gives 1, 8, 15 and so on, wrapping within a byte. The array starts
// uninitialized, which is fine because the loop sets all n bytes.
QByteArray payload(int n, char seed)
{
    QByteArray b(n, Qt::Uninitialized);
    for (int i = 0; i < n; ++i)
        b[i] = char(seed + i * 7);
    return b;
}

struct MergedFixture : ::testing::Test {
    QTemporaryDir dir;
    // Opening with WriteOnly empties an existing file, so a name can be used again for the next
    // case. The file is closed on return, so the bytes are on disk when the caller uses the path.
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    static QByteArray contents(QIODevice& d)
    {
        // Rewinds first, so the result does not depend on where the stream was left.
        d.seek(0);
        return d.readAll();
    }
};

} // namespace

TEST_F(MergedFixture, RecognisesOnlyWholeSequencesOfValidParts)
{
    const QByteArray sys = merged_part(FILE_TYPE_SYS_IMG, payload(300, 1));
    QByteArray wrongPayload = sys;
    // Byte 100 lies behind the 16-byte header, so the header stays intact and only the checksum
    // can give the change away.
    wrongPayload[100] = char(wrongPayload[100] ^ 0x01);
    QByteArray crcOverChecksum = sys; // a checksum computed with its own bytes in place
    {
        QByteArray h = crcOverChecksum.left(16);
        // The checksum sits in the last two header bytes, little-endian. A filler is put there
        // while the CRC runs over header and payload, and the result then replaces it; a reader
        // that leaves these bytes out of the CRC must get another value.
        qToLittleEndian<quint16>(0x1234, h.data() + 14);
        const quint16 crc = reference_crc(h + crcOverChecksum.mid(16));
        qToLittleEndian<quint16>(crc, crcOverChecksum.data() + 14);
    }
    QByteArray truncated = merged_part(FILE_TYPE_USER_APP, payload(100, 2));
    // The header still announces 100 payload bytes, but only 99 follow.
    truncated.chop(1);
    struct Case {
        const char* name;
        QByteArray bytes;
        bool merged;
    };
    // Types 0, 5 and 7 are refused, also behind a valid part. An empty part is accepted next to
    // others, but a file that is nothing more than one empty part is not.
    const std::vector<Case> cases {
        { "empty", {}, false },
        { "header only, length 0", merged_part(FILE_TYPE_SYS_IMG, {}), false },
        { "one byte payload", merged_part(FILE_TYPE_SYS_IMG, "x"), true },
        { "network information", merged_part(FILE_TYPE_NETWORK_INFO, payload(50, 3)), true },
        { "system image and part 2", sys + merged_part(FILE_TYPE_SYS_IMG_2, payload(20, 4)), true },
        { "all four types", sys + merged_part(2, "a") + merged_part(3, "bb") + merged_part(4, "ccc"), true },
        { "empty part in the middle", sys + merged_part(2, {}) + merged_part(3, "z"), true },
        { "version and reserved bytes ignored", merged_part(FILE_TYPE_USER_APP, "abc", 7, char(0x5A)), true },
        { "type 0", merged_part(0, payload(20, 5)), false },
        { "type 5", merged_part(5, payload(20, 5)), false },
        { "second header of type 7", sys + merged_part(7, payload(20, 6)), false },
        { "a payload byte changed", wrongPayload, false },
        { "checksum bytes counted in the CRC", crcOverChecksum, false },
        { "payload runs past the end", truncated, false },
        { "ordinary image", payload(4096, 9), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_merged_binary(write("case.bin", c.bytes)), c.merged);
    }
}

// Whatever follows a valid part must be a whole header: 1 to 15 stray bytes are not merged,
// even when they are the start of a valid header.
TEST_F(MergedFixture, TailTooShortForAHeaderIsNotMerged)
{
    const QByteArray first = merged_part(FILE_TYPE_SYS_IMG, payload(64, 1));
    // An empty payload makes this a bare header of 16 bytes, so left(k) cuts it short for every k
    // up to 15.
    const QByteArray second = merged_part(FILE_TYPE_SYS_IMG_2, {});
    for (int k = 1; k < 16; ++k) {
        SCOPED_TRACE(k);
        EXPECT_FALSE(is_merged_binary(write("tail.bin", first + second.left(k))));
    }
    // Sixteen bytes and less are never merged, whatever they hold.
    for (int k = 0; k <= 16; ++k)
        EXPECT_FALSE(is_merged_binary(write("short.bin", second.left(k)))) << k;
}

TEST_F(MergedFixture, SplitYieldsOneEntryPerPartInFileOrder)
{
    const QByteArray a = payload(300, 1);
    const QByteArray b = payload(5, 2);
    const QByteArray c = payload(1, 3);
    const QString path = write("fw.bin",
        merged_part(FILE_TYPE_SYS_IMG_2, b) + merged_part(FILE_TYPE_SYS_IMG, a) + merged_part(3, c));
    ASSERT_TRUE(is_merged_binary(path));
    ProgrammingList list { { "s", "app.bin" } };
    TarvexaModuleUpdate::append_merged_files(path, list);
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].command, "s");
    EXPECT_EQ(list[1].command, "S");
    EXPECT_EQ(list[1].name, path + "(system image part 2)");
    EXPECT_EQ(list[2].command, "a4000");
    EXPECT_EQ(list[2].name, path + "(system image)");
    EXPECT_EQ(list[3].command, "o");
    EXPECT_EQ(list[3].name, path + "(network information)");
    EXPECT_EQ(contents(*list[1].stream), b);
    EXPECT_EQ(contents(*list[2].stream), a);
    // Each part is a copy taken at the split: the file may change afterwards.
    write("fw.bin", payload(40, 7));
    EXPECT_EQ(contents(*list[1].stream), b);
    EXPECT_EQ(contents(*list[2].stream), a);
    EXPECT_EQ(contents(*list[3].stream), c);
}

// A part without payload would replace the module's image with nothing; a second part of one
// type would program one image only to replace it. Either refuses the whole file, before any
// entry is added.
TEST_F(MergedFixture, SplitRefusesEmptyAndRepeatedParts)
{
    const QByteArray sys = merged_part(FILE_TYPE_SYS_IMG, payload(200, 1));
    struct Case {
        const char* name;
        QByteArray bytes;
        ImageFileError::Kind kind;
        QString text; // after the file name
    };
    const std::vector<Case> cases {
        { "empty part in the middle", sys + merged_part(2, {}) + merged_part(3, "z"),
            ImageFileError::Kind::EmptyPart, ": its user application part is empty" },
        { "empty last part", sys + merged_part(4, {}), ImageFileError::Kind::EmptyPart,
            ": its system image part 2 part is empty" },
        { "two system images", sys + merged_part(3, "n") + merged_part(1, "x"),
            ImageFileError::Kind::RepeatedPart, " has two system image parts" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = write("bad.bin", c.bytes);
        ASSERT_TRUE(is_merged_binary(path));
        ProgrammingList list { { "s", "app.bin" } };
        try {
            append_merged_files(path, list);
            ADD_FAILURE() << "not refused";
        } catch (const ImageFileError& e) {
            EXPECT_EQ(e.kind(), c.kind);
            EXPECT_EQ(e.text(), path + c.text);
        }
        EXPECT_EQ(list.size(), 1u);
    }
}

TEST_F(MergedFixture, UnreadableFileIsReported)
{
    const QString missing = dir.filePath("missing.bin");
    // The plus sign turns each lambda into a plain function pointer; two lambdas have different
    // types and could not share one initializer list.
    for (auto op : { +[](const QString& f) { is_merged_binary(f); },
             +[](const QString& f) {
                 ProgrammingList l;
                 append_merged_files(f, l);
             } }) {
        try {
            op(missing);
            ADD_FAILURE() << "no exception";
        } catch (const LinkError& e) {
            EXPECT_EQ(e.text(), "Can't open " + missing);
        }
    }
}

// What is not a regular file is refused by what it is, at once: a FIFO without a writer would
// block an open for reading, a device would be opened. Each text names the file.
TEST_F(MergedFixture, ImageFilesAreRegularNonEmptyFilesOnly)
{
    const QString fifo = dir.filePath("fifo.bin");
    ASSERT_EQ(::mkfifo(fifo.toUtf8().constData(), 0600), 0);
    const QString sub = dir.filePath("sub");
    ASSERT_TRUE(QDir().mkdir(sub));
    const QString to_fifo = dir.filePath("to_fifo.bin");
    ASSERT_TRUE(QFile::link(fifo, to_fifo));
    const QString empty = write("empty.bin", {});
    const QString huge = write("huge.bin", {});
    ASSERT_TRUE(QFile::resize(huge, MAX_IMAGE_BYTES + 1)); // sparse: nothing is written
    const QString missing = dir.filePath("missing.bin");

    using Kind = ImageFileError::Kind;
    struct Case {
        QString path;
        Kind kind;
        QString text;
    };
    const std::vector<Case> cases {
        { fifo, Kind::NotRegular, fifo + " is a FIFO, not a regular file" },
        { to_fifo, Kind::NotRegular, to_fifo + " is a FIFO, not a regular file" },
        { "/dev/null", Kind::NotRegular, "/dev/null is a device, not a regular file" },
        { sub, Kind::NotRegular, sub + " is a directory, not a regular file" },
        { empty, Kind::Empty, empty + " is empty: there is nothing to program" },
        { huge, Kind::TooLarge, huge + " is larger than 64 MiB: not an image" },
        { missing, Kind::CannotOpen, "Can't open " + missing },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        try {
            read_image_file(c.path);
            ADD_FAILURE() << "not refused";
        } catch (const ImageFileError& e) {
            EXPECT_EQ(e.kind(), c.kind);
            EXPECT_EQ(e.text(), c.text);
        }
    }
    // The system's reason goes with a file that cannot be opened.
    try {
        read_image_file(missing);
    } catch (const ImageFileError& e) {
        EXPECT_EQ(e.reason(), "No such file or directory");
    }
    // Looking at a file for merged parts accepts an empty one (it is simply not merged).
    EXPECT_EQ(read_regular_file(empty), QByteArray());
}

TEST_F(MergedFixture, ImageFilesAreReadWholeThroughLinksAndByteNames)
{
    const QByteArray bytes = payload(70000, 5);
    const QString plain = write("plain.bin", bytes);
    const QString link = dir.filePath("link.bin");
    ASSERT_TRUE(QFile::link(plain, link));
    // A name that is not UTF-8 (byte 0xFF), as a command line gives it.
    const QByteArray raw = QFile::encodeName(dir.path()) + "/\xFFimage.bin";
    {
        const int fd = ::open(raw.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
        ::close(fd);
    }
    for (const QString& name : { plain, link, file_name_from_bytes(raw) })
        EXPECT_TRUE(read_image_file(name) == bytes) << name.toStdString();
}

// The list holds what the files held when it was built: a file cut short or rewritten during
// programming changes nothing that is sent.
TEST_F(MergedFixture, UpdateListIsASnapshotOfTheFiles)
{
    const QByteArray sys = payload(3000, 1);
    const QByteArray app = payload(500, 2);
    const QString fs = write("sys.bin", sys);
    const QString fm = write("fw.bin", merged_part(FILE_TYPE_USER_APP, app));
    ImageFileOptions files;
    files.system_image = fs;
    files.merged = fm;
    const ProgrammingList list = build_update_list(files);
    ASSERT_EQ(list.size(), 2u);
    write("sys.bin", sys.left(100));
    write("fw.bin", {});
    EXPECT_EQ(list[0].command, "a4000");
    EXPECT_TRUE(contents(*list[0].stream) == sys);
    EXPECT_EQ(list[1].command, "s");
    EXPECT_TRUE(contents(*list[1].stream) == app);

    // A refused file is reported as the programs print it, and nothing else is read.
    files.merged
        = write("bad.bin", merged_part(FILE_TYPE_USER_APP, app) + merged_part(FILE_TYPE_USER_APP, "x"));
    try {
        build_update_list(files);
        ADD_FAILURE() << "not refused";
    } catch (const UpdateListError& e) {
        EXPECT_EQ(e.text(), "\n" + files.merged + " has two user application parts\n");
    }
}
