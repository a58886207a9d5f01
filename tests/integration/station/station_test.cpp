// The real station against several virtual modules at once, each on its own pseudo-terminal.
#include "child_process.h"
#include "port_alias.h"
#include "qt_printers.h"
#include "station/programming_station.h"
#include "test_files.h"
#include "test_images.h"
#include "wait.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

using quillark::testing::bin_path;
using quillark::testing::ChildProcess;
using quillark::testing::json_lines_until;
using quillark::testing::padded;
using quillark::testing::PortAlias;
using quillark::testing::random_bytes;
using quillark::testing::start_virtual_device;
using namespace std::chrono_literals;

namespace {

// Runs the quillark-station program, and once the station engine inside the test process, against
// virtual modules and checks the result log, the output, the exit status and the images the
// modules stored. StationFixture gives each test a temporary directory with its own port registry,
// through which the station finds the modules. A typical test starts its modules, checks
// HasFailure, writes the images, starts the station and waits for its end before it reads the log.
// Tests that must act in the middle of a run wait for a JSON event first, not for a fixed time.
QString sha256(const QByteArray& b)
{
    return QString::fromLatin1(QCryptographicHash::hash(b, QCryptographicHash::Sha256).toHex());
}

struct Sim {
    ChildProcess process;
    QString pty;
    QString out_dir;
};

// Virtual modules and the station share a private port registry in a temporary directory.
struct StationFixture : ::testing::Test {
    // Members are destroyed in reverse order: the station first, then the modules, and last this
    // directory with the registry, log and images they use.
    QTemporaryDir dir;
    // Held by pointer so that the references start_sim returns stay valid when the vector grows.
    std::vector<std::unique_ptr<Sim>> sims;
    ChildProcess station;

    QString path(const QString& name) const { return dir.filePath(name); }
    QString registry() const { return dir.filePath("ports"); }
    QString log_path() const { return path("station.jsonl"); }

