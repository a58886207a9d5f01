// Stations of a line on one real PostgreSQL server (started for the run by pg_server.sh) and on
// one SQLite file: the real station program against virtual modules on pseudo-terminals.
#include "child_process.h"
#include "qt_printers.h"
#include "station/line_database.h"
#include "test_files.h"
#include "test_images.h"
#include "wait.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <set>

using namespace quillark::station;
using quillark::testing::bin_path;
using quillark::testing::ChildProcess;
using quillark::testing::json_lines_until;
using quillark::testing::random_bytes;
using quillark::testing::read_file;
using quillark::testing::read_json_lines;
using quillark::testing::start_virtual_device;
using quillark::testing::write_file;
using namespace std::chrono_literals;

namespace {

using Rows = std::vector<QStringList>;

struct Sim {
    ChildProcess process;
    QString pty;
    QString out_dir;
    QString trace;
};

struct Finished {
    int exit_code = -1;
    QByteArray out;
    QByteArray err;
};

bool is_event(const QJsonObject& o, const char* name)
{
    return o["event"].toString() == QLatin1String(name);
}

class LineDatabaseTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString socket_dir;
    std::vector<std::unique_ptr<Sim>> sims;
    std::vector<std::unique_ptr<ChildProcess>> stations;

    void SetUp() override
    {
        // The stations and the tests log in as libpq users do: the password in a pgpass file.
        qputenv("PGPASSFILE", QByteArrayLiteral(QUILLARK_PG_STATE ".pgpass"));
        socket_dir = QString::fromUtf8(read_file(QStringLiteral(QUILLARK_PG_STATE)).trimmed());
        ASSERT_FALSE(socket_dir.isEmpty()) << "the PostgreSQL server of this run is not started";
    }
    void TearDown() override
    {
        // A test that stopped or froze the server must not leave it so for the next one.
        pg("thaw");
        pg("resume");
        for (const QString& name : QSqlDatabase::connectionNames())
            QSqlDatabase::removeDatabase(name);
    }

    QString path(const QString& name) const { return dir.filePath(name); }

    // The server is stopped or started: the test's own connections start afresh.
    static void pg(const char* command)
    {
        for (const QString& name : QSqlDatabase::connectionNames()) {
            QSqlDatabase::database(name, false).close();
            QSqlDatabase::removeDatabase(name);
        }
        QProcess p;
        p.start(QStringLiteral("bash"),
            { QStringLiteral(QUILLARK_PG_SCRIPT), QString::fromLatin1(command),
                QStringLiteral(QUILLARK_PG_STATE) });
        p.waitForFinished(120000);
    }

    QString url(const QString& database) const
    {
        return QStringLiteral("postgresql://quillark@/%1?host=%2").arg(database, socket_dir);
    }

    QSqlDatabase connection(const QString& database)
    {
        const QString name = QStringLiteral("test-") + database;
        if (QSqlDatabase::contains(name))
            return QSqlDatabase::database(name);
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(socket_dir);
        db.setUserName(QStringLiteral("quillark"));
        db.setDatabaseName(database);
        EXPECT_TRUE(db.open()) << db.lastError().text().toStdString();
        return db;
    }

    // A database of its own for each test; its URL.
    QString new_database()
    {
        const QString name = QStringLiteral("line_") + QUuid::createUuid().toString(QUuid::Id128).left(12);
        QSqlQuery q(connection(QStringLiteral("postgres")));
        EXPECT_TRUE(q.exec(QStringLiteral("CREATE DATABASE ") + name)) << q.lastError().text().toStdString();
        m_database = name;
        return url(name);
    }

    static Rows rows(QSqlDatabase db, const QString& sql)
    {
        QSqlQuery q(db);
        EXPECT_TRUE(q.exec(sql)) << q.lastError().text().toStdString() << " in " << sql.toStdString();
        Rows out;
        while (q.next()) {
            QStringList row;
            for (int i = 0; i < q.record().count(); ++i)
                row << (q.isNull(i) ? QStringLiteral("<null>") : q.value(i).toString());
            out.push_back(row);
        }
        return out;
    }
    Rows rows(const QString& sql) { return rows(connection(m_database), sql); }

    Sim& start_sim(const QString& registry, const QString& id, const QStringList& extra = {})
    {
        auto sim = std::make_unique<Sim>();
        sim->out_dir = path("out-" + id + "-" + QString::number(sims.size()));
        sim->trace = sim->out_dir + "/trace.jsonl";
        QDir().mkpath(sim->out_dir);
        sim->pty = start_virtual_device(sim->process,
            QStringList { "module", "--id", id, "--out-dir", sim->out_dir, "--trace", sim->trace } + extra,
            path(registry));
        EXPECT_FALSE(sim->pty.isEmpty()) << sim->process.all_stderr().toStdString();
        sims.push_back(std::move(sim));
        return *sims.back();
    }

    ChildProcess& start_station(const QString& registry, const QStringList& args)
    {
        stations.push_back(std::make_unique<ChildProcess>());
        ChildProcess& s = *stations.back();
        s.environment().insert("QUILLARK_VIRTUAL_PORTS_DIR", path(registry));
        s.start(bin_path("quillark-station"), args);
        return s;
    }
    static int finish(ChildProcess& s, std::chrono::milliseconds timeout = 120s)
    {
        if (!s.wait(timeout)) {
            ADD_FAILURE() << "the station did not end";
            s.kill();
            s.wait(5s);
            return -1;
        }
        EXPECT_FALSE(s.crashed()) << s.all_stderr().toStdString();
        return s.exit_code();
    }
    Finished run_station(const QStringList& args, const QString& registry = QStringLiteral("none"))
    {
        ChildProcess& s = start_station(registry, args);
        Finished r;
        r.exit_code = finish(s);
        r.out = s.all_stdout();
        r.err = s.all_stderr();
        return r;
    }

    // JSON events of a station run with --json until one satisfies `until`.
    static std::vector<QJsonObject> events_until(ChildProcess& s,
        const std::function<bool(const QJsonObject&)>& until, std::chrono::milliseconds timeout = 90s)
    {
        return json_lines_until(s, until, timeout);
    }
    static std::vector<QJsonObject> finished_events(ChildProcess& s, int n)
    {
        int count = 0;
        return events_until(s, [&](const QJsonObject& o) { return is_event(o, "finished") && ++count == n; });
    }

    // The record IDs a station gives the lines of its result log.
    static std::multiset<QString> log_ids(const QString& log)
    {
        std::multiset<QString> ids;
        for (QByteArray line : read_file(log).split('\n')) {
            if (!line.isEmpty())
                ids.insert(record_id(line));
        }
        return ids;
    }
    std::multiset<QString> db_ids()
    {
        std::multiset<QString> ids;
        for (const QStringList& r : rows(QStringLiteral("SELECT record_id FROM module_attempt")))
            ids.insert(r[0]);
        return ids;
    }

    QString write(const QString& name, const QByteArray& bytes)
    {
        write_file(path(name), bytes);
        return path(name);
    }

private:
    QString m_database;
};

// Polls `done` for up to 30 s.
bool eventually(const std::function<bool()>& done)
{
    return quillark::testing::wait_for(done, std::chrono::seconds(30), std::chrono::milliseconds(50));
}

QStringList messages(const std::vector<QJsonObject>& events)
{
    QStringList out;
    for (const QJsonObject& e : events) {
        if (is_event(e, "notice"))
            out << e["text"].toString();
    }
    return out;
}

} // namespace

