// The station with signed release packages: keys and signatures made with the real minisign,
// packages made by quillark-package, the real station against virtual modules, and the records
// in the log, the CSV, the --json events and a SQLite line database.
#include "child_process.h"
#include "package/release_package.h"
#include "qt_printers.h"
#include "station/programming_station.h"
#include "test_files.h"
#include "test_images.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <memory>

using namespace quillark::testing;
using namespace std::chrono_literals;

namespace {

struct Outcome {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

struct Sim {
    ChildProcess process;
    QString pty;
    QString out_dir;
    QString trace;
};

class StationPackageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_minisign = QStandardPaths::findExecutable(QStringLiteral("minisign"));
        if (m_minisign.isEmpty())
            GTEST_SKIP() << "minisign is not installed (scripts/install-deps installs it)";
        ASSERT_TRUE(m_dir.isValid());
        make_key("k");
        m_system = random_bytes(5000, 41);
        m_netinfo = random_bytes(700, 42);
        write_file(path("system.bin"), m_system);
        write_file(path("net.bin"), m_netinfo);
    }
    QString path(const QString& name) const { return m_dir.filePath(name); }

    Outcome run(const QString& program, const QStringList& args)
    {
        ChildProcess p;
        p.environment().insert("QUILLARK_VIRTUAL_PORTS_DIR", path("ports"));
        p.environment().insert("XDG_CONFIG_HOME", path("home")); // no keys of the user's own
        p.start(program, args);
        p.close_stdin();
        if (!p.wait(60s)) {
            ADD_FAILURE() << program.toStdString() << " did not end";
            p.kill();
            p.wait(5s);
            return {};
        }
        return { p.crashed() ? -1 : p.exit_code(), p.all_stdout(), p.all_stderr() };
    }
    void make_key(const QString& name)
    {
        const Outcome r
            = run(m_minisign, { "-G", "-W", "-f", "-p", path(name + ".pub"), "-s", path(name + ".key") });
        ASSERT_EQ(r.status, 0) << r.err.constData();
    }
    // A package of the system image and the network information, signed with `key` (none:
    // unsigned).
    QString make_package(const QString& name, const QStringList& extra, const QString& key = "k")
    {
        const QString pkg = path(name);
        Outcome r = run(bin_path("quillark-package"),
            QStringList { "create", "-o", pkg, "--system", path("system.bin"), "--netinfo", path("net.bin") }
                + extra);
        EXPECT_EQ(r.status, 0) << r.err.constData();
        if (!key.isEmpty()) {
            r = run(bin_path("quillark-package"), { "sign", pkg, "-s", path(key + ".key") });
            EXPECT_EQ(r.status, 0) << r.err.constData();
        }
        return pkg;
    }
    Sim& start_sim(const QString& id, const QStringList& extra = {})
    {
        auto sim = std::make_unique<Sim>();
        sim->out_dir = path("out-" + id);
        sim->trace = path("trace-" + id + ".jsonl");
        QDir().mkpath(sim->out_dir);
        sim->pty = start_virtual_device(sim->process,
            QStringList { "module", "--id", id, "--out-dir", sim->out_dir, "--trace", sim->trace } + extra,
            path("ports"));
        EXPECT_FALSE(sim->pty.isEmpty()) << sim->process.all_stderr().toStdString();
        m_sims.push_back(std::move(sim));
        return *m_sims.back();
    }
    static QStringList stored(const Sim& s) { return QDir(s.out_dir).entryList(QDir::Files); }
    Outcome station(const QStringList& args) { return run(bin_path("quillark-station"), args); }
    // The package's fields as every record carries them.
    QJsonObject package_fields(const QString& pkg)
    {
        const quillark::package::VerifiedPackage p
            = quillark::package::verify_package(pkg, quillark::package::load_trusted_keys({ path("k.pub") }));
        return { { "product", p.manifest.product }, { "version", p.manifest.version },
            { "manifest_sha256", QString::fromLatin1(p.manifest_sha256.toHex()) }, { "key_id", p.key_id } };
    }
    QJsonObject report_json(const QString& db)
    {
        const Outcome r = station({ "report", "--db", db, "--by", "package", "--json" });
        EXPECT_EQ(r.status, 0) << r.err.constData();
        return QJsonDocument::fromJson(r.out).object();
    }