    // Starts a module and returns a reference the fixture keeps alive. A failed start is only
    // recorded, since a function that returns a value cannot use ASSERT; callers therefore check
    // HasFailure before they go on. Two modules with the same ID share one output directory.
    Sim& start_sim(const QString& id, const QStringList& extra = {})
    {
        auto sim = std::make_unique<Sim>();
        sim->out_dir = path("out-" + id);
        QDir().mkpath(sim->out_dir);
        sim->pty = start_virtual_device(sim->process,
            QStringList { "module", "--id", id, "--out-dir", sim->out_dir } + extra, registry());
        EXPECT_FALSE(sim->pty.isEmpty()) << sim->process.all_stderr().toStdString();
        sims.push_back(std::move(sim));
        return *sims.back();
    }
    QString write(const QString& name, const QByteArray& bytes)
    {
        QFile f(path(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    }
    // The marker text keeps a missing file apart from an image stored with no bytes, so a test can
    // assert that nothing was stored.
    static QByteArray stored(const Sim& sim, const QString& command)
    {
        QFile f(sim.out_dir + "/" + command + ".bin");
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<not stored>");
    }
    void start_station(const QStringList& args)
    {
        // The variable goes into the child's environment and has to be set before the start; the
        // test process itself is left unchanged.
        station.environment().insert("QUILLARK_VIRTUAL_PORTS_DIR", registry());
        station.start(bin_path("quillark-station"), QStringList { "--log", log_path() } + args);
    }
    // Returns the exit status, or -1 after a timeout. A station that hangs is killed and waited
    // for, so it cannot go on writing to the log while the test continues.
    int finish_station(std::chrono::milliseconds timeout = 120s)
    {
        if (!station.wait(timeout)) {
            ADD_FAILURE() << "the station did not end";
            station.kill();
            station.wait(5s);
            return -1;
        }
        EXPECT_FALSE(station.crashed()) << station.all_stderr().toStdString();
        return station.exit_code();
    }
    // Reads JSON events from the station until one satisfies `until`; all of them so far.
    std::vector<QJsonObject> events_until(
        const std::function<bool(const QJsonObject&)>& until, std::chrono::milliseconds timeout = 60s)
    {
        return json_lines_until(station, until, timeout);
    }
    // Every line of the log must be a complete JSON object.
    std::vector<QJsonObject> log_records()
    {
        QFile f(log_path());
        std::vector<QJsonObject> out;
        // A log that cannot be opened gives no records; the size checks in the tests then report
        // it.
        if (!f.open(QIODevice::ReadOnly))
            return out;
        const QByteArray all = f.readAll();
        EXPECT_TRUE(all.isEmpty() || all.endsWith('\n')) << "torn last line";
        // The text after the final line feed is an empty piece, which is skipped.
        for (const QByteArray& line : all.split('\n')) {
            if (line.isEmpty())
                continue;
            QJsonParseError error {};
            const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
            EXPECT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
            // A line that does not parse is still added, as an empty object, so the record count
            // matches the lines and the failure above names the bad one.
            out.push_back(doc.object());
        }
        return out;
    }
    // Returns the first record of the port, or null if there is none. The pointer leads into the
    // caller's vector, so that vector must stay alive and unchanged while it is used.
    static const QJsonObject* record_for(const std::vector<QJsonObject>& records, const QString& port)
    {
        for (const QJsonObject& r : records) {
            if (r["port"].toString() == port)
                return &r;
        }
        return nullptr;
    }
};

// A missing "event" key reads as an empty string. Output lines that are not JSON parse to an empty
// object, so callers can pass every line through here without checking it first.
bool is_event(const QJsonObject& o, const char* name)
{
    return o["event"].toString() == QLatin1String(name);
}

} // namespace

// Two modules are programmed, one refuses its images and one is unplugged after 40 blocks. The
// failures must not disturb the others, and all four modules get a record.
TEST_F(StationFixture, FourModulesAtOnceThreeProgrammedTwoFailuresLogged)
{
    Sim& good1 = start_sim("00000000a1");
    Sim& refusing = start_sim("00000000a2", { "--refuse-images", "-1" });
    Sim& good2 = start_sim("00000000a3", { "--location", "1-1.4:1.0" });
    Sim& unplugged = start_sim("00000000a4", { "--unplug-after-blocks", "40" });
    ASSERT_FALSE(HasFailure());
    const QByteArray sys = random_bytes(40000, 1);
    const QByteArray app = random_bytes(1025, 2);
    const QString fs = write("sys.bin", sys);
    const QString fu = write("app.bin", app);

    // No -p: every module port present.
    start_station({ "-f", fs, "-u", fu, "--csv", path("station.csv") });
    // One failed module is enough for status 1, even though two others were programmed.
    EXPECT_EQ(finish_station(), 1);
    const QByteArray out = station.all_stdout();

    for (const Sim* s : { &good1, &good2 }) {
        EXPECT_EQ(stored(*s, "a4000"), padded(sys));
        EXPECT_EQ(stored(*s, "s"), padded(app));
    }
    const std::vector<QJsonObject> records = log_records();
    ASSERT_EQ(records.size(), 4u) << out.toStdString();
    for (const Sim* s : { &good1, &refusing, &good2, &unplugged }) {
        SCOPED_TRACE(s->pty.toStdString());
        const QJsonObject* r = record_for(records, s->pty);
        ASSERT_NE(r, nullptr);
        // The directory is named "out-" plus the ID, so mid(4) turns "out-00000000a1" into
        // "00000000a1".
        EXPECT_EQ(r->value("module_id").toString(), QFileInfo(s->out_dir).fileName().mid(4));
        EXPECT_EQ(r->value("registration_code").toString().size(), 25);
        EXPECT_FALSE(r->value("bootloader_version").toString().isEmpty());
        // Both times are ISO texts in one fixed-width format, so comparing them as strings gives
        // their order in time.
        EXPECT_LE(r->value("started").toString(), r->value("ended").toString());
        const QJsonArray images = r->value("images").toArray();
        // Failed modules list both images too, in the order of the options: -f first, then -u.
        ASSERT_EQ(images.size(), 2);
        EXPECT_EQ(images[0].toObject()["file"].toString(), fs);
        EXPECT_EQ(images[0].toObject()["command"].toString(), "a4000");
        EXPECT_EQ(images[0].toObject()["size"].toInt(), 40000);
        EXPECT_EQ(images[0].toObject()["sha256"].toString(), sha256(sys));
        EXPECT_EQ(images[1].toObject()["sha256"].toString(), sha256(app));
        EXPECT_FALSE(r->value("duplicate").toBool());
    }
    // The loop above has asserted a record for each of the four ports, so record_for cannot return
    // null from here on.
    EXPECT_EQ(record_for(records, good1.pty)->value("outcome").toString(), "ok");
    EXPECT_EQ(record_for(records, good1.pty)->value("error").toString(), "");
    EXPECT_EQ(record_for(records, good2.pty)->value("outcome").toString(), "ok");
    EXPECT_EQ(record_for(records, good2.pty)->value("usb_location").toString(), "1-1.4:1.0");
    // Without a known location the field is null and not an empty text; toString would return an
    // empty string for both, hence isNull.
    EXPECT_TRUE(record_for(records, good1.pty)->value("usb_location").isNull());
    EXPECT_EQ(record_for(records, refusing.pty)->value("outcome").toString(), "failed");
    EXPECT_EQ(record_for(records, refusing.pty)->value("error").toString(),
        "partition error: Please confirm if correct system image has been programmed");
    EXPECT_EQ(record_for(records, unplugged.pty)->value("outcome").toString(), "failed");
    EXPECT_TRUE(record_for(records, unplugged.pty)
                    ->value("error")
                    .toString()
                    .startsWith("Lost the connection to " + unplugged.pty + ": the device was unplugged"))
        << record_for(records, unplugged.pty)->value("error").toString().toStdString();

    // Plain lines when standard output is not a terminal, ending with the summary.
    EXPECT_TRUE(out.contains(good1.pty.toUtf8() + " 00000000a1 done in ")) << out.toStdString();
    EXPECT_TRUE(out.contains("Summary: done 2   failed 2   in progress 0\n")) << out.toStdString();
    QFile csv(path("station.csv"));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    // The header and four records make five line feeds.
    EXPECT_EQ(csv.readAll().count('\n'), 5);
}

TEST_F(StationFixture, DuplicateModuleIdFlaggedAndTornLineOfACrashedRunRemoved)
{
    Sim& sim = start_sim("0000000d01");
    ASSERT_FALSE(HasFailure());
    const QByteArray earlier = "{\"module_id\":\"0000000d01\",\"outcome\":\"ok\"}\n";
    const QByteArray torn = "{\"started\":\"2027-01-04T05:00:00.000Z\",\"module_id\":\"0000000d02\",\"outc";
    write("station.jsonl", earlier + torn);
    const QString fs = write("sys.bin", random_bytes(300, 3));

    start_station({ "-p", sim.pty, "-f", fs, "--purge", "--json" });
    EXPECT_EQ(finish_station(), 0);
    EXPECT_EQ(station.all_stderr(),
        "Result log: removed an incomplete last record (" + QByteArray::number(torn.size())
            + " bytes) left by an interrupted run\n");
    const std::vector<QJsonObject> records = log_records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1]["duplicate"].toBool(), true);
    EXPECT_EQ(records[1]["purged"].toBool(), true);
    EXPECT_EQ(records[1]["outcome"].toString(), "ok");
    bool identity_flagged = false;
    for (const QByteArray& line : station.all_stdout().split('\n')) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (is_event(o, "identity"))
            identity_flagged = o["duplicate"].toBool();
    }
    EXPECT_TRUE(identity_flagged);
}

