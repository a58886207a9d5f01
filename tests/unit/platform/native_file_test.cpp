#include "common/platform/native_file.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

using namespace quillark::platform;

namespace {

class NativeFile : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("records.jsonl"));
    }
    void TearDown() override
    {
        for (const int fd : fds)
            close_file(fd);
    }
    int open(OpenFor what)
    {
        const int fd = open_file(path, what, 0600);
        EXPECT_GE(fd, 0) << "errno " << errno;
        fds.push_back(fd);
        return fd;
    }
    QByteArray read_all(int fd)
    {
        QByteArray b(int(file_size(fd)), '\0');
        EXPECT_EQ(read_at(fd, b.data(), b.size(), 0), b.size());
        return b;
    }

    QTemporaryDir dir;
    QString path;
    std::vector<int> fds;
};

TEST_F(NativeFile, TheLockKeepsOutOtherDescriptorsButNotTheirReads)
{
    const int a = open(OpenFor::Appending);
    const int b = open(OpenFor::ReadingAndAppending);
    ASSERT_EQ(write_file(a, "one\n", 4), 4);
    ASSERT_TRUE(lock_file(a));

    errno = 0;
    EXPECT_FALSE(try_lock_file(b));
    EXPECT_EQ(errno, EWOULDBLOCK);
    // Readers are not lockers: the holder's data stays readable through another descriptor.
    EXPECT_EQ(read_all(b), "one\n");

    unlock_file(a);
    EXPECT_TRUE(try_lock_file(b));
    EXPECT_FALSE(try_lock_file(a));
}

TEST_F(NativeFile, TheLockHoldsAgainstAnotherProcess)
{
    const int a = open(OpenFor::Appending);
    ASSERT_TRUE(lock_file(a));
    const QString p = path;
    EXPECT_EXIT(
        {
            const int fd = open_file(p, OpenFor::Reading);
            errno = 0;
            std::_Exit(fd >= 0 && !try_lock_file(fd) && errno == EWOULDBLOCK ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(NativeFile, LockWaitsForTheHolder)
{
    const int a = open(OpenFor::Appending);
    const int b = open(OpenFor::Appending);
    ASSERT_TRUE(lock_file(a));
    std::atomic<bool> released { false };
    std::thread holder([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        released = true;
        unlock_file(a);
    });
    EXPECT_TRUE(lock_file(b));
    EXPECT_TRUE(released.load());
    holder.join();
}

TEST_F(NativeFile, ReadsAtAnOffsetLeaveAppendsAtTheEnd)
{
    const int fd = open(OpenFor::ReadingAndAppending);
    ASSERT_EQ(write_file(fd, "abc\ndef", 7), 7);
    char buf[8] {};
    EXPECT_EQ(read_at(fd, buf, 3, 4), 3);
    EXPECT_EQ(QByteArray(buf, 3), "def");
    EXPECT_EQ(read_at(fd, buf, 8, 7), 0); // at the end
    EXPECT_EQ(read_at(fd, buf, 8, 5), 2); // short read over the end
    ASSERT_EQ(write_file(fd, "\n", 1), 1);
    EXPECT_EQ(read_all(fd), "abc\ndef\n");
}

TEST_F(NativeFile, TruncateAndSizeThenAppendAfterTheCut)
{
    const int fd = open(OpenFor::Appending);
    ASSERT_EQ(write_file(fd, "whole\npart", 10), 10);
    EXPECT_EQ(file_size(fd), 10);
    ASSERT_TRUE(truncate_file(fd, 6));
    EXPECT_TRUE(sync_file(fd));
    EXPECT_EQ(file_size(fd), 6);
    ASSERT_EQ(write_file(fd, "next\n", 5), 5);
    EXPECT_TRUE(sync_file_data(fd));
    const int r = open(OpenFor::Reading);
    EXPECT_EQ(read_all(r), "whole\nnext\n");
}

TEST_F(NativeFile, FailuresSetErrno)
{
    errno = 0;
    EXPECT_EQ(open_file(dir.filePath(QStringLiteral("missing")), OpenFor::Reading), -1);
    EXPECT_EQ(errno, ENOENT);
    const int r = open(OpenFor::Appending);
    close_file(r);
    fds.clear();
    errno = 0;
    EXPECT_FALSE(lock_file(r));
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(file_size(r), -1);
    EXPECT_EQ(read_at(r, nullptr, 0, 0), -1);
}

} // namespace