    QTemporaryDir m_dir;
    QString m_minisign;
    QByteArray m_system;
    QByteArray m_netinfo;
    std::vector<std::unique_ptr<Sim>> m_sims;
};

QJsonObject finished_record(const QByteArray& events, const QString& port)
{
    for (const QByteArray& line : events.split('\n')) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (o["event"].toString() == "finished" && o["port"].toString() == port)
            return o["record"].toObject();
    }
    return {};
}

// Two modules get the release byte for byte; one whose bootloader is too old fails with the
// fit sentence and gets no image. Every record, in every place, names the release; a record
// made without a package has no package member, and the report counts both kinds apart.
TEST_F(StationPackageTest, AReleaseIsProgrammedAndEveryRecordNamesIt)
{
    const QString pkg = make_package("r.qpkg",
        { "--version", "2.4.1", "--product", "Tarvexa T2", "--module-type", "Tarvexa Module",
            "--min-bootloader", "0.9.4" });
    Sim& a = start_sim("00000000b1");
    Sim& b = start_sim("00000000b2", { "--bootloader-version", "Tarvexa Bootloader v1.2" });
    Sim& old = start_sim("00000000b3", { "--bootloader-version", "0.9.3" });
    ASSERT_FALSE(HasFailure());
    const QString db = "sqlite:" + path("line.sqlite");
    const Outcome r = station({ "--package", pkg, "--trusted-key", path("k.pub"), "--require-package", "-p",
        a.pty, "-p", b.pty, "-p", old.pty, "--log", path("s.jsonl"), "--csv", path("s.csv"), "--json", "--db",
        db, "--station", "st1" });
    EXPECT_EQ(r.status, 1) << r.err.constData(); // one module failed

    for (const Sim* s : { &a, &b }) {
        EXPECT_EQ(read_file(s->out_dir + "/a4000.bin"), padded(m_system));
        EXPECT_EQ(read_file(s->out_dir + "/o.bin"), padded(m_netinfo));
    }
    EXPECT_EQ(stored(old), QStringList()) << "no image reached the module the release does not fit";
    EXPECT_FALSE(read_file(old.trace).contains("a4000")) << "no image command was sent";

    const QJsonObject expected = package_fields(pkg);
    EXPECT_EQ(expected["key_id"].toString().size(), 16);
    const std::vector<QJsonObject> log = read_json_lines(path("s.jsonl"));
    ASSERT_EQ(log.size(), 3u);
    for (const QJsonObject& rec : log) {
        SCOPED_TRACE(rec["port"].toString().toStdString());
        EXPECT_EQ(rec["package"].toObject(), expected);
        EXPECT_EQ(finished_record(r.out, rec["port"].toString()), rec) << "the --json event holds the record";
        if (rec["port"].toString() == old.pty) {
            EXPECT_EQ(rec["outcome"].toString(), "failed");
            EXPECT_EQ(rec["error"].toString(),
                "Release 2.4.1 needs bootloader 0.9.4 or later; this module has 0.9.3.");
        } else {
            EXPECT_EQ(rec["outcome"].toString(), "ok");
        }
    }
    EXPECT_TRUE(r.out.contains("Release package " + pkg.toUtf8() + ": Tarvexa T2 2.4.1, signed by key "))
        << r.out.constData();

    // The CSV: the package's fields are its last four columns.
    const QList<QByteArray> csv = read_file(path("s.csv")).split('\n');
    ASSERT_GE(csv.size(), 4);
    EXPECT_TRUE(
        csv[0].endsWith(",hint,package_product,package_version,package_manifest_sha256,package_key_id"));
    const QByteArray tail = "Tarvexa T2,2.4.1," + expected["manifest_sha256"].toString().toLatin1() + ","
        + expected["key_id"].toString().toLatin1();
    for (int i = 1; i <= 3; ++i)
        EXPECT_TRUE(csv[i].endsWith(tail)) << csv[i].constData();

    // A run from loose files into the same log and database: no package member at all.
    Sim& loose = start_sim("00000000b4");
    ASSERT_FALSE(HasFailure());
    const Outcome l = station({ "-f", path("system.bin"), "-p", loose.pty, "--log", path("s.jsonl"), "--db",
        db, "--station", "st1" });
    EXPECT_EQ(l.status, 0) << l.err.constData();
    const std::vector<QJsonObject> all = read_json_lines(path("s.jsonl"));
    ASSERT_EQ(all.size(), 4u);
    EXPECT_FALSE(all[3].contains("package"));

    // The line database holds the same fields, and the report counts per release.
    {
        QSqlDatabase lite = QSqlDatabase::addDatabase("QSQLITE", "package-test");
        lite.setDatabaseName(path("line.sqlite"));
        ASSERT_TRUE(lite.open());
        QSqlQuery q(lite);
        ASSERT_TRUE(q.exec("SELECT module_id, package_product, package_version, package_manifest_sha256, "
                           "package_key_id FROM module_attempt ORDER BY module_id"));
        QStringList rows;
        while (q.next())
            rows << QStringList { q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                q.value(3).toString(), q.value(4).isNull() ? "NULL" : q.value(4).toString() }
                        .join('|');
        const QString fields = QStringList { "Tarvexa T2", "2.4.1", expected["manifest_sha256"].toString(),
            expected["key_id"].toString() }
                                   .join('|');
        EXPECT_EQ(rows,
            (QStringList { "00000000b1|" + fields, "00000000b2|" + fields, "00000000b3|" + fields,
                "00000000b4||||NULL" }));
    }
    QSqlDatabase::removeDatabase("package-test");

    const QJsonObject rep = report_json(db);
    EXPECT_EQ(rep["by"].toString(), "package");
    const QJsonArray yield = rep["yield"].toArray();
    ASSERT_EQ(yield.size(), 2);
    const QJsonObject release = yield[0].toObject();
    EXPECT_EQ(release["package"].toObject(),
        (QJsonObject { { "product", "Tarvexa T2" }, { "version", "2.4.1" },
            { "manifest_sha256", expected["manifest_sha256"] } }));
    EXPECT_EQ(release["attempts"].toInt(), 3);
    EXPECT_EQ(release["ok"].toInt(), 2);
    EXPECT_EQ(release["failed"].toInt(), 1);
    EXPECT_EQ(release["station"].toString(), "st1");
    EXPECT_TRUE(yield[1].toObject()["package"].isNull()) << "attempts without a package come last";
    EXPECT_EQ(yield[1].toObject()["attempts"].toInt(), 1);
    EXPECT_EQ(rep["total"].toObject()["attempts"].toInt(), 4);

    const Outcome text = station({ "report", "--db", db, "--by", "package" });
    EXPECT_EQ(text.status, 0);
    const QString name = "Tarvexa T2 2.4.1 " + expected["manifest_sha256"].toString().left(16);
    EXPECT_TRUE(text.out.contains("Yield by package and station\n")) << text.out.constData();
    EXPECT_TRUE(text.out.contains(QStringLiteral("  %1  %2 %3 %4 %5 %6 %7")
                                      .arg(name, -int(name.size()))
                                      .arg("st1", -20)
                                      .arg(3, 8)
                                      .arg(2, 6)
                                      .arg(1, 6)
                                      .arg(0, 9)
                                      .arg("66.7", 7)
                                      .toUtf8()))
        << text.out.constData();
    EXPECT_TRUE(text.out.contains("  no package ")) << text.out.constData();
    const Outcome as_csv = station({ "report", "--db", db, "--by", "package", "--csv" });
    EXPECT_TRUE(as_csv.out.startsWith("product,version,manifest_sha256,station,attempts,ok,failed,abandoned,"
                                      "yield_percent,duplicates,unchecked\nTarvexa T2,2.4.1,"
        + expected["manifest_sha256"].toString().toLatin1()
        + ",st1,3,2,1,0,66.7,0,0\n,,,st1,1,1,0,0,100.0,0,0\n"))
        << as_csv.out.constData();
}