// What a module says is data: in the view its control characters show as \xHH, in the CSV a
// text that a spreadsheet would run as a formula is marked as text, and the JSON Lines log keeps
// it as it came.
TEST_F(StationFixture, ModuleTextNeitherDrivesTheTerminalNorRunsInASpreadsheet)
{
    struct Case {
        QByteArray version;
        QByteArray shown; // in the view
        QByteArray csv; // the CSV field
    };
    // The bytes C2 9B are the UTF-8 form of the single control character U+009B, so the view shows
    // one \x9b and not two escapes. The CSV changes less: a carriage return becomes the two
    // characters \r and a leading @ gets an apostrophe, while the other control characters pass
    // through.
    const Case cases[] = {
        { "0.9\x1b[2J\x1b[1;1H", "0.9\\x1b[2J\\x1b[1;1H", "0.9\x1b[2J\x1b[1;1H" },
        { "@SUM(1+1)\x1b]0;title\x07", "@SUM(1+1)\\x1b]0;title\\x07", "'@SUM(1+1)\x1b]0;title\x07" },
        { "1.0\rDONE\xc2\x9b", "1.0\\x0dDONE\\x9b", "1.0\\rDONE\xc2\x9b" },
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version.toStdString());
        // n is raised here, so the CSV name below uses the new value: module 00000000e0 goes with
        // station1.csv. Each case thus has its own ID and CSV file.
        const QString id = QStringLiteral("00000000e%1").arg(n++);
        Sim& sim = start_sim(id, { "--bootloader-version", QString::fromUtf8(c.version) });
        ASSERT_FALSE(HasFailure());
        const QString csv = path(QStringLiteral("station%1.csv").arg(n));
        // The modules of earlier cases are still registered, so -p limits the run to the current
        // one.
        start_station({ "-p", sim.pty, "--purge", "--csv", csv });
        EXPECT_EQ(finish_station(), 0) << station.all_stderr().toStdString();
        const QByteArray out = station.all_stdout();
        EXPECT_FALSE(out.contains('\x1b') || out.contains('\r') || out.contains('\x07')) << out.toStdString();
        EXPECT_TRUE(out.contains(", bootloader " + c.shown + "\n")) << out.toStdString();
        QFile f(csv);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // The commas on both sides make sure that the whole field matches, not just a part of it.
        EXPECT_TRUE(f.readAll().contains("," + c.csv + ",")) << c.csv.toStdString();
        // The cases share one log that grows with each run, so the last record belongs to this
        // case.
        EXPECT_EQ(log_records().back()["bootloader_version"].toString(), QString::fromUtf8(c.version));
    }
}

