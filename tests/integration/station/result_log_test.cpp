// The result log's writer: whole lines, torn tails cut off at open, records that stay one line.
#include "station/record_spool.h"
#include "station/result_log.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using namespace quillark::station;

namespace {

QByteArray read_all(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void write_all(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

ModuleRecord sample()
{
    ModuleRecord r;
    r.started = QDateTime::fromMSecsSinceEpoch(1'800'000'000'123, Qt::UTC);
    r.ended = r.started.addMSecs(31'500);
    r.port = "/dev/ttyUSB0";
    r.usb_location = "1-1.4:1.0";
    r.module_id = "0123456789";
    r.registration_code = "ABCDEFGHIJKLMNOPQRSTUVWXY";
    r.bootloader_version = "0.9.4";
    r.images = { { "a4000", "sys, \"v2\".bin", 1000, "ab" }, { "s", "app.bin", 2, "cd" } };
    r.outcome = OUTCOME_FAILED;
    r.error = "Failed to open /dev/ttyUSB0\n\tbad";
    return r;
}

} // namespace

TEST(ResultLogFile, CutsOffATornLastLineAndKeepsCompleteOnes)
{
    const QByteArray a = to_json_line(sample()) + '\n';
    const QByteArray b = "{\"module_id\":\"1\",\"outcome\":\"ok\"}\n";
    struct Case {
        const char* name;
        QByteArray before;
        QByteArray kept;
    };
    const Case cases[] = {
        { "new file", "", "" },
        { "complete lines", a + b, a + b },
        { "torn after complete lines", a + b + a.left(40), a + b },
        { "only a torn line", a.left(20), "" },
        { "torn inside the first member", a.left(4), "" },
        // A torn tail longer than the read chunk: the search goes back across chunks.
        { "long torn tail", b + "{\"started\":\"" + QByteArray(10000, 'x'), b },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath("log.jsonl");
        if (!c.before.isEmpty())
            write_all(path, c.before);
        {
            LineFile f(path);
            EXPECT_EQ(f.repaired_bytes(), c.before.size() - c.kept.size());
            EXPECT_EQ(f.was_empty(), c.kept.isEmpty());
            f.append_line(b.chopped(1));
        }
        EXPECT_EQ(read_all(path), c.kept + b);
    }
}

// A file that is not one of ours is never appended to or cut: the start is refused with a
// text that names the file, and every byte stays.
TEST(ResultLogFile, AFileThatIsNotOursIsRefusedUntouched)
{
    const QByteArray record = to_json_line(sample()) + '\n';
    const QByteArray row = to_csv_line(sample()) + '\n';
    const QByteArray header = csv_header() + '\n';
    struct Case {
        const char* name;
        const LineFormat& format;
        QByteArray content;
        QString reason;
    };
    const Case cases[] = {
        { "a megabyte without a line end", result_log_format(), QByteArray(1'000'000, 'n'),
            "it ends in an incomplete line (1000000 bytes) that is not one of its lines" },
        { "longer than any line, no line end", result_log_format(), QByteArray(MAX_RECORD_LINE + 10, '{'),
            "it ends in an incomplete line longer than any of its lines (1048577 bytes or more)" },
        { "notes", result_log_format(), "shopping list\nmilk\n",
            "it is not a result log (its first line is not a record)" },
        { "a record after notes", result_log_format(), "notes\n" + record,
            "it is not a result log (its first line is not a record)" },
        { "records, then notes without a line end", result_log_format(), record + "appended by hand",
            "it ends in an incomplete line (16 bytes) that is not one of its lines" },
        { "CSV without its header", result_csv_format(), row + row,
            "it is not a result CSV file (its first line is not the CSV header)" },
        { "notes as CSV", result_csv_format(), "notes.txt\nlast line",
            "it is not a result CSV file (its first line is not the CSV header)" },
        { "CSV ending in text", result_csv_format(), header + row + "total: 1",
            "it ends in an incomplete line (8 bytes) that is not one of its lines" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath("file");
        write_all(path, c.content);
        try {
            LineFile f(path, c.format);
            ADD_FAILURE() << "opened";
        } catch (const ResultLogError& e) {
            EXPECT_EQ(QString::fromUtf8(e.what()),
                "Cannot open the " + c.format.what + " " + path + ": " + c.reason
                    + "; it was left as it was");
        }
        EXPECT_EQ(read_all(path), c.content);
    }

    // Ours: a torn CSV row or header is cut, complete rows stay.
    const struct {
        QByteArray before;
        QByteArray after;
    } ours[] = { { header + row + row.left(30), header + row }, { header.left(10), header } };
    for (const auto& c : ours) {
        QTemporaryDir dir;
        const QString path = dir.filePath("log.csv");
        write_all(path, c.before);
        LineFile f(path, result_csv_format());
        EXPECT_EQ(read_all(path), c.after);
    }
}

// A damaged or oversize line is set aside with where it is, once, and the records after it
// are read as usual.
TEST(ResultLogFile, DamagedAndOversizeLinesAreSetAsideWithWhereTheyAre)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("log.jsonl");
    const QByteArray record = to_json_line(sample()) + '\n';
    const QByteArray damaged = "{\"module_id\":\"12\",\"outc\n";
    const QByteArray huge = "{\"started\":\"" + QByteArray(MAX_RECORD_LINE + 100, 'x') + "\"}\n";
    write_all(path, record + damaged + huge + record);
    const LogContents contents = read_result_log(path);
    EXPECT_EQ(contents.records.size(), 2u);
    EXPECT_EQ(contents.skipped_lines, 2);
    ASSERT_EQ(contents.set_aside.size(), 2u);
    EXPECT_EQ(set_aside_text(contents.set_aside[0]),
        QStringLiteral("line 2 (at byte %1) is not a record").arg(record.size()));
    EXPECT_EQ(set_aside_text(contents.set_aside[1]),
        QStringLiteral("line 3 (at byte %1) is longer than any record (%2 bytes)")
            .arg(record.size() + damaged.size())
            .arg(huge.size() - 1));

    // A log with such lines is still one of ours: the station starts on it and appends.
    ResultLog log(path);
    EXPECT_EQ(log.set_aside().size(), 2u);
    log.append(sample());
    EXPECT_TRUE(read_all(path).endsWith(record + record));
}

TEST(ResultLogFile, UnwritablePlaceIsReportedWithItsPath)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("missing/log.jsonl");
    try {
        LineFile f(path);
        FAIL() << "opened";
    } catch (const ResultLogError& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith("Cannot open the result log " + path + ": "))
            << e.what();
    }
}

TEST(ResultLogRecord, JsonIsOneLineWithEveryFieldAndCsvEscapesLineBreaks)
{
    const ModuleRecord r = sample();
    const QByteArray json = to_json_line(r);
    EXPECT_FALSE(json.contains('\n'));
    const QJsonObject o = QJsonDocument::fromJson(json).object();
    EXPECT_EQ(o.keys().size(), 15);
    EXPECT_EQ(o["started"].toString(), "2027-01-15T08:00:00.123Z");
    EXPECT_EQ(o["ended"].toString(), "2027-01-15T08:00:31.623Z");
    EXPECT_EQ(o["error"].toString(), r.error); // exact, line feed included
    EXPECT_EQ(o["usb_location"].toString(), "1-1.4:1.0");
    EXPECT_TRUE(o["purged"].isNull());
    EXPECT_EQ(o["images"].toArray().size(), 2);
    EXPECT_EQ(o["images"].toArray()[0].toObject()["size"].toInt(), 1000);

    EXPECT_EQ(to_csv_line(r),
        "2027-01-15T08:00:00.123Z,2027-01-15T08:00:31.623Z,/dev/ttyUSB0,1-1.4:1.0,0123456789,"
        "ABCDEFGHIJKLMNOPQRSTUVWXY,0.9.4,\"a4000:sys, \"\"v2\"\".bin;s:app.bin\",1000;2,ab;cd,,,,failed,"
        "Failed to open /dev/ttyUSB0\\n\tbad,no,,,,,");
    EXPECT_EQ(csv_header().count(','), to_csv_line(sample()).count(',') - 1); // one comma inside quotes

    // A record of a release package: one more member, and the CSV's last four columns.
    ModuleRecord p = sample();
    p.package = PackageRecord { "Tarvexa T2", "2.4.1", QString(64, 'e'), "0123456789ABCDEF" };
    const QJsonObject with = QJsonDocument::fromJson(to_json_line(p)).object();
    EXPECT_EQ(with.keys().size(), 16);
    EXPECT_EQ(with["package"].toObject(),
        (QJsonObject { { "product", "Tarvexa T2" }, { "version", "2.4.1" },
            { "manifest_sha256", QString(64, 'e') }, { "key_id", "0123456789ABCDEF" } }));
    EXPECT_TRUE(to_json_line(p).startsWith(json.chopped(1) + ",\"package\":{"))
        << "the other members stay as they were";
    EXPECT_EQ(to_csv_line(p),
        to_csv_line(r).chopped(4) + ",Tarvexa T2,2.4.1," + QByteArray(64, 'e') + ",0123456789ABCDEF");
    EXPECT_EQ(to_csv_line(p, false), to_csv_line(r).chopped(4));
}

// A CSV file begun with the header from before the package columns keeps its columns.
TEST(ResultLog, CsvFileWithTheOlderHeaderKeepsItsColumns)
{
    QTemporaryDir dir;
    const QString csv = dir.filePath("old.csv");
    write_all(csv, csv_header_without_package() + "\n");
    ModuleRecord p = sample();
    p.package = PackageRecord { "Tarvexa T2", "2.4.1", QString(64, 'e'), "0123456789ABCDEF" };
    {
        ResultLog log(dir.filePath("log.jsonl"), csv);
        log.append(p);
    }
    const QList<QByteArray> lines = read_all(csv).split('\n');
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[1], to_csv_line(p, false));
    EXPECT_EQ(QJsonDocument::fromJson(read_all(dir.filePath("log.jsonl")))
                  .object()["package"]
                  .toObject()["version"],
        "2.4.1");