// What is refused before any module is touched: one sentence on standard error, status 2, no
// log written, no command sent.
TEST_F(StationPackageTest, PackagesThatDoNotVerifyAndLooseFilesUnderRequirePackageAreRefused)
{
    make_key("stranger");
    Sim& s = start_sim("00000000c1");
    ASSERT_FALSE(HasFailure());
    struct Case {
        const char* what;
        QStringList args;
        QByteArray err_start;
    };
    const Case cases[] = {
        { "unsigned", { "--package", make_package("u.qpkg", { "--version", "1" }, {}) },
            "Release package refused: The package is not signed" },
        { "unknown key", { "--package", make_package("x.qpkg", { "--version", "1" }, "stranger") },
            "Release package refused: The package is signed by key " },
        { "loose files", { "--require-package", "-f", path("system.bin") },
            "Image files are refused here: only a signed release package is programmed (--require-package); "
            "give it with --package FILE\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome r = station(c.args
            + QStringList { "--trusted-key", path("k.pub"), "-p", s.pty, "--log", path("refused.jsonl") });
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(r.err.startsWith(c.err_start)) << r.err.constData();
        EXPECT_EQ(r.err.count('\n'), 1) << r.err.constData();
        EXPECT_FALSE(QFile::exists(path("refused.jsonl")));
    }
    EXPECT_FALSE(read_file(s.trace).contains("\"command\"")) << "the module was talked to";

    // A package with loose files besides is a usage error.
    const QString good = make_package("g.qpkg", { "--version", "1" });
    EXPECT_EQ(
        station({ "--package", good, "-f", path("system.bin"), "--log", path("refused.jsonl") }).status, 2);
}