TEST_F(StationFixture, ALogThatCannotBeWrittenFailsTheModuleAndStopsTheStation)
{
    Sim& sim = start_sim("0000000f01");
    ASSERT_FALSE(HasFailure());
    const QString fs = write("sys.bin", random_bytes(300, 10));
    ChildProcess p;
    p.environment().insert("QUILLARK_VIRTUAL_PORTS_DIR", registry());
    // A log already as large as the file size limit (512 bytes, with SIGXFSZ ignored) takes
    // no further byte, as on a full disk: the write fails with EFBIG. Smaller files, such as
    // the port's lock file, are still written.
    QByteArray record = "{\"module_id\":\"0000000e01\",\"outcome\":\"failed\",\"pad\":\"\"}\n";
    record.insert(record.size() - 3, QByteArray(512 - record.size(), 'x'));
    const QString log = write("limited.jsonl", record);
    p.start("/bin/sh",
        { "-c", "ulimit -f 1 && trap '' XFSZ && exec \"$0\" \"$@\"", bin_path("quillark-station"), "--log",
            log, "--watch", "-f", fs });
    ASSERT_TRUE(p.wait(60s)) << "the station kept watching without a log";
    EXPECT_EQ(p.exit_code(), 1);
    const QByteArray out = p.all_stdout();
    EXPECT_TRUE(out.contains(sim.pty.toUtf8() + " 0000000f01 failed in ")) << out.toStdString();
    EXPECT_TRUE(out.contains(
        "Cannot write the result log " + log.toUtf8() + ": File too large; no new modules are started"))
        << out.toStdString() << p.all_stderr().toStdString();
}