TEST(DatabaseUrl, ParsesTheFormsALineUsesAndNeverShowsAPassword)
{
    const DatabaseUrl a
        = parse_database_url("postgresql://line:s3cret@db.example:6543/production?sslmode=require");
    EXPECT_EQ(a.kind, DatabaseUrl::Kind::Postgres);
    EXPECT_EQ(a.user, "line");
    EXPECT_EQ(a.password, std::optional<QString>("s3cret"));
    EXPECT_EQ(a.host, "db.example");
    EXPECT_EQ(a.port, std::optional<int>(6543));
    EXPECT_EQ(a.database, "production");
    ASSERT_EQ(a.options.size(), 1u);
    EXPECT_EQ(a.options[0], std::make_pair(QString("sslmode"), QString("require")));
    EXPECT_EQ(a.display(), "postgresql://line@db.example:6543/production?sslmode=require");

    const DatabaseUrl b = parse_database_url("postgresql://%2Fvar%2Frun%2Fpostgresql/line");
    EXPECT_EQ(b.host, "/var/run/postgresql");
    EXPECT_EQ(b.user, "");
    EXPECT_FALSE(b.password);
    const DatabaseUrl c = parse_database_url("postgresql:///line?host=/tmp/pg&user=st");
    EXPECT_EQ(c.host, "/tmp/pg");
    EXPECT_EQ(c.user, "st");
    const DatabaseUrl e = parse_database_url("postgresql://?service=line3");
    EXPECT_EQ(e.database, "");
    EXPECT_EQ(e.options, (std::vector<std::pair<QString, QString>> { { "service", "line3" } }));
    const DatabaseUrl d = parse_database_url("sqlite:/srv/line.db");
    EXPECT_EQ(d.kind, DatabaseUrl::Kind::Sqlite);
    EXPECT_EQ(d.database, "/srv/line.db");

    struct Bad {
        const char* url;
        const char* why;
    };
    for (const Bad& bad : { Bad { "mysql://u:hunter2@h/db", "unknown scheme" },
             Bad { "postgresql://u:hunter2@h", "no database name" },
             Bad { "postgresql://u:hunter2@h:port/db", "not a valid URL" },
             Bad { "postgresql://h/db?password=hunter2", "pgpass" }, Bad { "sqlite:", "no file" } }) {
        SCOPED_TRACE(bad.url);
        try {
            parse_database_url(QString::fromLatin1(bad.url));
            ADD_FAILURE() << "accepted";
        } catch (const LineDatabaseError& e) {
            EXPECT_NE(std::string(e.what()).find(bad.why), std::string::npos) << e.what();
            EXPECT_EQ(std::string(e.what()).find("hunter2"), std::string::npos) << e.what();
        }
    }
}

TEST(Sqlstate, AwayOnlyForClassesThatPass)
{
    for (const char* away : { "08006", "08001", "57P01", "57P03", "53300", "57014", "40P01" })
        EXPECT_TRUE(sqlstate_means_away(QString::fromLatin1(away))) << away;
    for (const char* refused : { "28P01", "28000", "3D000", "42501", "42P01", "23505", "57P04", "", "0800" })
        EXPECT_FALSE(sqlstate_means_away(QString::fromLatin1(refused))) << refused;
}

// The claim's rules, on one SQLite file: the first claim holds, a second one sees it and marks
// it contested, a released claim is gone, and one left by a station that died is taken over.
TEST(ModuleClaim, OneHolderAtATimeAndStaleClaimsAreTakenOver)
{
    QTemporaryDir dir;
    LineDatabase db(parse_database_url("sqlite:" + dir.filePath("claims.sqlite")));
    const LineCheck first = db.check_module("00000000e1", "st1", "/dev/ttyUSB0");
    EXPECT_TRUE(first.claimed);
    EXPECT_FALSE(first.other);
    const LineCheck second = db.check_module("00000000e1", "st2", "/dev/ttyUSB3");
    EXPECT_FALSE(second.claimed);
    ASSERT_TRUE(second.other);
    EXPECT_EQ(second.other->station, "st1");
    EXPECT_EQ(second.other->port, "/dev/ttyUSB0");
    EXPECT_EQ(db.release_claim("00000000e1", "st2", "/dev/ttyUSB3"), std::nullopt) << "st2 held no claim";
    EXPECT_EQ(db.release_claim("00000000e1", "st1", "/dev/ttyUSB0"), std::optional<bool>(true));
    EXPECT_TRUE(db.check_module("00000000e1", "st2", "/dev/ttyUSB3").claimed);
    EXPECT_EQ(db.release_claim("00000000e1", "st2", "/dev/ttyUSB3"), std::optional<bool>(false));

    // A claim whose station died long ago, and one of a station that starts again.
    QSqlDatabase raw = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("claims-raw"));
    raw.setDatabaseName(dir.filePath("claims.sqlite"));
    ASSERT_TRUE(raw.open());
    QSqlQuery(raw).exec(
        "INSERT INTO module_claim (module_id, station, port, claimed, expires) VALUES "
        "('00000000e2', 'dead', 'COM1', '2026-01-01T00:00:00.000Z', '2026-01-01T00:30:00.000Z'),"
        "('00000000e3', 'st3', 'COM2', '2099-01-01T00:00:00.000Z', '2099-01-01T00:30:00.000Z')");
    EXPECT_TRUE(db.check_module("00000000e2", "st1", "/dev/ttyUSB0").claimed);
    EXPECT_FALSE(db.check_module("00000000e3", "st1", "/dev/ttyUSB1").claimed);
    db.drop_claims("st3");
    EXPECT_TRUE(db.check_module("00000000e3", "st1", "/dev/ttyUSB1").claimed);
    raw.close();
}

