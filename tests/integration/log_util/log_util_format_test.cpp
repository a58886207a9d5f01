// log_util --format: the real program prints random logs as JSON Lines and CSV that parse back,
// entry by entry, to what its text output shows; standard output then carries the data alone.
#include "child_process.h"
#include "devicelog/device_log.h"
#include "log_records.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <random>

using namespace std::chrono_literals;
using quillark::testing::bin_path;
using quillark::testing::ChildProcess;

namespace {

// exit_code starts at -1, which matches neither status the tests expect (0 and 2), so a Result
// left unfilled cannot pass for a finished run.
struct Result {
    int exit_code = -1;
    QByteArray out;
    QByteArray err;
};

class LogUtilFormat : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // A directory already named by the environment is kept; otherwise it is derived from where
        // the test executable lies.
        if (!qEnvironmentVariableIsSet("QUILLARK_BIN_DIR"))
            qputenv("QUILLARK_BIN_DIR", (QCoreApplication::applicationDirPath() + "/../bin").toLocal8Bit());
    }

    QString write_log(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        // ASSERT_TRUE cannot be used here, since it returns without a value and this method
        // returns the path. The data is flushed when f goes out of scope, before a program is
        // given the file.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        return path;
    }

    Result run(const QStringList& args)
    {
        ChildProcess child;
        // The simulator in the module test gets this same directory, so both processes share one
        // port registry, apart from other tests.
        child.environment().insert("QUILLARK_VIRTUAL_PORTS_DIR", m_dir.filePath("ports"));
        child.process().setWorkingDirectory(m_dir.path());
        child.start(bin_path("log_util"), args);
        // With its input closed, a program that tried to read an answer would meet end of file
        // instead of blocking until the timeout.
        child.close_stdin();
        Result r;
        EXPECT_TRUE(child.wait(60s));
        r.exit_code = child.exit_code();
        r.out = child.all_stdout();
        r.err = child.all_stderr();
        return r;
    }

    // Each test has its own fixture object and so its own directory, deleted with its contents
    // when the test ends.
    QTemporaryDir m_dir;
};

// Only an explicit JSON null becomes nullopt. A missing key is undefined, not null, and yields an
// empty string, so it still differs from an absent field.
std::optional<QString> text_or_null(const QJsonValue& v)
{
    return v.isNull() ? std::nullopt : std::optional<QString>(v.toString());
}

quillark::LogEntries from_jsonl(const QByteArray& out)
{
    quillark::LogEntries entries;
    for (const QByteArray& line : out.split('\n')) {
        // The line feed after the last entry leaves an empty piece at the end of the split.
        if (line.isEmpty())
            continue;
        QJsonParseError error;
        const QJsonObject o = QJsonDocument::fromJson(line, &error).object();
        EXPECT_EQ(error.error, QJsonParseError::NoError) << line.constData();
        entries.push_back({ text_or_null(o["time"]), text_or_null(o["key"]), text_or_null(o["detail"]) });
    }
    return entries;
}

// RFC 4180, as a spreadsheet reads it; empty fields read as absent.
quillark::LogEntries from_csv(const QByteArray& out)
{
    quillark::LogEntries entries;
    std::vector<QString> fields;
    QString field;
    bool quoted = false;
    bool header = true;
    const QString text = QString::fromUtf8(out);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // This case must come before the plain quote: "a""b" reads as a"b, because the first quote
        // of the inner pair is kept and the second skipped. Toggling on both would lose it.
        if (quoted && c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
            field += c;
            ++i;
        } else if (c == '"') {
            // While quoted is set, commas and line breaks fall through to the last branch and
            // become part of the field.
            quoted = !quoted;
        } else if (!quoted && c == ',') {
            fields.push_back(std::exchange(field, {}));
        } else if (!quoted && c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            // Only CR LF ends a record. A lone CR or LF outside quotes stays in the field and
            // makes the comparison with the expected entries fail.
            fields.push_back(std::exchange(field, {}));
            ++i;
            EXPECT_EQ(fields.size(), 3u);
            if (header) {
                EXPECT_EQ(fields, (std::vector<QString> { "time", "key", "detail" }));
                header = false;
            } else {
                const auto opt
                    = [](const QString& s) { return s.isEmpty() ? std::nullopt : std::optional(s); };
                entries.push_back({ opt(fields[0]), opt(fields[1]), opt(fields[2]) });
            }
            fields.clear();
        } else {
            field += c;
        }
    }
    // Still waiting for the header means that no complete record was read, so wholly empty output
    // fails here.
    EXPECT_FALSE(header);
    // Anything left over belongs to a last record without its closing CR LF.
    EXPECT_TRUE(fields.empty() && field.isEmpty());
    return entries;
}

} // namespace

