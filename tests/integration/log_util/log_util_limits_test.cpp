// log_util fed more than a device log can be: a virtual module whose dump never ends, and input
// files that are no saved log (a device, a FIFO, a directory, a file past the limit). Each ends
// at once with a clear error, in bounded memory, and leaves the output file as it was.
#include "child_memory.h"
#include "child_process.h"
#include "link/tarvexa_module_update.h"
#include "test_files.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace std::chrono_literals;
using namespace quillark::testing;

namespace {

// Far above what reading a log at the limit needs (about 50 MiB), far below what a reader
// without a limit reaches in the time allowed (gigabytes).
constexpr qint64 MEMORY_BOUND_KIB = 256 * 1024 * SANITIZER_MEMORY_FACTOR;

class LogUtilLimits : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!qEnvironmentVariableIsSet("QUILLARK_BIN_DIR"))
            qputenv("QUILLARK_BIN_DIR", (QCoreApplication::applicationDirPath() + "/../bin").toLocal8Bit());
    }
    void TearDown() override
    {
        if (m_sim) {
            m_sim->terminate();
            m_sim->wait(10s);
        }
    }
    QString path(const QString& name) const { return m_dir.filePath(name); }

    struct Outcome {
        BoundedRun run;
        int exit_code = -1;
        QByteArray out;
        QByteArray err;
    };
    Outcome run_log_util(const QStringList& args)
    {
        ChildProcess child;
        child.environment().insert("QUILLARK_VIRTUAL_PORTS_DIR", path("ports"));
        child.start(bin_path("log_util"), args);
        child.close_stdin();
        Outcome o;
        o.run = wait_within_memory(child, MEMORY_BOUND_KIB, 30s);
        o.exit_code = child.exit_code();
        o.out = child.all_stdout();
        o.err = child.all_stderr();
        return o;
    }

    QTemporaryDir m_dir;
    std::unique_ptr<ChildProcess> m_sim;
};

TEST_F(LogUtilLimits, ADumpThatNeverEndsFailsInBoundedMemoryAndWritesNothing)
{
    // Narrow lines as a real module sends them, and wide ones that reach the limit in fewer reads.
    for (const char* width : { "16", "1000" }) {
        SCOPED_TRACE(width);
        m_sim = std::make_unique<ChildProcess>();
        const QString pty = start_virtual_device(
            *m_sim, { "module", "--endless-dump", "--dump-line-bytes", width }, path("ports"));
        ASSERT_FALSE(pty.isEmpty()) << m_sim->all_stderr().toStdString();
        const QString out = path("log.bin");
        write_file(out, "the previous log");

        const Outcome o = run_log_util({ "-p", pty, "-o", out });
        ASSERT_TRUE(o.run.ended) << "peak " << o.run.peak_kib << " KiB";
        EXPECT_LT(o.run.peak_kib, MEMORY_BOUND_KIB);
        EXPECT_EQ(o.exit_code, 1);
        EXPECT_EQ(o.err,
            "The log dump goes on past 8 MiB, more than a module's log can be: the device does not stop "
            "sending\n");
        EXPECT_FALSE(o.out.contains("Writing log to")) << o.out.toStdString();
        EXPECT_EQ(read_file(out), "the previous log");
        m_sim->terminate();
        EXPECT_TRUE(m_sim->wait(10s));
        m_sim.reset();
    }
}

TEST_F(LogUtilLimits, InputThatIsNoSavedLogIsRefused)
{
    const QString fifo = path("fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString over = path("over.bin");
    const QString at_limit = path("at-limit.bin");
    // Erased flash throughout: a log with no records, exactly as large as a log may be.
    write_file(at_limit, QByteArray(qsizetype(quillark::MAX_DEVICE_LOG_BYTES), '\xFF'));
    write_file(over, QByteArray(qsizetype(quillark::MAX_DEVICE_LOG_BYTES) + 1, '\xFF'));

    const struct {
        QString input;
        QByteArray error; // empty: decoded
    } cases[] = {
        { "/dev/zero", "Can't read /dev/zero: not a regular file\n" },
        { fifo, "Can't read " + fifo.toUtf8() + ": not a regular file\n" },
        { m_dir.path(), "Can't read " + m_dir.path().toUtf8() + ": not a regular file\n" },
        { over, "Can't read " + over.toUtf8() + ": larger than 8 MiB, more than a device log can be\n" },
        { at_limit, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input.toStdString());
        const Outcome o = run_log_util({ "-i", c.input });
        ASSERT_TRUE(o.run.ended) << "peak " << o.run.peak_kib << " KiB";
        EXPECT_EQ(o.err, c.error);
        EXPECT_EQ(o.exit_code, c.error.isEmpty() ? 0 : 1);
        EXPECT_EQ(o.out, "Decoding " + c.input.toUtf8() + (c.error.isEmpty() ? "\nNo log found\n" : "\n"));
    }
}

} // namespace