// Three stations with four modules each on one server; one module ID turns up at two stations.
// The report's figures are those of the records, and importing a log the station already
// delivered adds nothing.
TEST_F(LineDatabaseTest, ThreeStationsShareOneRecordAndADuplicateIsCaughtAcrossStations)
{
    const QString db = new_database();
    const QString image = write("app.bin", random_bytes(2000, 31));
    const QString shared_id = "00000000f1";
    const QStringList names { "line-a", "line-b", "line-c" };
    for (int s = 0; s < 3; ++s) {
        for (int m = 0; m < 4; ++m) {
            QString id = QStringLiteral("0000000%1%2").arg(s + 1).arg(m, 2, 10, QLatin1Char('0'));
            id = id.leftJustified(10, QLatin1Char('0'));
            QStringList extra;
            if (s == 1 && m == 3)
                extra << "--refuse-images"
                      << "-1"; // one failure, for the report
            if (s == 2 && m == 0)
                id = shared_id; // the same ID as at line-a, programmed after it
            if (s == 0 && m == 0)
                id = shared_id;
            start_sim(names[s], id, extra);
        }
    }
    ASSERT_FALSE(HasFailure());
    const auto args = [&](int s) {
        return QStringList { "-u", image, "--log", path(names[s] + ".jsonl"), "--db", db, "--station",
            names[s], "--json" };
    };
    // a and b at the same time; c once a has stored its record.
    ChildProcess& a = start_station(names[0], args(0));
    ChildProcess& b = start_station(names[1], args(1));
    EXPECT_EQ(finish(a), 0) << a.all_stderr().toStdString();
    EXPECT_EQ(finish(b), 1) << b.all_stderr().toStdString();
    ChildProcess& c = start_station(names[2], args(2));
    EXPECT_EQ(finish(c), 0) << c.all_stderr().toStdString();

    // Every record of every log once in the database, nothing else.
    std::multiset<QString> logged;
    for (const QString& n : names)
        logged.merge(log_ids(path(n + ".jsonl")));
    EXPECT_EQ(logged.size(), 12u);
    EXPECT_EQ(db_ids(), logged);
    EXPECT_EQ(rows("SELECT station, COUNT(*) FROM module_attempt GROUP BY station ORDER BY station"),
        (Rows { { "line-a", "4" }, { "line-b", "4" }, { "line-c", "4" } }));
    EXPECT_EQ(rows("SELECT COUNT(*) FROM attempt_image WHERE size = 2000 AND file = '" + image + "'"),
        (Rows { { "12" } }));
    EXPECT_EQ(rows("SELECT station, duplicate, outcome FROM module_attempt WHERE module_id = '" + shared_id
                  + "' ORDER BY ended"),
        (Rows { { "line-a", "0", "ok" }, { "line-c", "1", "ok" } }));
    EXPECT_EQ(rows("SELECT COUNT(*) FROM module_attempt WHERE duplicate = 1"), (Rows { { "1" } }));
    const QString c_out = QString::fromUtf8(c.all_stdout());
    EXPECT_TRUE(c_out.contains("module " + shared_id + " was programmed before at station line-a, port "))
        << c_out.toStdString();

    // The report against the records.
    const Finished report = run_station({ "report", "--db", db, "--json" });
    ASSERT_EQ(report.exit_code, 0) << report.err.toStdString();
    const QJsonObject r = QJsonDocument::fromJson(report.out).object();
    const QJsonObject total = r["total"].toObject();
    EXPECT_EQ(total["attempts"].toInt(), 12);
    EXPECT_EQ(total["ok"].toInt(), 11);
    EXPECT_EQ(total["failed"].toInt(), 1);
    const QJsonArray yield = r["yield"].toArray();
    ASSERT_EQ(yield.size(), 3);
    EXPECT_EQ(yield[1].toObject()["station"].toString(), "line-b");
    EXPECT_EQ(yield[1].toObject()["ok"].toInt(), 3);
    EXPECT_DOUBLE_EQ(yield[1].toObject()["yield_percent"].toDouble(), 75.0);
    const QJsonArray failures = r["failures"].toArray();
    ASSERT_EQ(failures.size(), 1);
    EXPECT_EQ(failures[0].toObject()["error"].toString(),
        "partition error: Please confirm if correct system image has been programmed");
    const QJsonArray dups = r["duplicates"].toArray();
    ASSERT_EQ(dups.size(), 1);
    EXPECT_EQ(dups[0].toObject()["module_id"].toString(), shared_id);
    const QJsonArray where = dups[0].toObject()["programmed"].toArray();
    ASSERT_EQ(where.size(), 2);
    EXPECT_EQ(where[0].toObject()["station"].toString(), "line-a");
    EXPECT_EQ(where[1].toObject()["station"].toString(), "line-c");
    EXPECT_EQ(where[1].toObject()["ended"].toString(),
        rows("SELECT ended FROM module_attempt WHERE station = 'line-c' AND module_id = '" + shared_id
            + "'")[0][0]);

    // Filters: one station; a day with nothing.
    const Finished only_b = run_station({ "report", "--db", db, "--station", "line-b", "--csv" });
    EXPECT_EQ(only_b.exit_code, 0);
    EXPECT_TRUE(only_b.out.contains(",line-b,4,3,1,0,75.0,0,0\n")) << only_b.out.toStdString();
    EXPECT_FALSE(only_b.out.contains("line-a")) << only_b.out.toStdString();
    const Finished none = run_station({ "report", "--db", db, "--until", "2001-01-01" });
    EXPECT_EQ(none.exit_code, 0);
    EXPECT_TRUE(none.out.contains(QStringLiteral("  %1  %2 %3 %4 %5 %6 %7 %8 %9\n")
                                      .arg("all", -10)
                                      .arg("", -20)
                                      .arg(0, 8)
                                      .arg(0, 6)
                                      .arg(0, 6)
                                      .arg(0, 9)
                                      .arg("-", 7)
                                      .arg(0, 10)
                                      .arg(0, 9)
                                      .toUtf8()))
        << none.out.toStdString();

    // The log of a station that delivered everything: nothing new.
    const Finished imported
        = run_station({ "import", "--db", db, "--station", "line-a", path("line-a.jsonl") });
    EXPECT_EQ(imported.exit_code, 0) << imported.err.toStdString();
    EXPECT_EQ(
        imported.out, path("line-a.jsonl").toUtf8() + ": 4 records, 0 new, 4 already in the line database\n");
    EXPECT_EQ(db_ids(), logged);
}

TEST_F(LineDatabaseTest, RefusedDuplicateIsNotProgrammedAndTheRecordSaysWhy)
{
    const QString db = new_database();
    const QString image = write("app.bin", random_bytes(700, 32));
    Sim& first = start_sim("a", "00000000aa");
    Sim& again = start_sim("b", "00000000aa");
    ASSERT_FALSE(HasFailure());
    const Finished a
        = run_station({ "-u", image, "--log", path("a.jsonl"), "--db", db, "--station", "first" }, "a");
    EXPECT_EQ(a.exit_code, 0) << a.err.toStdString();
    EXPECT_EQ(read_file(first.out_dir + "/s.bin").size(), 768);

    const Finished b = run_station({ "-u", image, "--log", path("b.jsonl"), "--db", db, "--station", "second",
                                       "--duplicates", "refuse" },
        "b");
    EXPECT_EQ(b.exit_code, 1);
    EXPECT_FALSE(QFile::exists(again.out_dir + "/s.bin")) << "a refused module was programmed";
    const std::vector<QJsonObject> records = read_json_lines(path("b.jsonl"));
    ASSERT_EQ(records.size(), 1u);
    const QString ended = rows("SELECT ended FROM module_attempt WHERE station = 'first'")[0][0];
    const QString why = "Module 00000000aa was programmed before at station first, port " + first.pty
        + ", at " + ended + "; not programmed again (--duplicates refuse)";
    EXPECT_EQ(records[0]["error"].toString(), why);
    EXPECT_TRUE(records[0]["duplicate"].toBool());
    EXPECT_EQ(rows("SELECT outcome, error, duplicate FROM module_attempt WHERE station = 'second'"),
        (Rows { { "failed", why, "1" } }));
}

// The server goes away in the middle of a run and comes back: the station goes on programming,
// says so once, and every record reaches the database once, in the order the station made them.
TEST_F(LineDatabaseTest, ServerStoppedAndStartedDuringARunLosesAndDoublesNothing)
{
    const QString db = new_database();
    const QString image = write("app.bin", random_bytes(1500, 33));
    const QString log = path("w.jsonl");
    start_sim("w", "00000001a1");
    start_sim("w", "00000001a2");
    ASSERT_FALSE(HasFailure());
    ChildProcess& s = start_station(
        "w", { "-u", image, "--log", log, "--db", db, "--station", "w", "--watch", "--json" });
    std::vector<QJsonObject> events = finished_events(s, 2);
    const QString spool = log + ".w.spool";
    ASSERT_TRUE(eventually([&] { return db_ids().size() == 2; }));

    pg("pause");
    start_sim("w", "00000001a3");
    start_sim("w", "00000001a4");
    for (const QJsonObject& e : finished_events(s, 2))
        events.push_back(e);
    EXPECT_EQ(events.back()["state"].toString(), "done");
    EXPECT_EQ(read_file(spool).count('\n'), 2)
        << "the records made while the server was away wait in the spool";

    pg("resume");
    // Delivered at the station's next attempt, with no module to make it try.
    EXPECT_TRUE(eventually([&] { return read_file(spool).isEmpty(); }));
    start_sim("w", "00000001a5");
    for (const QJsonObject& e : finished_events(s, 1))
        events.push_back(e);
    // The backlog goes before the new record; ask the station to end, which delivers what is left.
    s.interrupt();
    EXPECT_EQ(finish(s), 0) << s.all_stderr().toStdString();
    for (const QByteArray& line : s.all_stdout().split('\n'))
        events.push_back(QJsonDocument::fromJson(line).object());

    EXPECT_EQ(db_ids(), log_ids(log));
    EXPECT_EQ(db_ids().size(), 5u);
    EXPECT_EQ(read_file(spool), QByteArray());
    // Each stored with the times and module ID its log line holds.
    QStringList logged;
    for (const QJsonObject& r : read_json_lines(log))
        logged << r["ended"].toString() + " " + r["module_id"].toString();
    logged.sort();
    QStringList stored;
    for (const QStringList& r : rows("SELECT ended, module_id FROM module_attempt ORDER BY ended, module_id"))
        stored << r[0] + " " + r[1];
    EXPECT_EQ(stored, logged);

    const QStringList said = messages(events);
    EXPECT_EQ(said.filter("The line database does not answer").size(), 1) << said.join('\n').toStdString();
    EXPECT_EQ(said.filter(QRegularExpression("^The line database postgresql://.* answers again$")).size(), 1)
        << said.join('\n').toStdString();
    EXPECT_EQ(said.filter("Delivered 2 waiting records to the line database").size(), 1)
        << said.join('\n').toStdString();
}