TEST_F(LogUtilFormat, JsonLinesAndCsvParseBackToTheTextOutput)
{
    std::mt19937 rng(2027);
    for (int i = 0; i < 25; ++i) {
        SCOPED_TRACE(i);
        // The fixed seed repeats the same logs on every run. The first call passes 0 to cover the
        // smallest case; the others pass 1 to 3000, as the remainder is 0 to 2999.
        const QByteArray log = quillark::testing::random_device_log(rng, i == 0 ? 0 : 1 + int(rng() % 3000));
        const QString file = write_log(QStringLiteral("log%1.bin").arg(i), log);

        const Result text = run({ "-i", file });
        ASSERT_EQ(text.exit_code, 0) << text.err.constData();
        const QByteArray prefix = "Decoding " + file.toUtf8() + "\n";
        ASSERT_TRUE(text.out.startsWith(prefix));
        const QByteArray shown = text.out.mid(prefix.size());
        // The default is the text, unchanged.
        EXPECT_EQ(run({ "-i", file, "--format", "text" }).out, text.out);

        for (const char* format : { "jsonl", "csv" }) {
            SCOPED_TRACE(format);
            const Result r = run({ "-i", file, "--format", format });
            ASSERT_EQ(r.exit_code, 0) << r.err.constData();
            // The messages go to standard error; standard output is the data alone.
            EXPECT_EQ(r.err, prefix);
            // The string_view makes this compare characters; == on two char pointers would compare
            // addresses.
            const quillark::LogEntries entries
                = std::string_view(format) == "jsonl" ? from_jsonl(r.out) : from_csv(r.out);
            EXPECT_EQ(quillark::log_to_string(entries).toUtf8() + "\n", shown);
            // Comparing the entries themselves also catches differences that the rendered text
            // would hide.
            EXPECT_EQ(entries, quillark::decode_log(log));
        }
    }
}

// Reading from the module: the log file is written as before, and only the CSV reaches
// standard output.
TEST_F(LogUtilFormat, ReadingFromTheModuleKeepsStandardOutputForTheData)
{
    std::mt19937 rng(5);
    const QByteArray log = quillark::testing::random_device_log(rng, 40, 1700000000, 600, false);
    const QString device_log = write_log("device.log", log);
    ChildProcess sim;
    sim.environment().insert("QUILLARK_VIRTUAL_PORTS_DIR", m_dir.filePath("ports"));
    sim.start(bin_path("quillark-sim"), { "module", "--log-file", device_log });
    // Waiting for this line ensures that the port's path is known before log_util is started on
    // it.
    const QString pty = QString::fromLocal8Bit(sim.read_stdout_line(30s));
    ASSERT_FALSE(pty.isEmpty()) << sim.all_stderr().constData();

    const QString out = m_dir.filePath("read.bin");
    const Result r = run({ "-p", pty, "-o", out, "--format", "csv" });
    // The simulator is stopped before the next ASSERT, which could leave the test early.
    sim.terminate();
    sim.wait(10s);
    ASSERT_EQ(r.exit_code, 0) << r.err.constData();
    // The whole of standard error is compared, so an extra or reordered message fails; both %2
    // marks take the output path.
    EXPECT_EQ(r.err,
        QStringLiteral("Using serial port %1 115200\nStart reading the log\nWriting log to %2\nDecoding %2\n")
            .arg(pty, out)
            .toUtf8());
    EXPECT_EQ(from_csv(r.out), quillark::decode_log(log));
    QFile saved(out);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), log);
}

// The input file is never created. A missing input ends with status 1 in the log_util tests, so
// status 2 shows that the option itself was refused.
TEST_F(LogUtilFormat, UnknownFormatIsAnOptionError)
{
    const Result r = run({ "-i", "nothing.bin", "--format", "json" });
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_TRUE(r.err.contains("--format")) << r.err.constData();
    EXPECT_TRUE(r.out.isEmpty());
}