TEST_F(StationFixture, BootCheckPassesOnTheExpectedConsoleTextAndFailsWithoutIt)
{
    // The virtual module's application prints "heartbeat N" lines after the boot.
    Sim& sim = start_sim("0000000b01", { "--app-interval-ms", "50" });
    ASSERT_FALSE(HasFailure());
    const QString fs = write("sys.bin", random_bytes(300, 4));
    start_station({ "-p", sim.pty, "-f", fs, "--boot-expect", "heartbeat 2", "--boot-timeout", "20" });
    EXPECT_EQ(finish_station(), 0) << station.all_stdout().toStdString();

    // The board must be back in its bootloader for the second run.
    ASSERT_TRUE(sim.process.signal(SIGUSR1));
    ChildProcess second;
    second.environment().insert("QUILLARK_VIRTUAL_PORTS_DIR", registry());
    second.start(bin_path("quillark-station"),
        { "--log", log_path(), "-p", sim.pty, "-f", fs, "--boot-expect", "no such text", "--boot-timeout",
            "1" });
    ASSERT_TRUE(second.wait(60s));
    EXPECT_EQ(second.exit_code(), 1);
    const std::vector<QJsonObject> records = log_records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0]["boot_expect"].toString(), "heartbeat 2");
    EXPECT_EQ(records[0]["boot_seen"].toBool(), true);
    EXPECT_EQ(records[0]["outcome"].toString(), "ok");
    EXPECT_EQ(records[1]["boot_seen"].toBool(), false);
    EXPECT_EQ(
        records[1]["error"].toString(), "\"no such text\" not seen on the console within 1 s after the boot");
}

TEST_F(StationFixture, OptionErrorsEndWithStatusTwoBeforeAnyModuleIsTouched)
{
    const QString fs = write("sys.bin", random_bytes(300, 5));
    const QString plain = write("plain.bin", random_bytes(300, 6));
    // Each case pairs the arguments with the exact error output. An empty message means that only
    // the status is checked. 9599 lies one below the lowest baud rate allowed, and random bytes
    // are no package that -m could extract.
    const std::vector<std::pair<QStringList, QByteArray>> cases = {
        { { "-f", fs, "-b", "9599" }, "Failed to set baudrate, minimum is 9600\n" },
        { { "-f", path("missing.bin") }, "\nCan't open " + path("missing.bin").toUtf8() + "\n" },
        { { "-m", plain }, "Failed to extract files\n" },
        { {}, "Nothing to do: give images (-f, -u, -n, -m, -r), --purge or --boot-expect\n" },
        { { "-f", fs, "--boot-timeout", "0" }, "" },
    };
    for (const auto& [args, message] : cases) {
        SCOPED_TRACE(args.join(' ').toStdString());
        ChildProcess p;
        p.start(bin_path("quillark-station"), QStringList { "--log", log_path() } + args);
        ASSERT_TRUE(p.wait(30s));
        EXPECT_EQ(p.exit_code(), 2);
        if (!message.isEmpty()) {
            EXPECT_EQ(p.all_stderr(), message);
        }
    }
    // Without --log the station must refuse to run, even with a valid image.
    ChildProcess no_log;
    no_log.start(bin_path("quillark-station"), { "-f", fs });
    ASSERT_TRUE(no_log.wait(30s));
    EXPECT_EQ(no_log.exit_code(), 2);
    // None of the runs above may have created the log, since the options are checked before it is
    // opened.
    EXPECT_FALSE(QFile::exists(log_path()));
}