TEST_F(LineDatabaseTest, StationKilledWithRecordsInTheSpoolDeliversThemAtItsNextStart)
{
    const QString db = new_database();
    const QString image = write("app.bin", random_bytes(900, 34));
    const QString log = path("k.jsonl");
    pg("pause");
    start_sim("k", "00000002a1");
    start_sim("k", "00000002a2");
    ASSERT_FALSE(HasFailure());
    // The server is away at the start: not an error, the station programs and spools.
    ChildProcess& s = start_station(
        "k", { "-u", image, "--log", log, "--db", db, "--station", "k", "--watch", "--json" });
    const QStringList said = messages(finished_events(s, 2));
    EXPECT_EQ(said.filter("The line database does not answer").size(), 1) << said.join('\n').toStdString();
    s.kill();
    s.wait(10s);
    EXPECT_EQ(read_file(log + ".k.spool").count('\n'), 2);

    pg("resume");
    Sim& next = start_sim("k2", "00000002a3");
    ASSERT_FALSE(HasFailure());
    const Finished again
        = run_station({ "-p", next.pty, "-u", image, "--log", log, "--db", db, "--station", "k" }, "k2");
    EXPECT_EQ(again.exit_code, 0) << again.err.toStdString();
    EXPECT_TRUE(again.out.contains("2 records of an earlier run wait in " + log.toUtf8() + ".k.spool"))
        << again.out.toStdString();
    EXPECT_EQ(db_ids(), log_ids(log));
    EXPECT_EQ(db_ids().size(), 3u);
    EXPECT_EQ(read_file(log + ".k.spool"), QByteArray());
}

// A bad URL, a refused login and a missing database end the start before any port is opened; a
// password written in the URL is never shown.
TEST_F(LineDatabaseTest, UnusableDatabaseEndsTheStartBeforeAnyModuleIsTouched)
{
    const QString db = new_database();
    const QString image = write("app.bin", random_bytes(300, 35));
    Sim& sim = start_sim("u", "00000003a1");
    ASSERT_FALSE(HasFailure());
    struct Case {
        QString url;
        int exit_code;
        QString message;
    };
    const Case cases[] = {
        { "postgres://quillark:wrong-pw@/postgres?host=" + socket_dir, 1,
            "password authentication failed for user \"quillark\"" },
        { url("no_such_database"), 1, "database \"no_such_database\" does not exist" },
        { "postgresql://quillark:wrong-pw@:notaport/db", 2,
            "Cannot use the database URL \"postgresql://quillark@:notaport/db\": it is not a valid URL" },
        { "oracle://quillark:wrong-pw@host/db", 2, "unknown scheme" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        const Finished r = run_station({ "-u", image, "--log", path("u.jsonl"), "--db", c.url }, "u");
        EXPECT_EQ(r.exit_code, c.exit_code);
        EXPECT_TRUE(r.err.contains(c.message.toUtf8())) << r.err.toStdString();
        EXPECT_FALSE(r.err.contains("wrong-pw") || r.out.contains("wrong-pw")) << r.err.toStdString();
        if (c.url.contains("wrong-pw") && c.exit_code == 1) {
            EXPECT_TRUE(r.err.contains("visible") || r.err.contains("process list")) << r.err.toStdString();
        }
    }
    EXPECT_TRUE(read_file(path("u.jsonl")).isEmpty());
    EXPECT_FALSE(read_file(sim.trace).contains("\"command\"")) << "the module was talked to";
    EXPECT_FALSE(QFile::exists(sim.out_dir + "/s.bin"));
}

// Where libpq finds the server, database and login: a service file and the pgpass file.
TEST_F(LineDatabaseTest, ServiceFileNamesTheDatabase)
{
    const QString db = new_database();
    const QString name = db.section('/', 3).section('?', 0, 0);
    const QString services = write("pg_service.conf",
        QStringLiteral("[line3]\nhost=%1\ndbname=%2\nuser=quillark\n").arg(socket_dir, name).toUtf8());
    ChildProcess r;
    r.environment().insert("PGSERVICEFILE", services);
    r.start(bin_path("quillark-station"), { "report", "--db", "postgresql://?service=line3", "--json" });
    ASSERT_TRUE(r.wait(60s));
    EXPECT_EQ(r.exit_code(), 0) << r.all_stderr().toStdString();
    EXPECT_EQ(QJsonDocument::fromJson(r.all_stdout()).object()["total"].toObject()["attempts"].toInt(), 0);
    EXPECT_EQ(rows("SELECT version FROM schema_version"), (Rows { { "3" } }));
}

// Texts from a module and an operator are values: quotes and backslashes arrive as they were.
TEST_F(LineDatabaseTest, QuotesAndBackslashesAreStoredVerbatim)
{
    const QString db = new_database();
    const QString version = R"(v1.0 'quoted' "double" back\slash \\ \' '); DROP TABLE module_attempt; --)";
    const QString expect = R"(He said "it's \done\")";
    Sim& sim = start_sim("q", "00000004a1", { "--bootloader-version", version });
    ASSERT_FALSE(HasFailure());
    const Finished r = run_station({ "-p", sim.pty, "--boot-expect", expect, "--boot-timeout", "0.5", "--log",
                                       path("q.jsonl"), "--db", db, "--station", R"(st'1\)" },
        "q");
    EXPECT_EQ(r.exit_code, 1) << r.err.toStdString(); // the text never comes
    const std::vector<QJsonObject> logged = read_json_lines(path("q.jsonl"));
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(rows("SELECT station, bootloader_version, boot_expect, error FROM module_attempt"),
        (Rows { { R"(st'1\)", version, expect, logged[0]["error"].toString() } }));
    EXPECT_TRUE(logged[0]["error"].toString().contains(expect));
}

// The same schema and report on one SQLite file; importing a log twice stores its records once.
TEST_F(LineDatabaseTest, SqliteFileHoldsTheSameSchemaAndReportAndImportTwiceAddsNothing)
{
    const QString pg_db = new_database();
    const QString file = path("line.sqlite");
    const QString image = write("app.bin", random_bytes(500, 36));
    start_sim("s", "00000005a1");
    start_sim("s", "00000005a2", { "--refuse-images", "-1" });
    ASSERT_FALSE(HasFailure());
    const Finished r = run_station(
        { "-u", image, "--log", path("s.jsonl"), "--db", "sqlite:" + file, "--station", "one" }, "s");
    EXPECT_EQ(r.exit_code, 1) << r.err.toStdString();

    // Tables and columns as in PostgreSQL.
    const Finished pg_report
        = run_station({ "report", "--db", pg_db, "--json" }); // migrates the empty database
    EXPECT_EQ(pg_report.exit_code, 0) << pg_report.err.toStdString();
    QSqlDatabase lite = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("test-sqlite"));
    lite.setDatabaseName(file);
    ASSERT_TRUE(lite.open());
    for (const char* table : { "schema_version", "module_attempt", "attempt_image" }) {
        SCOPED_TRACE(table);
        QStringList lite_columns;
        for (const QStringList& c : rows(lite, QStringLiteral("PRAGMA table_info(%1)").arg(table)))
            lite_columns << c[1];
        QStringList pg_columns;
        for (const QStringList& c : rows(QStringLiteral(
                 "SELECT column_name FROM information_schema.columns WHERE table_name = '%1' ORDER BY "
                 "ordinal_position")
                                             .arg(table)))
            pg_columns << c[0];
        EXPECT_EQ(lite_columns, pg_columns);
        EXPECT_FALSE(lite_columns.isEmpty());
    }
    EXPECT_EQ(rows(lite, "SELECT version FROM schema_version"), (Rows { { "3" } }));
    EXPECT_EQ(rows(lite, "SELECT COUNT(*) FROM module_attempt"), (Rows { { "2" } }));

    const Finished report = run_station({ "report", "--db", "sqlite:" + file });
    EXPECT_EQ(report.exit_code, 0) << report.err.toStdString();
    EXPECT_TRUE(report.out.contains(QStringLiteral("  %1 %2 %3 %4 %5 %6 %7 %8\n")
                                        .arg("one", -20)
                                        .arg(2, 8)
                                        .arg(1, 6)
                                        .arg(1, 6)
                                        .arg(0, 9)
                                        .arg("50.0", 7)
                                        .arg(0, 10)
                                        .arg(0, 9)
                                        .toUtf8()))
        << report.out.toStdString();
    EXPECT_TRUE(report.out.contains("  1 attempts, 1 modules: partition error: Please confirm if correct "
                                    "system image has been programmed\n"))
        << report.out.toStdString();

    // Import: a log with a torn last line and a line that is not a record, twice into a new file.
    const QString log = write("old.jsonl",
        read_file(path("s.jsonl")) + "not json\n"
            + R"({"started":"2026-01-02T03:04:05.006Z","ended":"2026-01-02T03:04:09.006Z","port":"COM3","module_id":"00000006a1","outcome":"ok"})"
              "\n{\"started\":\"2026-01-0");
    const QString other = "sqlite:" + path("imported.sqlite");
    const Finished first = run_station({ "import", "--db", other, "--station", "old", log });
    EXPECT_EQ(first.exit_code, 1) << first.err.toStdString(); // a line was set aside
    EXPECT_EQ(first.out, log.toUtf8() + ": 3 records, 3 new, 0 already in the line database\n");
    EXPECT_EQ(first.err, "1 line of " + log.toUtf8() + " is not a record: 3\n");
    QSqlDatabase imported
        = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("test-imported"));
    imported.setDatabaseName(path("imported.sqlite"));
    ASSERT_TRUE(imported.open());
    const QString all = "SELECT * FROM module_attempt ORDER BY record_id";
    const Rows once = rows(imported, all);
    const Rows images_once = rows(imported, "SELECT * FROM attempt_image ORDER BY record_id, position");
    ASSERT_EQ(once.size(), 3u);
    const Finished second = run_station({ "import", "--db", other, "--station", "old", log });
    EXPECT_EQ(second.exit_code, 1);
    EXPECT_TRUE(second.out.contains(": 3 records, 0 new, 3 already in the line database"))
        << second.out.toStdString();
    EXPECT_EQ(rows(imported, all), once);
    EXPECT_EQ(rows(imported, "SELECT * FROM attempt_image ORDER BY record_id, position"), images_once);
    // The records the station delivered have the IDs its log gives them.
    std::multiset<QString> lite_ids;
    for (const QStringList& row : rows(lite, "SELECT record_id FROM module_attempt"))
        lite_ids.insert(row[0]);
    EXPECT_EQ(lite_ids, log_ids(path("s.jsonl")));
}