// A release for other module types fails each module with the sentence, before any image.
TEST_F(StationPackageTest, AModuleOfAnotherTypeFailsWithTheSentence)
{
    const QString pkg = make_package("t9.qpkg", { "--version", "9", "--module-type", "Tarvexa T9" });
    Sim& s = start_sim("00000000d1");
    ASSERT_FALSE(HasFailure());
    const Outcome r = station({ "--package", pkg, "--trusted-key", path("k.pub"), "-p", s.pty, "--log",
        path("t.jsonl"), "--csv", path("t.csv") });
    EXPECT_EQ(r.status, 1);
    const std::vector<QJsonObject> log = read_json_lines(path("t.jsonl"));
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["module_id"].toString(), "00000000d1");
    EXPECT_EQ(log[0]["error"].toString(),
        "Release 9 is for module types Tarvexa T9; this module is Tarvexa Module.");
    EXPECT_EQ(log[0]["package"].toObject()["version"].toString(), "9");
    EXPECT_EQ(stored(s), QStringList());
}

// The station's images are the verified bytes themselves, not a copy of them.
TEST_F(StationPackageTest, TheImagesShareTheVerifiedBytes)
{
    using namespace quillark;
    const QString pkg = make_package("s.qpkg", { "--version", "1" });
    const package::VerifiedPackage p
        = package::verify_package(pkg, package::load_trusted_keys({ path("k.pub") }));
    const std::vector<station::StationImage> images = station::load_package_images(p);
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0].bytes.constData(), p.image(package::ImageRole::System)->bytes.constData());
    EXPECT_EQ(images[1].bytes.constData(), p.image(package::ImageRole::NetworkInfo)->bytes.constData());
    EXPECT_EQ(images[0].sha256,
        QString::fromLatin1(QCryptographicHash::hash(m_system, QCryptographicHash::Sha256).toHex()));
    const station::StationRelease release = station::station_release(p);
    EXPECT_EQ(release.record.manifest_sha256, QString::fromLatin1(p.manifest_sha256.toHex()));
    EXPECT_EQ(release.record.key_id, p.key_id);
}

} // namespace
