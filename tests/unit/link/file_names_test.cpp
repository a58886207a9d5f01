// File names as bytes: every byte survives the trip through text, and files are found by them.
#include "common/file_names.h"

#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace quillark;

TEST(FileNames, EveryByteSurvivesTheTripThroughText)
{
    // Two rows sit on either side of the upper limit: F4 8F BF BF is U+10FFFF, the last code
    // point, and F4 90 80 80 would be the one after it, so it is not valid UTF-8.
    const struct {
        const char* name;
        QByteArray bytes;
        bool ordinary; // valid UTF-8: plain text
    } cases[] = {
        { "ASCII", "dir/image.bin", true },
        { "two, three and four byte forms", "\xc3\xa9-\xe2\x82\xac-\xf0\x9f\x98\x80", true },
        { "highest code point", "\xf4\x8f\xbf\xbf", true },
        { "Latin-1 byte", "in\xff.bin", false },
        { "lone continuation", "a\x80z", false },
        { "overlong NUL", "\xc0\x80", false },
        { "overlong slash", "\xe0\x80\xaf", false },
        { "encoded surrogate", "\xed\xa0\x80", false },
        { "encoded escape itself", "\xed\xb3\xbf", false },
        { "beyond Unicode", "\xf4\x90\x80\x80", false },
        { "cut short at the end", "x\xe2\x82", false },
        { "cut short before ASCII", "\xe2\x82x", false },
    };
    for (const auto& c : cases) {
        const QString text = file_name_from_bytes(c.bytes);
        EXPECT_EQ(file_name_to_bytes(text), c.bytes) << c.name;
        // QString::fromUtf8 puts replacement characters where it cannot decode, which loses the
        // bytes. An invalid name must therefore differ from its result, while a valid one must
        // equal it.
        EXPECT_EQ(text == QString::fromUtf8(c.bytes), c.ordinary) << c.name;
    }
}

TEST(FileNames, FilesAndDirectoriesAreMadeAndFoundByTheirBytes)
{
    QTemporaryDir tmp;
    const QByteArray root = QFile::encodeName(tmp.path());
    // The bytes FF and FE never occur in UTF-8, so neither directory level has a name that plain
    // text could carry.
    const QString dir = file_name_from_bytes(root + "/out\xff/deeper\xfe");
    ASSERT_TRUE(make_directory_path(dir));
    ASSERT_TRUE(make_directory_path(dir)); // already there
    const QString file = dir + QStringLiteral("/image.bin");
    // An empty string is the result for success.
    EXPECT_EQ(save_file_by_name(file, "first"), QString());
    EXPECT_EQ(save_file_by_name(file, "second"), QString()); // replaced whole

    // Looks for the file with a plain system call on the raw bytes, so that a mistake shared by
    // saving and opening cannot hide.
    const QByteArray raw = root + "/out\xff/deeper\xfe/image.bin";
    ASSERT_EQ(::access(raw.constData(), R_OK), 0);
    QFile in;
    ASSERT_TRUE(open_file_by_name(in, file, QIODevice::ReadOnly));
    EXPECT_EQ(in.readAll(), "second");
    EXPECT_EQ(in.size(), 6);

    QFile missing;
    EXPECT_FALSE(open_file_by_name(missing, dir + QStringLiteral("/none"), QIODevice::ReadOnly));
    // No file appeared under the name Qt would have made of the bytes.
    EXPECT_NE(::access((root + "/out\xef\xbf\xbd").constData(), F_OK), 0);

    ::unlink(raw.constData());
    ::rmdir((root + "/out\xff/deeper\xfe").constData());
    ::rmdir((root + "/out\xff").constData());
}