namespace {

// A result log record as a station writes it, with the times and outcome given.
QByteArray log_line(const QString& started, const QString& outcome, const QString& module_id,
    const QString& sha256, const QString& extra = {})
{
    return QStringLiteral(
        R"({"started":"%1","ended":"%1","port":"COM3","usb_location":null,"module_id":"%2",)"
        R"("registration_code":"R","bootloader_version":"1","images":[{"command":"s",)"
        R"("file":"app-%3.bin","size":10,"sha256":"%4"}],"purged":null,"boot_expect":null,)"
        R"("boot_seen":null,"outcome":"%5","error":"%6","hint":"","duplicate":false%7})")
        .arg(started, module_id, sha256.left(4), sha256, outcome,
            outcome == "failed" ? QStringLiteral("bad") : QString(), extra)
        .toUtf8();
}

QString sha_of(char c)
{
    return QString(64, QLatin1Char(c));
}

} // namespace

// strace kills the station at one system call on its spool: the spool's first write (the log
// line is on the disk, the spool's is not), its first fdatasync (the spool line is written), its
// first ftruncate (the database has the record, the spool is not emptied yet). The next start
// delivers what is missing; nothing is stored twice.
TEST_F(LineDatabaseTest, StationKilledAtEveryStepOfRecordingDeliversEachRecordOnce)
{
    const QString image = write("app.bin", random_bytes(600, 40));
    struct Point {
        const char* name;
        const char* call;
        int spool_lines; // after the kill
        std::size_t stored; // after the kill
    };
    const Point points[] = {
        { "after the log fsync", "write", 0, 0 },
        { "after the spool write", "fdatasync", 1, 0 },
        { "after delivery", "ftruncate", 1, 1 },
    };
    int n = 0;
    for (const Point& p : points) {
        SCOPED_TRACE(p.name);
        const QString db = new_database();
        const QString registry = QStringLiteral("kill%1").arg(n);
        const QString log = path(registry + ".jsonl");
        const QString spool = log + ".k.spool";
        Sim& first = start_sim(registry, QStringLiteral("0000000b%1").arg(n, 2, 10, QLatin1Char('0')));
        ASSERT_FALSE(HasFailure());
        ChildProcess s;
        s.environment().insert("QUILLARK_VIRTUAL_PORTS_DIR", path(registry));
        s.start(QStringLiteral("strace"),
            { "-f", "-qq", "-o", "/dev/null", "-P", spool, "-e", QStringLiteral("trace=%1").arg(p.call), "-e",
                QStringLiteral("inject=%1:signal=SIGKILL:when=1").arg(p.call), bin_path("quillark-station"),
                "-p", first.pty, "-u", image, "--log", log, "--db", db, "--station", "k" });
        ASSERT_TRUE(s.wait(60s));
        EXPECT_NE(s.exit_code(), 0) << s.all_stderr().toStdString();
        EXPECT_EQ(read_json_lines(log).size(), 1u);
        EXPECT_EQ(read_file(spool).count('\n'), p.spool_lines);
        EXPECT_EQ(db_ids().size(), p.stored);

        Sim& next = start_sim(registry + "b", QStringLiteral("0000000c%1").arg(n, 2, 10, QLatin1Char('0')));
        const Finished again = run_station(
            { "-p", next.pty, "-u", image, "--log", log, "--db", db, "--station", "k" }, registry + "b");
        EXPECT_EQ(again.exit_code, 0) << again.err.toStdString();
        if (p.spool_lines == 0) {
            EXPECT_TRUE(
                again.out.contains("1 records of " + log.toUtf8() + " had not reached the line database"))
                << again.out.toStdString();
        }
        EXPECT_EQ(db_ids(), log_ids(log));
        EXPECT_EQ(db_ids().size(), 2u);
        EXPECT_EQ(read_file(spool), QByteArray());
        ++n;
    }
}