    // A new file gets the whole header and the package's columns.
    const QString fresh = dir.filePath("new.csv");
    {
        ResultLog log(dir.filePath("log2.jsonl"), fresh);
        log.append(p);
    }
    EXPECT_EQ(read_all(fresh), csv_header() + "\n" + to_csv_line(p) + "\n");
}

// A field that starts as a spreadsheet formula gets a leading apostrophe in the CSV, whichever
// field it is; inside a text, or in the JSON Lines record, the characters stay as they came.
TEST(ResultLog, CsvMarksFieldsThatStartLikeFormulasAsText)
{
    struct Case {
        QString text;
        QByteArray field;
    };
    const Case cases[] = {
        { "=HYPERLINK(\"http://x\")", "\"'=HYPERLINK(\"\"http://x\"\")\"" },
        { "+1+cmd|' /C calc'!A0", "'+1+cmd|' /C calc'!A0" },
        { "-2+3", "'-2+3" },
        { "@SUM(A1:A9)", "'@SUM(A1:A9)" },
        { "\t=1", "'\t=1" },
        { "\r\n=1", "\\r\\n=1" }, // written as \r\n, which no spreadsheet runs
        { " =1", "\" =1\"" },
        { "0.9.4=-+@", "0.9.4=-+@" },
        { "'quoted", "'quoted" },
        { "", "" },
    };
    const QList<QByteArray> plain = to_csv_line(ModuleRecord {}).split(',');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        ModuleRecord r;
        r.bootloader_version = c.text;
        r.hint = c.text;
        r.package = PackageRecord { c.text, "1", {}, {} };
        // No commas in these texts: the version is the seventh field, the hint the 17th, the
        // package's product the 18th.
        const QList<QByteArray> fields = to_csv_line(r).split(',');
        ASSERT_EQ(fields.size(), plain.size());
        EXPECT_EQ(fields[6], c.field);
        EXPECT_EQ(fields[16], c.field);
        EXPECT_EQ(fields[17], c.field);
        EXPECT_EQ(QJsonDocument::fromJson(to_json_line(r)).object()["bootloader_version"].toString(), c.text);
    }
}