TEST_F(StationFixture, WatchProgramsAModulePluggedInLaterAndFreesItsPortWhenUnplugged)
{
    const QByteArray sys = random_bytes(5000, 7);
    const QString fs = write("sys.bin", sys);
    start_station({ "--watch", "--json", "-f", fs });
    // The first notice shows that the station is up, so the module started next really arrives
    // during the watch and is not part of the first scan.
    events_until([](const QJsonObject& o) { return is_event(o, "notice"); });

    Sim& later = start_sim("0000000e01");
    ASSERT_FALSE(HasFailure());
    const auto seen = events_until([](const QJsonObject& o) { return is_event(o, "finished"); });
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back()["port"].toString(), later.pty);
    EXPECT_EQ(seen.back()["state"].toString(), "done");
    EXPECT_EQ(seen.back()["record"].toObject()["module_id"].toString(), "0000000e01");
    EXPECT_EQ(stored(later, "a4000"), padded(sys));

    // Unplugging frees the port; a module still in place is never programmed twice.
    later.process.terminate();
    later.process.wait(10s);
    events_until([](const QJsonObject& o) { return is_event(o, "port_gone"); });
    // Watch mode does not end by itself. With no module in progress, one interrupt ends it with
    // status 0.
    station.interrupt();
    EXPECT_EQ(finish_station(), 0);
    // One record for the one module, although the station kept scanning while it was still plugged
    // in.
    EXPECT_EQ(log_records().size(), 1u);
}

// Slow modules (paced at 115200 baud) so the interrupts come while blocks are on the wire.
struct InterruptFixture : StationFixture, ::testing::WithParamInterface<int> { };

