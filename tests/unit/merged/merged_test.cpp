/*
 * Checks how a merged image file is recognised, split into parts and programmed. Test files are
 * put together from merged_part() blocks, each a 16-byte header and a payload, and written to a
 * temporary directory. is_merged_binary() judges the whole file; append_merged_files() then adds
 * one entry per part to a programming list, and each entry owns a stream on its own part file. The
 * last test sends such entries to a fake receiver and follows the part files until the list is
 * cleared.
 */
#include "fake_receiver.h"
#include "link/merged_image.h"
#include "link/tarvexa_module_update.h"
#include "qt_printers.h"
#include "test_images.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

using quillark::testing::merged_part;
using namespace quillark;
using quillark::testing::FakeReceiver;
using quillark::testing::frames_data;
using quillark::testing::PtyPair;
using quillark::testing::reference_crc;
using namespace std::chrono_literals;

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
    // Part 2 comes before the system image here, so entries sorted by type instead of file
    // position would fail the checks.
    const QString path = write("fw.bin",
        merged_part(FILE_TYPE_SYS_IMG_2, b) + merged_part(FILE_TYPE_SYS_IMG, a) + merged_part(3, {}));
    ASSERT_TRUE(is_merged_binary(path));
    // The list already has an entry, which must stay in front: parts are appended, not put in its
    // place.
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
    // An empty part still gets its entry, with a stream that yields nothing.
    EXPECT_EQ(contents(*list[3].stream), QByteArray());
    // Starts at 1 because entry 0 was made by the test and is no part. Each part must lie in a
    // file of its own, closed to group and others, and not be a view into the source file.
    for (size_t i = 1; i < list.size(); ++i) {
        auto* f = qobject_cast<QFile*>(list[i].stream.get());
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(
            f->permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
            QFile::Permissions {});
        EXPECT_NE(f->fileName(), path);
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

// The part files stay until programming has ended, and go with the entry list, whether
// programming succeeded or failed.
TEST_F(MergedFixture, PartFilesAreRemovedAfterSuccessAndAfterFailure)
{
    const QByteArray a = payload(200, 1);
    const QByteArray b = payload(129, 2);
    // Written once and split again in each pass, so the source file has to survive the clearing of
    // the list.
    const QString path
        = write("fw.bin", merged_part(FILE_TYPE_SYS_IMG, a) + merged_part(FILE_TYPE_SYS_IMG_2, b));

    for (const bool succeed : { true, false }) {
        SCOPED_TRACE(succeed);
        PtyPair pty;
        LinkOptions o;
        o.enumerator = std::make_shared<FixedPortEnumerator>(std::vector<PortInfo> {});
        // Short times keep the failing pass quick, as it goes through three attempts.
        o.timing = LinkTiming { 500ms, 10ms, 1ms, 1ms, 10ms };
        auto quiet = [](const QString&, const std::optional<QString>&) {};
        TarvexaModuleUpdate link(
            quiet, quiet, [](quint64) {}, quiet, o);
        link.open_serial_port(pty.slave_path(), 115200);

        ProgrammingList list;
        link.append_merged_files(path, list);
        ASSERT_EQ(list.size(), 2u);
        QStringList files;
        // The names are noted now because the streams that know them are gone once the list is
        // cleared.
        for (const auto& e : list)
            files << qobject_cast<QFile*>(e.stream.get())->fileName();

        const QByteArray READY = "Ready\r\nC\r\n\r\n\r\n";
        // GoogleTest's FAIL is a macro that takes parentheses, so the bare name is free for a
        // variable.
        const QByteArray FAIL = "Fail\r\n\r\n\r\n\r\n";
        FakeReceiver first(pty, "a4000", { { READY } });
        // The receiver must be running before update_image(), which waits for its answers.
        // finish() returns the problems it met, and each becomes a test failure.
        first.start();
        link.update_image(list[0]);
        for (const auto& f : first.finish())
            ADD_FAILURE() << f;
        std::vector<std::string> problems;
        // The last frame may be filled up behind the payload, so only the first 200 bytes are
        // compared.
        EXPECT_EQ(frames_data(first.frames[0], problems).left(a.size()), a);
        EXPECT_TRUE(QFile::exists(files[0])); // closed, not yet removed

        // In the failing pass the receiver answers three attempts with "Fail", after which
        // update_image() gives up and throws.
        FakeReceiver second(pty, "S",
            succeed
                ? std::vector<FakeReceiver::Attempt> { { READY } }
                : std::vector<FakeReceiver::Attempt> { { FAIL, false }, { FAIL, false }, { FAIL, false } });
        second.start();
        if (succeed) {
            link.update_image(list[1]);
            EXPECT_EQ(frames_data(second.frames[0], problems).left(b.size()), b);
        } else {
            EXPECT_THROW(link.update_image(list[1]), LinkError);
        }
        for (const auto& f : second.finish())
            ADD_FAILURE() << f;
        EXPECT_TRUE(problems.empty());
        // The part file outlives a failed update as well; only clearing the list removes it.
        EXPECT_TRUE(QFile::exists(files[1]));

        list.clear(); // programming has ended
        EXPECT_FALSE(QFile::exists(files[0]));
        EXPECT_FALSE(QFile::exists(files[1]));
    }
}