// The server stops answering altogether (SIGSTOP: no reset, no error): a module's look-up gives
// up at its limit and the record says so, an abandon ends a look-up at once, and the station
// ends within its flush bound. Thawed, the next start delivers what waited.
TEST_F(LineDatabaseTest, FrozenServerHoldsNoModuleAndNoEndPastItsBound)
{
    const QString db = new_database();
    const QString image = write("app.bin", random_bytes(800, 41));
    const QString log = path("f.jsonl");
    start_sim("f", "00000007a1");
    ASSERT_FALSE(HasFailure());
    ChildProcess& s = start_station(
        "f", { "-u", image, "--log", log, "--db", db, "--station", "f", "--watch", "--json" });
    std::vector<QJsonObject> events = finished_events(s, 1);
    ASSERT_TRUE(eventually([&] { return db_ids().size() == 1; }));

    pg("freeze");
    const Sim& late = start_sim("f", "00000007a2");
    std::vector<QJsonObject> more = finished_events(s, 1);
    ASSERT_FALSE(more.empty());
    const QJsonObject record = more.back()["record"].toObject();
    EXPECT_EQ(more.back()["state"].toString(), "done");
    EXPECT_EQ(record["line_check"].toString(), "not checked across the line");
    EXPECT_TRUE(messages(more).filter("00000007a2 not checked across the line").size() == 1)
        << messages(more).join('\n').toStdString();
    EXPECT_TRUE(QFile::exists(late.out_dir + "/s.bin"));

    // A module abandoned while its look-up waits on the frozen server.
    start_sim("f", "00000007a3");
    events_until(s,
        [](const QJsonObject& o) { return is_event(o, "state") && o["state"].toString() == "identifying"; });
    QThread::msleep(300);
    QElapsedTimer t;
    t.start();
    s.terminate();
    const std::vector<QJsonObject> last = finished_events(s, 1);
    ASSERT_FALSE(last.empty());
    EXPECT_EQ(last.back()["state"].toString(), "abandoned");
    EXPECT_LT(t.elapsed(), 2000) << "the abandon waited for the look-up (3 s)";
    EXPECT_EQ(finish(s, 30s), 1);
    EXPECT_LT(t.elapsed(), 13000) << "the end waited past the flush bound";

    pg("thaw");
    Sim& next = start_sim("f2", "00000007a4");
    const Finished again
        = run_station({ "-p", next.pty, "-u", image, "--log", log, "--db", db, "--station", "f" }, "f2");
    EXPECT_EQ(again.exit_code, 0) << again.err.toStdString();
    EXPECT_EQ(db_ids(), log_ids(log));
    EXPECT_EQ(db_ids().size(), 4u);
    EXPECT_EQ(rows("SELECT module_id, line_check FROM module_attempt ORDER BY module_id"),
        (Rows { { "00000007a1", "checked" }, { "00000007a2", "not checked across the line" },
            { "00000007a3", "not checked across the line" }, { "00000007a4", "checked" } }));
}

// libpq speaks German here: a server that is not there still means "spool and go on", a
// refused login still ends the start, whatever the texts say.
TEST_F(LineDatabaseTest, GermanMessagesDecideAwayAndRefusedAlike)
{
    const QString locales = path("locales");
    QDir().mkpath(locales);
    QProcess gen;
    gen.start(QStringLiteral("localedef"), { "-i", "de_DE", "-f", "UTF-8", locales + "/de_DE.UTF-8" });
    ASSERT_TRUE(gen.waitForFinished(60000));
    ASSERT_TRUE(QFile::exists(locales + "/de_DE.UTF-8/LC_MESSAGES"))
        << gen.readAllStandardError().toStdString();
    const auto german = [&](ChildProcess& p) {
        p.environment().insert("LOCPATH", locales);
        p.environment().insert("LANG", "de_DE.UTF-8");
        p.environment().insert("LC_ALL", "de_DE.UTF-8");
        p.environment().remove("LANGUAGE");
    };
    const QString image = write("app.bin", random_bytes(300, 42));
    const QString nowhere = path("no-server");
    QDir().mkpath(nowhere);
    Sim& sim = start_sim("g", "00000008a1");
    ASSERT_FALSE(HasFailure());

    stations.push_back(std::make_unique<ChildProcess>());
    ChildProcess& away = *stations.back();
    german(away);
    away.environment().insert("QUILLARK_VIRTUAL_PORTS_DIR", path("g"));
    away.start(bin_path("quillark-station"),
        { "-p", sim.pty, "-u", image, "--log", path("g.jsonl"), "--db",
            "postgresql://quillark@/line?host=" + nowhere, "--station", "g" });
    EXPECT_EQ(finish(away), 0) << away.all_stderr().toStdString();
    const QString said = QString::fromUtf8(away.all_stdout());
    EXPECT_TRUE(said.contains("The line database does not answer")) << said.toStdString();
    EXPECT_TRUE(said.contains("Verbindung")) << "libpq did not speak German: " << said.toStdString();
    EXPECT_EQ(read_file(path("g.jsonl.g.spool")).count('\n'), 1);

    ChildProcess refused;
    german(refused);
    refused.start(bin_path("quillark-station"),
        { "import", "--db", "postgresql://quillark:falsch@/postgres?host=" + socket_dir, path("g.jsonl") });
    ASSERT_TRUE(refused.wait(60s));
    EXPECT_EQ(refused.exit_code(), 1);
    const QString why = QString::fromUtf8(refused.all_stderr());
    EXPECT_TRUE(why.contains("Verbindung")) << "libpq did not speak German: " << why.toStdString();
    EXPECT_FALSE(why.contains("does not answer")) << why.toStdString();
}