TEST(ResultLog, DuplicatesComeFromSuccessfulRecordsAndFromOtherPorts)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("log.jsonl");
    write_all(path,
        "{\"module_id\":\"1111111111\",\"outcome\":\"ok\"}\n"
        "{\"module_id\":\"2222222222\",\"outcome\":\"failed\"}\n"
        "not json\n");
    ResultLog log(path, dir.filePath("log.csv"));
    EXPECT_TRUE(log.claim("1111111111", "p1")); // programmed before
    EXPECT_FALSE(log.claim("2222222222", "p2")); // only failed before: a retry is no duplicate
    std::vector<QString> flagged;
    EXPECT_TRUE(log.claim("2222222222", "p3", &flagged)); // the same ID at two ports at once
    EXPECT_EQ(flagged, std::vector<QString> { "p2" }); // the first claim is flagged too
    EXPECT_TRUE(log.release("2222222222", "p2", true));
    EXPECT_FALSE(log.release("2222222222", "p3", false)); // flagged when it claimed, not after
    EXPECT_TRUE(log.claim("2222222222", "p2")); // programmed now
    EXPECT_FALSE(log.claim("3333333333", "p4"));

    log.append(sample());
    const LogContents contents = read_result_log(path);
    EXPECT_EQ(contents.records.size(), 3u);
    EXPECT_EQ(contents.skipped_lines, 1);
    const QList<QByteArray> csv = read_all(dir.filePath("log.csv")).split('\n');
    ASSERT_EQ(csv.size(), 3); // header, record, the empty rest after the last line feed
    EXPECT_EQ(csv[0], csv_header());
    EXPECT_EQ(csv[1], to_csv_line(sample()));
}