// The parameter is the number of interrupts. After one, both modules are finished and the status
// is 0; after two, both are recorded as abandoned, neither image is stored and the status is 1.
TEST_P(InterruptFixture, OneInterruptFinishesModulesInProgressASecondAbandonsThem)
{
    const int interrupts = GetParam();
    Sim& a = start_sim("00000001c1", { "--baud", "115200", "--pace-input" });
    Sim& b = start_sim("00000001c2", { "--baud", "115200", "--pace-input" });
    ASSERT_FALSE(HasFailure());
    // At ten bits per byte 115200 baud carries 11520 bytes a second, so 24000 bytes need about 2.1
    // s before the protocol's own bytes are added.
    const QByteArray sys = random_bytes(24000, 8); // about 2.2 s on the wire
    const QString fs = write("sys.bin", sys);
    start_station({ "--json", "-f", fs });
    // Waits until one module has received data, so that the interrupt falls into a transfer and
    // not into an earlier step.
    const auto progress = events_until(
        [](const QJsonObject& o) { return is_event(o, "progress") && o["done_bytes"].toInt() > 0; });
    ASSERT_FALSE(progress.empty());
    const QString first_progress = progress.back()["port"].toString();
    station.interrupt();
    // The notice proves that the first interrupt was handled. Signals sent close together can
    // merge into one, so the second must not be sent earlier.
    events_until([](const QJsonObject& o) {
        return is_event(o, "notice") && o["text"].toString().startsWith("Interrupted: no new modules");
    });
    if (interrupts == 2)
        station.interrupt();
    const int status = finish_station();
    const std::vector<QJsonObject> records = log_records();
    // Abandoned modules get a record as well, so the count is two in both cases.
    ASSERT_EQ(records.size(), 2u);
    const QByteArray out = station.all_stdout();
    if (interrupts == 1) {
        EXPECT_EQ(status, 0);
        for (const QJsonObject& r : records)
            EXPECT_EQ(r["outcome"].toString(), "ok");
        EXPECT_EQ(stored(a, "a4000"), padded(sys));
        EXPECT_EQ(stored(b, "a4000"), padded(sys));
        EXPECT_TRUE(out.contains("Abandoned: none.")) << out.toStdString();
    } else {
        EXPECT_EQ(status, 1);
        for (const QJsonObject& r : records) {
            EXPECT_EQ(r["outcome"].toString(), "abandoned");
            // The module whose blocks were seen was abandoned mid-image; on a slow machine the
            // other may still have been in an earlier step.
            if (r["port"].toString() == first_progress) {
                EXPECT_EQ(r["error"].toString(), "abandoned by the operator while programming " + fs);
            } else {
                EXPECT_TRUE(r["error"].toString().startsWith("abandoned by the operator while "));
            }
        }
        EXPECT_EQ(stored(a, "a4000"), "<not stored>");
        EXPECT_EQ(stored(b, "a4000"), "<not stored>");
        EXPECT_TRUE(out.contains("Finished after the interrupt: none. Abandoned: ")) << out.toStdString();
        EXPECT_TRUE(out.contains(a.pty.toUtf8() + " (00000001c1)")) << out.toStdString();
        EXPECT_TRUE(out.contains(b.pty.toUtf8() + " (00000001c2)")) << out.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Station, InterruptFixture, ::testing::Values(1, 2));

TEST_F(StationFixture, KilledMidRunTheLogHoldsEveryCompletedRecordAndNoTornLine)
{
    const QByteArray sys = random_bytes(24000, 9);
    const QString fs = write("sys.bin", sys);
    Sim& fast1 = start_sim("00000002f1");
    Sim& fast2 = start_sim("00000002f2");
    start_sim("00000002f3", { "--baud", "115200", "--pace-input" });
    start_sim("00000002f4", { "--baud", "115200", "--pace-input" });
    ASSERT_FALSE(HasFailure());
    start_station({ "--json", "-f", fs });
    int finished = 0;
    events_until([&](const QJsonObject& o) { return is_event(o, "finished") && ++finished == 2; });
    ASSERT_TRUE(station.signal(SIGKILL));
    station.wait(10s);
    EXPECT_TRUE(station.crashed() || station.exit_code() != 0);
    // Every record reported before the kill is there, complete; a slow module may just have
    // made it too, but never half a line.
    const std::vector<QJsonObject> records = log_records();
    ASSERT_GE(records.size(), 2u);
    ASSERT_LE(records.size(), 4u);
    EXPECT_NE(record_for(records, fast1.pty), nullptr);
    EXPECT_NE(record_for(records, fast2.pty), nullptr);
    for (const QJsonObject& r : records)
        EXPECT_EQ(r["outcome"].toString(), "ok");
}

// A port that cannot be opened gets the advice the updater prints, in the view, the JSON events
// and the record.
TEST_F(StationFixture, APortThatCannotBeOpenedGetsTheHintInViewEventsAndRecord)
{
    const QString fs = write("sys.bin", random_bytes(300, 11));
    const QString missing = path("no-such-port");
    const QByteArray hint = "Hint: there is no device " + missing.toUtf8() + ": the device was unplugged";
    for (const bool json : { false, true }) {
        SCOPED_TRACE(json ? "json" : "plain");
        start_station(
            QStringList { "-p", missing, "-f", fs } + (json ? QStringList { "--json" } : QStringList {}));
        EXPECT_EQ(finish_station(), 1);
        const QByteArray out = station.all_stdout();
        // Both rounds append to the same log, so the last record is the one of this round.
        const QJsonObject record = log_records().back();
        EXPECT_EQ(record["error"].toString(), "Failed to open " + missing + "\n");
        EXPECT_TRUE(record["hint"].toString().startsWith(QString::fromUtf8(hint))) << out.toStdString();
        if (json) {
            bool seen = false;
            for (const QByteArray& line : out.split('\n')) {
                const QJsonObject o = QJsonDocument::fromJson(line).object();
                if (is_event(o, "finished"))
                    seen = o["record"].toObject()["hint"].toString() == record["hint"].toString();
            }
            EXPECT_TRUE(seen) << out.toStdString();
        } else {
            // Its own line, after the failure's.
            const qsizetype failure = out.indexOf(missing.toUtf8() + " (no module ID) failed in ");
            ASSERT_GE(failure, 0) << out.toStdString();
            // indexOf gives -1 for a missing text, so this check fails when the hint is absent as
            // well as when it comes too early.
            EXPECT_GT(out.indexOf(" " + hint), failure) << out.toStdString();
        }
    }
}

// The same module ID at two ports at once: both records and both rows are flagged, whichever
// module was identified first.
TEST_F(StationFixture, OneModuleIdAtTwoPortsAtOnceFlagsBoth)
{
    // Pacing keeps both modules in progress for about a second, so their runs overlap and the
    // second claim of the ID meets the first one still open.
    Sim& a = start_sim("0000000dd1", { "--baud", "115200", "--pace-input" });
    Sim& b = start_sim("0000000dd1", { "--baud", "115200", "--pace-input" });
    ASSERT_FALSE(HasFailure());
    const QString fs = write("sys.bin", random_bytes(12000, 12)); // about 1 s on the wire each
    start_station({ "--json", "-f", fs });
    EXPECT_EQ(finish_station(), 0);
    const std::vector<QJsonObject> records = log_records();
    ASSERT_EQ(records.size(), 2u);
    for (const QJsonObject& r : records) {
        EXPECT_EQ(r["outcome"].toString(), "ok");
        EXPECT_TRUE(r["duplicate"].toBool()) << r["port"].toString().toStdString();
    }
    // The first one's row learns it from a "duplicate" event naming the other port.
    int flagged_rows = 0;
    for (const QByteArray& line : station.all_stdout().split('\n')) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (is_event(o, "duplicate")) {
            EXPECT_EQ(o["module_id"].toString(), "0000000dd1");
            EXPECT_NE(o["port"].toString(), o["also_at"].toString());
            EXPECT_TRUE(o["also_at"].toString() == a.pty || o["also_at"].toString() == b.pty);
            ++flagged_rows;
        }
    }
    // Only one row needs the later event; the module identified second is already known as a
    // duplicate at that moment.
    EXPECT_EQ(flagged_rows, 1);
}