// What import and the spool take: only records; the rest is counted with its line numbers, and
// an oversize spool line holds up nothing after it.
TEST_F(LineDatabaseTest, LinesThatAreNotRecordsAreSetAsideWithTheirNumbers)
{
    const QString db = new_database();
    const QByteArray good = log_line("2026-02-01T10:00:00.000Z", "ok", "0000000aa1", sha_of('a'));
    const QString log = write("bad.jsonl",
        good + "\n"
            + R"({"module_id":"x"})"
              "\n"
            + log_line("2026-02-01T10:01:00.000Z", "exploded", "0000000aa2", sha_of('a')) + "\n"
            + R"({"port":"COM3","module_id":"0000000aa3","outcome":"ok"})"
              "\n"
            + log_line("2026-02-01T10:02:00.000Z", "failed", "0000000aa4", "not-a-sum") + "\n"
            + log_line("2026-02-01T10:03:00.000Z", "failed", "0000000aa5", sha_of('b')) + "\n");
    const Finished imported = run_station({ "import", "--db", db, "--station", "imp", log });
    EXPECT_EQ(imported.exit_code, 1);
    EXPECT_EQ(imported.out, log.toUtf8() + ": 2 records, 2 new, 0 already in the line database\n");
    EXPECT_EQ(imported.err, "4 lines of " + log.toUtf8() + " are not records: 2, 3, 4, 5\n");
    EXPECT_EQ(rows("SELECT module_id, outcome FROM module_attempt ORDER BY module_id"),
        (Rows { { "0000000aa1", "ok" }, { "0000000aa5", "failed" } }));

    // A spool left by an earlier run: two records around a damaged and an oversize line.
    const QString station_log = path("sp.jsonl");
    const auto spool_line = [](const QByteArray& record) {
        return R"({"record_id":")" + QCryptographicHash::hash(record, QCryptographicHash::Sha256).toHex()
            + R"(","station":"sp","record":)" + record + "}\n";
    };
    const QByteArray first = log_line("2026-02-02T10:00:00.000Z", "ok", "0000000ab1", sha_of('c'));
    const QByteArray second = log_line("2026-02-02T10:01:00.000Z", "ok", "0000000ab2", sha_of('c'));
    write("sp.jsonl.sp.spool",
        spool_line(first) + "{\"record_id\":\"torn\n" + spool_line(QByteArray(300000, ' ') + first)
            + spool_line(second));
    Sim& sim = start_sim("sp", "0000000ab3");
    ASSERT_FALSE(HasFailure());
    const Finished r = run_station(
        { "-p", sim.pty, "-u", log, "--log", station_log, "--db", db, "--station", "sp" }, "sp");
    EXPECT_EQ(r.exit_code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("2 records of an earlier run wait in " + station_log.toUtf8() + ".sp.spool"))
        << r.out.toStdString();
    EXPECT_EQ(r.out.count("2 lines of " + station_log.toUtf8() + ".sp.spool are not records: 2, 3"), 1)
        << r.out.toStdString();
    EXPECT_EQ(rows("SELECT module_id FROM module_attempt WHERE station = 'sp' ORDER BY module_id"),
        (Rows { { "0000000ab1" }, { "0000000ab2" }, { "0000000ab3" } }));
    EXPECT_EQ(read_file(station_log + ".sp.spool"), QByteArray());
}

// Two stations read one module ID at the same moment: the claim lets one hold it, the other
// sees it at once; both records are flagged, and with --duplicates refuse one is not programmed.
TEST_F(LineDatabaseTest, OneModuleIdAtTwoStationsAtOnceIsCaught)
{
    const QString image = write("app.bin", random_bytes(24 * 1024, 43));
    for (const bool refuse : { false, true }) {
        SCOPED_TRACE(refuse ? "refuse" : "flag");
        const QString db = new_database();
        const QString tag = refuse ? "r" : "f";
        const QString id = refuse ? "000000cc02" : "000000cc01";
        std::vector<Sim*> at;
        for (const QString& st : { QString("a"), QString("b") })
            at.push_back(&start_sim(tag + st, id, { "--baud", "115200", "--pace-input" }));
        ASSERT_FALSE(HasFailure());
        std::vector<ChildProcess*> running;
        for (const QString& st : { QString("a"), QString("b") }) {
            QStringList args { "-u", image, "--log", path(tag + st + ".jsonl"), "--db", db, "--station", st };
            if (refuse)
                args << "--duplicates"
                     << "refuse";
            running.push_back(&start_station(tag + st, args));
        }
        std::vector<int> codes;
        for (ChildProcess* s : running)
            codes.push_back(finish(*s));
        const Rows stored = rows("SELECT station, outcome, duplicate FROM module_attempt ORDER BY station");
        ASSERT_EQ(stored.size(), 2u);
        if (!refuse) {
            EXPECT_EQ(codes, (std::vector<int> { 0, 0 }));
            EXPECT_EQ(stored, (Rows { { "a", "ok", "1" }, { "b", "ok", "1" } }));
        } else {
            EXPECT_EQ(int(stored[0][1] == "ok") + int(stored[1][1] == "ok"), 1);
            int programmed = 0;
            for (const Sim* s : at)
                programmed += QFile::exists(s->out_dir + "/s.bin");
            EXPECT_EQ(programmed, 1);
            const Rows why = rows("SELECT error FROM module_attempt WHERE outcome = 'failed'");
            ASSERT_EQ(why.size(), 1u);
            EXPECT_TRUE(why[0][0].contains("Module " + id + " is being programmed at station "))
                << why[0][0].toStdString();
        }
        EXPECT_EQ(rows("SELECT COUNT(*) FROM module_claim"), (Rows { { "0" } }));
    }
}

// The report by hour and by shift against records whose times are known, and by image.
TEST_F(LineDatabaseTest, ReportByHourAndShiftAndImage)
{
    const QString db = new_database();
    const QString log = write("times.jsonl",
        log_line("2026-03-01T05:59:00.000Z", "ok", "00000000d1", sha_of('a')) + "\n"
            + log_line("2026-03-01T06:00:00.000Z", "failed", "00000000d2", sha_of('a')) + "\n"
            + log_line("2026-03-01T13:59:59.999Z", "ok", "00000000d3", sha_of('a'))
                  .replace("\"duplicate\":false", "\"duplicate\":true")
            + "\n"
            + log_line("2026-03-01T22:30:00.000Z", "ok", "00000000d4", sha_of('b'),
                R"(,"station":"x","line_check":"not checked across the line")")
            + "\n" + log_line("2026-03-02T02:00:00.000Z", "abandoned", "00000000d5", sha_of('b')) + "\n");
    ASSERT_EQ(run_station({ "import", "--db", db, "--station", "x", log }).exit_code, 0);

    const auto yield = [&](const QStringList& by) {
        const Finished r = run_station(QStringList { "report", "--db", db, "--json" } + by);
        EXPECT_EQ(r.exit_code, 0) << r.err.toStdString();
        const QJsonObject o = QJsonDocument::fromJson(r.out).object();
        QStringList out;
        for (const QJsonValue& v : o["yield"].toArray()) {
            const QJsonObject y = v.toObject();
            out << QStringLiteral("%1 %2 ok=%3 failed=%4 abandoned=%5 dup=%6 unchecked=%7")
                       .arg(y["period"].toString(), y["station"].toString())
                       .arg(y["ok"].toInt())
                       .arg(y["failed"].toInt())
                       .arg(y["abandoned"].toInt())
                       .arg(y["duplicates"].toInt())
                       .arg(y["unchecked"].toInt());
        }
        return out;
    };
    EXPECT_EQ(yield({ "--by", "hour" }),
        (QStringList { "2026-03-01 05:00 x ok=1 failed=0 abandoned=0 dup=0 unchecked=0",
            "2026-03-01 06:00 x ok=0 failed=1 abandoned=0 dup=0 unchecked=0",
            "2026-03-01 13:00 x ok=1 failed=0 abandoned=0 dup=1 unchecked=0",
            "2026-03-01 22:00 x ok=1 failed=0 abandoned=0 dup=0 unchecked=1",
            "2026-03-02 02:00 x ok=0 failed=0 abandoned=1 dup=0 unchecked=0" }));
    // The night shift belongs to the day it started on.
    EXPECT_EQ(yield({ "--by", "shift", "--shifts", "14:00,06:00,22:00" }),
        (QStringList { "2026-02-28 22:00-06:00 x ok=1 failed=0 abandoned=0 dup=0 unchecked=0",
            "2026-03-01 06:00-14:00 x ok=1 failed=1 abandoned=0 dup=1 unchecked=0",
            "2026-03-01 22:00-06:00 x ok=1 failed=0 abandoned=1 dup=0 unchecked=1" }));
    // A shift off the hour in a zone off the hour (UTC+5:30): 05:59Z is 11:29 there.
    {
        ChildProcess r;
        r.environment().insert("TZ", "Asia/Kolkata");
        r.start(bin_path("quillark-station"),
            { "report", "--db", db, "--csv", "--by", "shift", "--shifts", "11:30,23:30", "--local-time" });
        ASSERT_TRUE(r.wait(60s));
        EXPECT_EQ(r.exit_code(), 0) << r.all_stderr().toStdString();
        const QByteArray csv = r.all_stdout();
        EXPECT_TRUE(
            csv.startsWith("shift,station,attempts,ok,failed,abandoned,yield_percent,duplicates,unchecked\n"
                           "2026-02-28 23:30-11:30,x,1,1,0,0,100.0,0,0\n"
                           "2026-03-01 11:30-23:30,x,2,1,1,0,50.0,1,0\n"
                           "2026-03-01 23:30-11:30,x,2,1,0,1,50.0,0,1\n"))
            << csv.toStdString();
    }
    const Finished by_image = run_station({ "report", "--db", db, "--json" });
    const QJsonArray images = QJsonDocument::fromJson(by_image.out).object()["images"].toArray();
    ASSERT_EQ(images.size(), 2);
    EXPECT_EQ(images[0].toObject()["sha256"].toString(), sha_of('a'));
    EXPECT_EQ(images[0].toObject()["file"].toString(), "app-aaaa.bin");
    EXPECT_EQ(images[0].toObject()["attempts"].toInt(), 3);
    EXPECT_EQ(images[0].toObject()["ok"].toInt(), 2);
    EXPECT_EQ(images[1].toObject()["sha256"].toString(), sha_of('b'));
    EXPECT_EQ(images[1].toObject()["abandoned"].toInt(), 1);

    for (const char* bad : { "25:00", "06:00,06:00", "" }) {
        SCOPED_TRACE(bad);
        const Finished r = run_station({ "report", "--db", db, "--by", "shift", "--shifts", bad });
        EXPECT_EQ(r.exit_code, 2) << r.err.toStdString();
    }
}