// Stations starting together on one new CSV file: the first writes the header, the others find
// it there. Checking for an empty file and writing the header happen under one lock.
TEST(ResultLog, StationsStartingTogetherOnOneNewCsvWriteOneHeader)
{
    for (int round = 0; round < 50; ++round) {
        QTemporaryDir dir;
        const QString csv = dir.filePath("line.csv");
        std::atomic<int> ready { 0 };
        std::vector<std::thread> stations;
        for (int i = 0; i < 4; ++i) {
            stations.emplace_back([&, i] {
                ++ready;
                while (ready.load() < 4) { }
                ResultLog log(dir.filePath(QStringLiteral("station%1.jsonl").arg(i)), csv);
                log.append(sample());
            });
        }
        for (std::thread& t : stations)
            t.join();
        const QByteArray all = read_all(csv);
        ASSERT_EQ(all.count(csv_header()), 1) << "round " << round;
        ASSERT_TRUE(all.startsWith(csv_header() + '\n'));
        ASSERT_EQ(all.count('\n'), 5);
    }
}

// The spool's name is derived from the log's: a link there is never followed, a file that is
// not a spool is left as it was, and only a torn spooled record is cut.
TEST(RecordSpoolFile, OpensOnlyASpoolOfOursAndCutsOnlyATornRecord)
{
    const QByteArray line
        = "{\"record\":{\"module_id\":\"1\",\"outcome\":\"ok\"},\"record_id\":\"ab\",\"station\":\"s\"}\n";
    struct Case {
        const char* name;
        QByteArray content; // written to "target"; the spool is a link to it when `link`
        bool link;
        QString error; // empty: opened
        QByteArray after;
    };
    const Case cases[] = {
        { "link to a spool", line, true,
            "Cannot open the record spool %1: a symbolic link, which is not followed here", line },
        { "notes", "notes\n", false,
            "Cannot open the record spool %1: it is not a record spool (its first line is not a spooled "
            "record); it "
            "was left as it was",
            "notes\n" },
        { "a torn record", line + line.left(20), false, "", line },
        { "a torn line that is no record", line + "garbage", false,
            "Cannot open the record spool %1: it ends in an incomplete line (7 bytes) that is not one of its "
            "lines; "
            "it was left as it was",
            line + "garbage" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString target = dir.filePath("target");
        const QString spool = c.link ? dir.filePath("log.s.spool") : target;
        write_all(target, c.content);
        if (c.link) {
            ASSERT_TRUE(QFile::link(target, spool));
        }
        try {
            RecordSpool s(spool);
            EXPECT_TRUE(c.error.isEmpty());
        } catch (const ResultLogError& e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), c.error.arg(spool));
        }
        EXPECT_EQ(read_all(target), c.after);
    }
}