// Watch mode, in this process so the scans can be far apart: a module that takes the place of a
// finished one between two scans, under the same port name, is a new module and gets programmed.
// The name is a link that stays while the module behind it changes, as /dev/serial/by-path names
// do (and as a reused pseudo-terminal number or /dev/ttyUSB0 does).
TEST_F(StationFixture, WatchProgramsAModuleSwappedInUnderTheSameNameBetweenTwoScans)
{
#if defined(__SANITIZE_THREAD__)
    // In this process ThreadSanitizer takes the event queue's reads in wait_event for reads
    // without its lock, although both sides hold it; the same engine runs under it in
    // quillark-station above, and this scenario runs in the Production window's tests.
    GTEST_SKIP() << "the station in the test process under ThreadSanitizer";
#endif
    using namespace quillark::station;
    qputenv("QUILLARK_VIRTUAL_PORTS_DIR", QFile::encodeName(registry()));
    const QByteArray sys = random_bytes(3000, 13);
    const QString fs = write("sys.bin", sys);
    PortAlias port(path("ttyFIXTURE0"), registry());
    Sim& first = start_sim("0000000aa1", { "--no-register" });
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(port.point_at(first.pty));

    quillark::ProgrammingList list { { "a4000", fs, nullptr } };
    StationConfig config;
    config.images = load_images(list);
    config.watch = true;
    config.timing.scan_interval = 6s;
    ResultLog log(log_path());
    auto station_in_process = std::make_unique<ProgrammingStation>(config, log);
    ProgrammingStation& st = *station_in_process;
    st.start();
    const auto finished_at = [&](const QString& id) {
        StationEvent e;
        if (!quillark::testing::wait_for(
                [&] {
                    return st.wait_event(e, 200ms) && e.kind == StationEvent::Kind::Finished
                        && e.module_id == id;
                },
                40s, 0ms))
            ADD_FAILURE() << "no record for " << id.toStdString();
        return e;
    };
    EXPECT_EQ(finished_at("0000000aa1").state, PortState::Done);

    // Swapped well within one scan interval: the next scan finds the same name as before.
    first.process.terminate();
    ASSERT_TRUE(first.process.wait(10s));
    Sim& second = start_sim("0000000aa2", { "--no-register" });
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(port.point_at(second.pty));
    const StationEvent e = finished_at("0000000aa2");
    EXPECT_EQ(e.state, PortState::Done);
    EXPECT_EQ(e.port, port.name());
    EXPECT_EQ(stored(second, "a4000"), padded(sys));
    station_in_process.reset(); // its threads have ended
    qunsetenv("QUILLARK_VIRTUAL_PORTS_DIR");
    ASSERT_EQ(log_records().size(), 2u);
}