// A password written in the URL is used, then gone from what the process list shows.
TEST_F(LineDatabaseTest, UrlPasswordIsGoneFromTheProcessCommandLine)
{
    const QString db = new_database();
    QString secret_url = db;
    secret_url.replace("postgresql://quillark@", "postgresql://quillark:line-secret@");
    const QString image = write("app.bin", random_bytes(300, 44));
    start_sim("pw", "00000009a1");
    ASSERT_FALSE(HasFailure());
    stations.push_back(std::make_unique<ChildProcess>());
    ChildProcess& s = *stations.back();
    s.environment().insert("QUILLARK_VIRTUAL_PORTS_DIR", path("pw"));
    s.environment().insert("PGPASSFILE", path("no-such-pgpass")); // the URL's password or nothing
    s.start(bin_path("quillark-station"),
        { "-u", image, "--log", path("pw.jsonl"), "--db", secret_url, "--station", "pw", "--watch",
            "--json" });
    finished_events(s, 1);
    const QByteArray cmdline = read_file(QStringLiteral("/proc/%1/cmdline").arg(s.pid()));
    EXPECT_FALSE(cmdline.contains("line-secret")) << cmdline.toStdString();
    EXPECT_TRUE(cmdline.contains("quillark:xxxxxxxxxxx@")) << cmdline.toStdString();
    s.interrupt();
    EXPECT_EQ(finish(s), 0) << s.all_stderr().toStdString();
    EXPECT_TRUE(s.all_stderr().contains("removed from this program's command line"))
        << s.all_stderr().toStdString();
    EXPECT_EQ(db_ids().size(), 1u);
}

// Records that name a release package: a database of the schema before packages gains the
// columns (its attempts keep NULL there), imported records keep their package, one whose package
// member is damaged is set aside, and the report counts per release: one version signed twice
// over other images is two releases.
TEST_F(LineDatabaseTest, ReleasePackagesAreStoredAndReportedPerRelease)
{
    const QString db = new_database();
    const QString old_log
        = write("old.jsonl", log_line("2026-04-01T08:00:00.000Z", "ok", "0000000e01", sha_of('a')) + "\n");
    ASSERT_EQ(run_station({ "import", "--db", db, "--station", "old", old_log }).exit_code, 0);
    // As the database was before the migration that added the package's columns.
    for (const char* sql :
        { "DROP INDEX module_attempt_package", "ALTER TABLE module_attempt DROP COLUMN package_product",
            "ALTER TABLE module_attempt DROP COLUMN package_version",
            "ALTER TABLE module_attempt DROP COLUMN package_manifest_sha256",
            "ALTER TABLE module_attempt DROP COLUMN package_key_id",
            "UPDATE schema_version SET version = 2" })
        rows(QString::fromLatin1(sql));

    const auto package = [](const QString& version, char manifest) {
        return QStringLiteral(R"(,"package":{"product":"Tarvexa T2","version":"%1","manifest_sha256":"%2",)"
                              R"("key_id":"0123456789ABCDEF"})")
            .arg(version, sha_of(manifest));
    };
    const QString log = write("rel.jsonl",
        log_line("2026-04-01T09:00:00.000Z", "ok", "0000000e02", sha_of('b'), package("2.4.1", 'd')) + "\n"
            + log_line("2026-04-01T09:01:00.000Z", "failed", "0000000e03", sha_of('b'), package("2.4.1", 'd'))
            + "\n"
            + log_line("2026-04-01T09:02:00.000Z", "ok", "0000000e04", sha_of('c'), package("2.4.1", 'e'))
            + "\n"
            + log_line("2026-04-01T09:03:00.000Z", "ok", "0000000e05", sha_of('c'),
                R"(,"package":{"product":"Tarvexa T2","version":"2.4.1","manifest_sha256":"x","key_id":""})")
            + "\n");
    const Finished imported = run_station({ "import", "--db", db, "--station", "x", log });
    EXPECT_EQ(imported.exit_code, 1);
    EXPECT_EQ(imported.err, "1 line of " + log.toUtf8() + " is not a record: 4\n");
    EXPECT_EQ(rows("SELECT version FROM schema_version"), (Rows { { "3" } }));
    EXPECT_EQ(
        rows("SELECT module_id, package_product, package_version, package_manifest_sha256, package_key_id "
             "FROM module_attempt ORDER BY module_id"),
        (Rows { { "0000000e01", "<null>", "<null>", "<null>", "<null>" },
            { "0000000e02", "Tarvexa T2", "2.4.1", sha_of('d'), "0123456789ABCDEF" },
            { "0000000e03", "Tarvexa T2", "2.4.1", sha_of('d'), "0123456789ABCDEF" },
            { "0000000e04", "Tarvexa T2", "2.4.1", sha_of('e'), "0123456789ABCDEF" } }));

    const Finished r = run_station({ "report", "--db", db, "--by", "package", "--json" });
    EXPECT_EQ(r.exit_code, 0) << r.err.toStdString();
    QStringList yield;
    for (const QJsonValue& v : QJsonDocument::fromJson(r.out).object()["yield"].toArray()) {
        const QJsonObject y = v.toObject();
        const QJsonObject p = y["package"].toObject();
        yield << QStringLiteral("%1 %2 %3 %4 attempts=%5 ok=%6 failed=%7")
                     .arg(y["package"].isNull() ? QStringLiteral("none") : p["product"].toString(),
                         p["version"].toString(), p["manifest_sha256"].toString().left(2),
                         y["station"].toString())
                     .arg(y["attempts"].toInt())
                     .arg(y["ok"].toInt())
                     .arg(y["failed"].toInt());
    }
    EXPECT_EQ(yield,
        (QStringList { "Tarvexa T2 2.4.1 dd x attempts=2 ok=1 failed=1",
            "Tarvexa T2 2.4.1 ee x attempts=1 ok=1 failed=0", "none   old attempts=1 ok=1 failed=0" }));
}
