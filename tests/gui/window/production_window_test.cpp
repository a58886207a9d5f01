// The Production window on the offscreen platform, driving the real station against virtual
// modules in this test's private port registry: the records and stored images, the cards and
// counters, Stop and the second Stop, watch mode, the refusals of a set-up, the advice for a port
// that cannot be opened, and the question before closing on modules in progress.
#include "app/production/production_window.h"
#include "link/serial_port.h"
#include "port_alias.h"
#include "release_packages.h"
#include "station/port_attachment.h"
#include "station/result_log.h"
#include "test_files.h"
#include "test_images.h"
#include "window_fixture.h"

#include <QAbstractSpinBox>
#include <QAccessible>
#include <QCheckBox>
#include <QGroupBox>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>
#include <QWindow>
#include <sys/stat.h>
#include <unistd.h>

using namespace quillark;
using namespace quillark::testing;
using namespace std::chrono_literals;

namespace {

// Gives the digest as lower-case hex text, the form in which the records hold it, so the two can
// be compared as strings.
QString sha256(const QByteArray& b)
{
    return QString::fromLatin1(QCryptographicHash::hash(b, QCryptographicHash::Sha256).toHex());
}

// Each test starts its virtual modules, calls make_production(), fills the form with
// set_up_images() or by hand, starts the run and then reads the log back from disk.
// make_production() has to come before set_up_images() and the other widget helpers, because they
// look their widgets up in m_production.
class ProductionTest : public WindowTest {
protected:
    // The window goes before the base fixture is torn down. Left to the destructor of
    // m_production, it would outlive WindowTest::TearDown(), since GoogleTest destroys the fixture
    // object after TearDown().
    void TearDown() override
    {
        m_production.reset();
        WindowTest::TearDown();
    }

    // Takes the link options from the base fixture. The attachment callback captures the registry
    // path by value, so it depends on no member of the fixture when the window calls it later. A
    // longer scan interval lets a test change modules between two scans.
    ProductionWindowOptions production_options(std::chrono::milliseconds scan = 500ms) const
    {
        ProductionWindowOptions o;
        o.link = options().serial.link;
        o.timing.scan_interval = scan;
        const QString registry = path("ports");
        o.attachment = [registry](const QString& port) { return station::port_attachment(port, registry); };
        return o;
    }

    // The window is activated because some tests send it keys. The wait uses EXPECT, as
    // GoogleTest's ASSERT macros cannot be used in a function that returns a value. If a window
    // already exists, the new one is built before the assignment destroys the old one, so a test
    // that wants them strictly one after the other resets m_production first.
    ProductionWindow& make_production(std::chrono::milliseconds scan = 500ms)
    {
        m_production = std::make_unique<ProductionWindow>(nullptr, production_options(scan));
        m_production->show();
        m_production->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(m_production.get()));
        return *m_production;
    }

    // Finds a widget by object name. A miss is recorded as a test failure and null is returned,
    // which callers that chain a call onto the result do not check. Code that polls for a widget
    // that may not exist yet uses findChild directly, or each early poll would fail the test.
    template <class T> T* p(const QString& name) const
    {
        T* found = m_production->findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    QGroupBox* card(const QString& port) const { return p<QGroupBox>("card:" + port); }
    // Returns a marker such as "<no card>" in place of a missing card or label, so a comparison
    // fails with a readable value instead of dereferencing null.
    QString card_text(const QString& port, const char* part) const
    {
        QGroupBox* c = card(port);
        if (!c)
            return "<no card>";
        auto* l = c->findChild<QLabel*>(QString::fromLatin1(part));
        return l ? l->text() : "<no " + QString::fromLatin1(part) + ">";
    }
    // Reads the accessible name, not the label's text. The expected strings therefore carry the
    // caption with the number, as in "Programmed: 2".
    QString counter(const char* name) const { return p<QLabel>(QString::fromLatin1(name))->accessibleName(); }

    // A set-up with a system image and a user app, and the log in the test's directory.
    void set_up_images(const QByteArray& sys, const QByteArray& app = {})
    {
        write_file(path("sys.bin"), sys);
        p<QLineEdit>("lineEditSystemImage")->setText(path("sys.bin"));
        // An empty app leaves the user app field as it was, which gives a set-up with a system
        // image alone. Starting such a set-up brings up a question that the test must have
        // answered through m_answerOk beforehand.
        if (!app.isEmpty()) {
            write_file(path("app.bin"), app);
            p<QLineEdit>("lineEditUserApp")->setText(path("app.bin"));
        }
        p<QLineEdit>("lineEditLog")->setText(path("line.jsonl"));
    }
    // qWaitFor keeps the event loop running while it waits, so the window goes on working. The
    // result is false if the run is still going after ms milliseconds, and true at once if nothing
    // runs.
    bool wait_run_end(int ms = 120000)
    {
        return QTest::qWaitFor([&] { return !m_production->running(); }, ms);
    }
    // Reads the whole file anew on each call, so lines that a test wrote into the log before the
    // run are counted too.
    std::vector<QJsonObject> records() const { return station::read_result_log(path("line.jsonl")).records; }
    // The pointer leads into the vector passed in, so the caller must keep that vector in a
    // variable while using it. The first match wins, and a record without a "port" value matches
    // no real port name.
    static const QJsonObject* record_for(const std::vector<QJsonObject>& records, const QString& port)
    {
        for (const QJsonObject& r : records)
            if (r["port"].toString() == port)
                return &r;
        return nullptr;
    }
    // The file is named after the command, so "a4000" is read from a4000.bin in the module's own
    // directory. An empty result becomes a marker that cannot be mistaken for image data.
    QByteArray stored(const QString& out_dir, const QString& command) const
    {
        const QByteArray b = read_file(out_dir + "/" + command + ".bin");
        return b.isEmpty() ? QByteArray("<not stored>") : b;
    }
    // Gives each module an output directory named after its ID, so images stored by different
    // modules do not mix. The returned port name is the key to the module's card and its record.
    // Tests check HasFailure() after their calls to this, to end there instead of waiting on a
    // module that did not start.
    QString sim(ChildProcess& process, const QString& id, const QStringList& extra = {})
    {
        const QString out = path("out-" + id);
        QDir().mkpath(out);
        return start_sim(process, QStringList { "module", "--id", id, "--out-dir", out } + extra);
    }

    // Null until make_production() is called; the widget helpers and wait_run_end() use it without
    // a check.
    std::unique_ptr<ProductionWindow> m_production;
};

} // namespace

// Four modules: two take the images, one refuses them, one is unplugged mid-transfer; one of the
// good ones was programmed before in this log. Records, stored images, cards and counters.
TEST_F(ProductionTest, FourModulesRecordsCardsCountersAndTheDuplicateMark)
{
    ChildProcess a, b, c, d;
    const QString good = sim(a, "00000000a1");
    const QString refusing = sim(b, "00000000a2", { "--refuse-images", "-1" });
    const QString again = sim(c, "00000000a3", { "--location", "1-1.4:1.0" });
    const QString unplugged = sim(d, "00000000a4", { "--unplug-after-blocks", "40" });
    ASSERT_FALSE(HasFailure());
    // Written before the run starts, this line makes 00000000a3 a module that was already
    // programmed. It has no port, and it stays in the log, so it counts among the records read
    // back later.
    write_file(path("line.jsonl"), "{\"module_id\":\"00000000a3\",\"outcome\":\"ok\"}\n");
    const QByteArray sys = random_bytes(40000, 1);
    const QByteArray app = random_bytes(1025, 2);

    make_production();
    set_up_images(sys, app);
    p<QCheckBox>("checkBoxCsv")->setChecked(true);
    p<QLineEdit>("lineEditCsv")->setText(path("line.csv"));
    // The spy must exist before the run starts, so that the count of one covers the whole run.
    QSignalSpy ended(m_production.get(), &ProductionWindow::run_ended);
    // Start from the keyboard: focus on the button, then the space bar.
    p<QPushButton>("btnStart")->setFocus();
    QTest::keyClick(p<QPushButton>("btnStart"), Qt::Key_Space);
    ASSERT_TRUE(m_production->running()) << m_production->setup_message().toStdString();
    EXPECT_FALSE(p<QPushButton>("btnStart")->isEnabled());
    ASSERT_TRUE(wait_run_end());
    EXPECT_EQ(ended.size(), 1);

    for (const QString& id : { QStringLiteral("00000000a1"), QStringLiteral("00000000a3") }) {
        EXPECT_EQ(stored(path("out-" + id), "a4000"), padded(sys));
        EXPECT_EQ(stored(path("out-" + id), "s"), padded(app));
    }
    const std::vector<QJsonObject> all = records();
    // One seeded line plus one record for each of the four modules makes five.
    ASSERT_EQ(all.size(), 5u);
    for (const QString& port : { good, refusing, again, unplugged }) {
        SCOPED_TRACE(port.toStdString());
        const QJsonObject* r = record_for(all, port);
        ASSERT_NE(r, nullptr);
        // Failed modules carry the same image list as good ones, the system image first. Size and
        // hash describe the file as given: the record says 40000 bytes, while the stored image is
        // compared with the padded data.
        const QJsonArray images = r->value("images").toArray();
        ASSERT_EQ(images.size(), 2);
        EXPECT_EQ(images[0].toObject()["command"].toString(), "a4000");
        EXPECT_EQ(images[0].toObject()["size"].toInt(), 40000);
        EXPECT_EQ(images[0].toObject()["sha256"].toString(), sha256(sys));
        EXPECT_EQ(images[1].toObject()["sha256"].toString(), sha256(app));
        EXPECT_EQ(r->value("duplicate").toBool(), port == again);
    }
    EXPECT_EQ(record_for(all, good)->value("outcome").toString(), "ok");
    EXPECT_EQ(record_for(all, again)->value("outcome").toString(), "ok");
    EXPECT_EQ(record_for(all, refusing)->value("error").toString(),
        "partition error: Please confirm if correct system image has been programmed");
    EXPECT_EQ(record_for(all, unplugged)->value("outcome").toString(), "failed");
    EXPECT_EQ(read_file(path("line.csv")).count('\n'), 5);

    // The cards: state, module ID, the duplicate mark, the outcome text, the advice.
    EXPECT_EQ(card(good)->accessibleName(), good + ": Done");
    EXPECT_EQ(card_text(good, "state"), "Done");
    EXPECT_EQ(card_text(good, "moduleId"), "Module ID: 00000000a1");
    EXPECT_EQ(card(good)->findChild<QProgressBar*>("progress")->value(), 100);
    EXPECT_EQ(card(again)->accessibleName(), again + ": Done, duplicate module ID");
    // Both cards contain the duplicate mark and differ in its visibility, so finding the label
    // would prove nothing.
    EXPECT_TRUE(card(again)->findChild<QLabel*>("duplicateMark")->isVisible());
    EXPECT_FALSE(card(good)->findChild<QLabel*>("duplicateMark")->isVisible());
    EXPECT_EQ(card_text(again, "location"), "USB 1-1.4:1.0");
    EXPECT_EQ(card(refusing)->accessibleName(), refusing + ": Failed");
    EXPECT_EQ(card_text(refusing, "outcome"),
        "partition error: Please confirm if correct system image has been programmed");
    EXPECT_TRUE(card_text(unplugged, "outcome").startsWith("Lost the connection to " + unplugged))
        << card_text(unplugged, "outcome").toStdString();
    // The operator sees the same advice on the card as the log keeps.
    EXPECT_EQ(card_text(unplugged, "hint"), record_for(all, unplugged)->value("hint").toString());
    EXPECT_EQ(card(good)->findChild<QProgressBar*>("progress")->accessibleName(), "Progress at " + good);

    EXPECT_EQ(counter("labelProgrammed"), "Programmed: 2");
    EXPECT_EQ(counter("labelFailed"), "Failed: 2");
    EXPECT_EQ(counter("labelDuplicates"), "Duplicates: 1");
    // Two programmed out of four finished is 50.0 %. The duplicate counts as programmed as well as
    // under its own counter.
    EXPECT_EQ(counter("labelYield"), "Yield: 50.0 %");
    EXPECT_TRUE(counter("labelRate").startsWith("Modules per hour: "));
    // The rate depends on how fast the test machine is, so the check is that there is a value, not
    // which one.
    EXPECT_NE(counter("labelRate"), "Modules per hour: n/a");
    EXPECT_EQ(p<QLabel>("labelLogPath")->text(), "Result log: " + path("line.jsonl"));
    EXPECT_EQ(p<QLabel>("labelRunState")->text(), "Finished");
}

// Slow modules (paced at 115200 baud), so the Stops come while blocks are on the wire.
class ProductionStopTest : public ProductionTest, public ::testing::WithParamInterface<int> { };

// The parameter is the number of Stops. After one, both modules finish with "ok" and their image
// is stored; after two, both records say "abandoned" and nothing is stored. Either way each module
// leaves exactly one record.
TEST_P(ProductionStopTest, OneStopFinishesTheModulesInProgressASecondAbandonsThem)
{
    const int stops = GetParam();
    ChildProcess a, b;
    const QString pa = sim(a, "00000001c1", { "--baud", "115200", "--pace-input" });
    const QString pb = sim(b, "00000001c2", { "--baud", "115200", "--pace-input" });
    ASSERT_FALSE(HasFailure());
    // At ten bits a byte, 24000 bytes take 24000 * 10 / 115200 = 2.08 s before any protocol
    // overhead, which leaves time for both Stops during the transfer.
    const QByteArray sys = random_bytes(24000, 8); // about 2.2 s on the wire
    make_production();
    set_up_images(sys);
    m_answerOk = true; // a system image without a user app is confirmed
    ASSERT_TRUE(m_production->start()) << m_production->setup_message().toStdString();
    // Waits until one of the modules shows progress above zero, so that a Stop meets a transfer
    // under way. Cards may not exist yet on the first polls, hence findChild and the null check
    // instead of card().
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const QString& port : { pa, pb }) {
                QGroupBox* c = m_production->findChild<QGroupBox*>("card:" + port);
                if (c && c->findChild<QProgressBar*>("progress")->value() > 0)
                    return true;
            }
            return false;
        },
        60000));
    // Stop from the keyboard.
    QTest::keyClick(m_production.get(), Qt::Key_F5, Qt::ShiftModifier);
    // The text goes on with the ports still in progress, so just its start is compared.
    EXPECT_TRUE(p<QLabel>("labelRunState")->text().startsWith("Finishing the modules in progress at "))
        << p<QLabel>("labelRunState")->text().toStdString();
    EXPECT_TRUE(m_production->running());
    if (stops == 2) {
        // The second Stop comes through the button, so the shortcut and the button are both
        // exercised. The button is then disabled, as there is no third step.
        p<QPushButton>("btnStop")->click();
        EXPECT_FALSE(p<QPushButton>("btnStop")->isEnabled());
    }
    ASSERT_TRUE(wait_run_end());
    const std::vector<QJsonObject> all = records();
    ASSERT_EQ(all.size(), 2u);
    for (const QJsonObject& r : all) {
        EXPECT_EQ(r["outcome"].toString(), stops == 1 ? "ok" : "abandoned");
        if (stops == 2) {
            EXPECT_TRUE(r["error"].toString().startsWith("abandoned by the operator while "));
        }
    }
    EXPECT_EQ(stored(path("out-00000001c1"), "a4000"), stops == 1 ? padded(sys) : "<not stored>");
    EXPECT_EQ(card(pa)->accessibleName(), pa + (stops == 1 ? ": Done" : ": Abandoned"));
    EXPECT_EQ(counter("labelProgrammed"), stops == 1 ? "Programmed: 2" : "Programmed: 0");
    // A run ended by Stop reads "Stopped", even if its modules all succeeded; one that ends by
    // itself reads "Finished".
    EXPECT_EQ(p<QLabel>("labelRunState")->text(), "Stopped");
    EXPECT_TRUE(p<QPushButton>("btnStart")->isEnabled());
}

// Each value runs as a test of its own, with a new fixture, new modules and a new log.
INSTANTIATE_TEST_SUITE_P(Production, ProductionStopTest, ::testing::Values(1, 2));

// Watch mode with scans far apart: a module started later is programmed, and so is one that
// takes its place at once under the same port name (a link that stays while the module behind it
// changes, as /dev/serial/by-path names do).
TEST_F(ProductionTest, WatchProgramsAModuleStartedLaterAndOneSwappedInAtTheSameName)
{
    const QByteArray sys = random_bytes(3000, 13);
    // With four seconds between scans, the swap below can fall between two of them. The port name
    // is then there at both scans, so the name alone cannot show that the module changed.
    make_production(4s);
    set_up_images(sys);
    p<QRadioButton>("radioWatch")->setChecked(true);
    ASSERT_TRUE(m_production->start()) << m_production->setup_message().toStdString();
    EXPECT_EQ(p<QLabel>("labelRunState")->text(), "Watching for modules: plug them in");

    // Created after the start, so the watch begins with no module present. Both modules are then
    // reached under this one name.
    PortAlias port(path("ttyFIXTURE0"), path("ports"));
    const auto plug = [&](ChildProcess& process, const QString& id) {
        const QString out = path("out-" + id);
        QDir().mkpath(out);
        // The module prints its own terminal name, and the alias is pointed at that. The line has
        // to be read first, as there is nothing to point at before it.
        process.start(sim_program(), { "module", "--id", id, "--out-dir", out, "--no-register" });
        const QString pty = QString::fromLocal8Bit(process.read_stdout_line(20s));
        EXPECT_FALSE(pty.isEmpty());
        EXPECT_TRUE(port.point_at(pty));
    };
    auto first = std::make_unique<ChildProcess>();
    plug(*first, "0000000aa1");
    ASSERT_TRUE(QTest::qWaitFor([&] { return counter("labelProgrammed") == "Programmed: 1"; }, 60000));
    EXPECT_EQ(card_text(port.name(), "moduleId"), "Module ID: 0000000aa1");

    first->terminate();
    // The first module must be gone before the alias moves on, so the two never run side by side.
    ASSERT_TRUE(first->wait(10s));
    ChildProcess second;
    plug(second, "0000000aa2");
    ASSERT_TRUE(QTest::qWaitFor([&] { return counter("labelProgrammed") == "Programmed: 2"; }, 60000));
    // The counter would also reach 2 if the first module were programmed twice; the ID on the card
    // shows that it was the second one.
    EXPECT_EQ(card_text(port.name(), "moduleId"), "Module ID: 0000000aa2");
    EXPECT_EQ(card(port.name())->accessibleName(), port.name() + ": Done");
    EXPECT_EQ(stored(path("out-0000000aa2"), "a4000"), padded(sys));

    // A watch goes on waiting for modules until it is stopped. None is in progress here, so a
    // shorter limit is enough.
    m_production->stop();
    ASSERT_TRUE(wait_run_end(20000));
    // Exactly two records show that neither module was programmed again while it stayed plugged
    // in.
    ASSERT_EQ(records().size(), 2u);
}

// Start is refused, with the reason, while the set-up is incomplete or invalid; nothing runs.
TEST_F(ProductionTest, AnIncompleteOrInvalidSetUpIsRefusedWithItsReason)
{
    write_file(path("sys.bin"), random_bytes(300, 5));
    write_file(path("plain.bin"), random_bytes(300, 6));
    struct Case {
        const char* name;
        std::function<void()> set_up;
        QString message;
    };
    const std::vector<Case> cases = {
        { "no images", [] {}, "No updates selected" },
        { "missing image", [this] { p<QLineEdit>("lineEditUserApp")->setText(path("missing.bin")); },
            "File not found: " + path("missing.bin") + ": No such file or directory" },
        { "not a merged file",
            [this] {
                p<QLineEdit>("lineEditUserApp")->clear();
                p<QLineEdit>("lineEditMerged")->setText(path("plain.bin"));
            },
            "Failed to extract files" },
        { "a FIFO as image (never opened, so nothing waits)",
            [this] {
                ASSERT_EQ(::mkfifo(QFile::encodeName(path("fifo.bin")).constData(), 0600), 0);
                p<QLineEdit>("lineEditMerged")->setText(path("fifo.bin"));
            },
            path("fifo.bin") + " is a FIFO, not a regular file" },
        { "no log",
            [this] {
                p<QLineEdit>("lineEditMerged")->clear();
                p<QLineEdit>("lineEditUserApp")->setText(path("sys.bin"));
            },
            "Choose the result log file" },
        { "unwritable log", [this] { p<QLineEdit>("lineEditLog")->setText(path("no-dir/line.jsonl")); },
            "Cannot open the result log " + path("no-dir/line.jsonl") + ": No such file or directory" },
        { "CSV without a file",
            [this] {
                p<QLineEdit>("lineEditLog")->setText(path("line.jsonl"));
                p<QCheckBox>("checkBoxCsv")->setChecked(true);
            },
            "Choose the CSV file, or clear \"Also write CSV\"" },
        { "boot check without a text",
            [this] {
                p<QCheckBox>("checkBoxCsv")->setChecked(false);
                p<QCheckBox>("checkBoxBoot")->setChecked(true);
            },
            "Enter the text to wait for on the console after the boot" },
        { "no module present", [this] { p<QCheckBox>("checkBoxBoot")->setChecked(false); },
            "No module port present" },
    };
    make_production();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.set_up();
        EXPECT_FALSE(m_production->start());
        EXPECT_FALSE(m_production->running());
        EXPECT_EQ(m_production->setup_message(), c.message);
        EXPECT_TRUE(p<QLabel>("labelSetupMessage")->isVisible());
        EXPECT_TRUE(p<QPushButton>("btnStart")->isEnabled());
    }
    // The set-up is kept for the next time.
    m_production->close();
    m_production.reset();
    make_production();
    EXPECT_EQ(p<QLineEdit>("lineEditUserApp")->text(), path("sys.bin"));
    EXPECT_EQ(p<QLineEdit>("lineEditLog")->text(), path("line.jsonl"));
}

// A port held by another process: the card and the record carry the advice the updater prints.
TEST_F(ProductionTest, APortThatCannotBeOpenedGetsTheHint)
{
    ChildProcess a;
    const QString port = sim(a, "0000000f01");
    ASSERT_FALSE(HasFailure());
    SerialPort holder; // this test process, with the serial library's lock on the port
    // The port stays open in this process until the test body ends, which covers the whole run.
    // That is why the expected hint contains this process's own ID.
    ASSERT_TRUE(holder.open(port, {}));
    make_production();
    set_up_images(random_bytes(300, 9), random_bytes(300, 10));
    ASSERT_TRUE(m_production->start()) << m_production->setup_message().toStdString();
    ASSERT_TRUE(wait_run_end());
    const QString hint = QStringLiteral("Hint: %1 is in use by process %2 (").arg(port).arg(::getpid());
    // What follows the bracket depends on the process that runs the test, so the comparison stops
    // there.
    EXPECT_TRUE(card_text(port, "hint").startsWith(hint)) << card_text(port, "hint").toStdString();
    EXPECT_TRUE(card(port)->findChild<QLabel*>("hint")->isVisible());
    EXPECT_EQ(card_text(port, "outcome"), "Failed to open " + port);
    ASSERT_EQ(records().size(), 1u);
    EXPECT_TRUE(records()[0]["hint"].toString().startsWith(hint));
    EXPECT_EQ(counter("labelFailed"), "Failed: 1");
    // No module programmed out of one finished gives 0.0 %, not "n/a".
    EXPECT_EQ(counter("labelYield"), "Yield: 0.0 %");
}

// With a line database, every attempt goes there too, under the station's name; a URL with a
// password or one that cannot be read is refused, and the kept set-up never holds a password.
TEST_F(ProductionTest, TheLineDatabaseGetsEveryRecordAndNeverAPassword)
{
    ChildProcess a;
    ChildProcess b;
    const QString first = sim(a, "0000000db1");
    const QString second = sim(b, "0000000db2");
    ASSERT_FALSE(HasFailure());
    make_production();
    set_up_images(random_bytes(300, 21), random_bytes(500, 22));

    for (const auto& [url, message] : std::vector<std::pair<QString, QString>> {
             { "postgresql://line:secret@db.factory/line1",
                 "The line database's password goes in ~/.pgpass or a service file, not in the URL: the "
                 "window keeps its set-up in the settings" },
             { "mysql://db.factory/line1", QString() } }) {
        SCOPED_TRACE(url.toStdString());
        p<QLineEdit>("lineEditDatabase")->setText(url);
        EXPECT_FALSE(m_production->start());
        EXPECT_FALSE(m_production->running());
        if (!message.isEmpty()) {
            EXPECT_EQ(m_production->setup_message(), message);
        }
        EXPECT_FALSE(m_production->setup_message().contains("secret"));
    }

    const QString db = path("line.sqlite");
    p<QLineEdit>("lineEditDatabase")->setText("sqlite:" + db);
    p<QLineEdit>("lineEditStation")->setText("bench-7");
    ASSERT_TRUE(m_production->start()) << m_production->setup_message().toStdString();
    ASSERT_TRUE(wait_run_end());
    ASSERT_EQ(records().size(), 2u);

    {
        QSqlDatabase c = QSqlDatabase::addDatabase("QSQLITE", "production-test");
        c.setDatabaseName(db);
        ASSERT_TRUE(c.open()) << c.lastError().text().toStdString();
        QSqlQuery q(c);
        ASSERT_TRUE(
            q.exec("SELECT station, port, module_id, outcome FROM module_attempt ORDER BY module_id"));
        QStringList rows;
        while (q.next())
            rows << QStringList { q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                q.value(3).toString() }
                        .join('|');
        EXPECT_EQ(rows,
            (QStringList { "bench-7|" + first + "|0000000db1|ok", "bench-7|" + second + "|0000000db2|ok" }));
        c.close();
    }
    QSqlDatabase::removeDatabase("production-test");

    // A password typed but never started with is not kept either.
    p<QLineEdit>("lineEditDatabase")->setText("postgresql://line:secret@db.factory/line1");
    m_production->close();
    m_production.reset();
    make_production();
    EXPECT_EQ(p<QLineEdit>("lineEditDatabase")->text(), "postgresql://line@db.factory/line1");
    EXPECT_EQ(p<QLineEdit>("lineEditStation")->text(), "bench-7");
}

// Closing while modules are in progress asks first; the answer "Cancel" keeps them going.
TEST_F(ProductionTest, ClosingWithModulesInProgressAsksFirst)
{
    ChildProcess a;
    const QString port = sim(a, "0000000c01", { "--baud", "115200", "--pace-input" });
    ASSERT_FALSE(HasFailure());
    make_production();
    set_up_images(random_bytes(24000, 11), random_bytes(300, 12));
    ASSERT_TRUE(m_production->start());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            auto* c = m_production->findChild<QGroupBox*>("card:" + port);
            // Waits for the state "Programming", because the question is asked about modules in
            // progress.
            return c && c->findChild<QLabel*>("state")->text() == "Programming";
        },
        60000));
    m_answerOk = false;
    // close() returns false when the window refuses the close event, so this shows that "Cancel"
    // kept it open.
    EXPECT_FALSE(m_production->close());
    ASSERT_FALSE(m_messages.empty());
    EXPECT_EQ(m_messages.back().text,
        "Modules are being programmed at " + port + ". Abandon them and close the window?");
    EXPECT_TRUE(m_production->running());
    m_answerOk = true;
    EXPECT_TRUE(m_production->close());
    // Nothing waits between close() and these checks, so by the time close() returns the run must
    // have ended and the abandoned module's record must be in the log.
    EXPECT_FALSE(m_production->running());
    ASSERT_EQ(records().size(), 1u);
    EXPECT_EQ(records()[0]["outcome"].toString(), "abandoned");
}

// The main window's way in: the button beside Help and Ctrl+Shift+P open one Production window.
TEST_F(ProductionTest, TheMainWindowOpensTheProductionWindow)
{
    MainWindow& window = make_window();
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    auto* button = w<QPushButton>("btnProduction");
    ASSERT_NE(button, nullptr);
    button->click();
    // The Production window is found as a child of the main window, so it is owned by it.
    auto* opened = window.findChild<ProductionWindow*>();
    ASSERT_NE(opened, nullptr);
    EXPECT_TRUE(opened->isVisible());
    opened->close();
    // Closing the Production window does not hand the focus back reliably, and a shortcut needs
    // its window to be active.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(&window, Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
    // The pointer from the first opening is used again: closing hides the window without deleting
    // it, and the shortcut shows the same object. The count of one confirms that no second window
    // was made.
    EXPECT_TRUE(opened->isVisible());
    EXPECT_EQ(window.findChildren<ProductionWindow*>().size(), 1);
}

// A module that fails part-way keeps the progress it reached on its card, even when it fails
// between two progress reports; and a card is as wide as its content, not as wide as the window.
TEST_F(ProductionTest, AFailedCardKeepsItsProgressAndCardsFitTheirContent)
{
    ChildProcess a;
    const QString port = sim(a, "0000000e51", { "--unplug-after-blocks", "100" });
    ASSERT_FALSE(HasFailure());
    make_production();
    m_production->resize(1600, 800);
    set_up_images(random_bytes(40000, 41), random_bytes(2000, 42));
    ASSERT_TRUE(m_production->start()) << m_production->setup_message().toStdString();
    ASSERT_TRUE(wait_run_end());
    EXPECT_EQ(card_text(port, "state"), "Failed");
    // 100 of the 330 blocks went before the module was pulled.
    const int progress = card(port)->findChild<QProgressBar*>("progress")->value();
    EXPECT_GE(progress, 20);
    EXPECT_LE(progress, 35);
    QCoreApplication::processEvents();
    EXPECT_EQ(card(port)->width(), card(port)->sizeHint().width());
    EXPECT_LT(card(port)->width(), 400);
}

// A password anywhere in the URL is refused at Start and never kept in the settings, whether the
// URL parses or not.
TEST_F(ProductionTest, APasswordInTheDatabaseUrlNeverReachesTheSettings)
{
    struct Case {
        QString typed;
        QString kept;
    };
    const std::vector<Case> cases = {
        { "postgresql://u@db.factory/x?password=secret", "postgresql://u@db.factory/x?password=" },
        { "postgresql://u@db.factory/x?sslmode=require&password=secret",
            "postgresql://u@db.factory/x?sslmode=require&password=" },
        { "postgresql://u:secret@db.factory/x", "postgresql://u@db.factory/x" },
        { "postgresql://u:secret@db.factory/x?password=secret", "postgresql://u@db.factory/x?password=" },
    };
    write_file(path("app.bin"), random_bytes(300, 43));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        make_production();
        p<QLineEdit>("lineEditUserApp")->setText(path("app.bin"));
        p<QLineEdit>("lineEditLog")->setText(path("line.jsonl"));
        p<QLineEdit>("lineEditDatabase")->setText(c.typed);
        EXPECT_FALSE(m_production->start());
        EXPECT_FALSE(m_production->setup_message().contains("secret"));
        m_production->close();
        m_production.reset();
        QSettings s(QStringLiteral("Tarvexa"), QStringLiteral("Quillark"));
        s.sync();
        EXPECT_FALSE(read_file(s.fileName()).contains("secret")) << s.fileName().toStdString();
        make_production();
        EXPECT_EQ(p<QLineEdit>("lineEditDatabase")->text(), c.kept);
        m_production.reset();
    }
}

// The window is a window of its own to assistive technology and the window manager, its counters
// a group, and with every field filled every control in it has a name.
TEST_F(ProductionTest, TheWindowIsATopLevelWindowAndEveryControlIsNamed)
{
    MainWindow& window = make_window();
    window.show();
    w<QPushButton>("btnProduction")->click();
    auto* production = window.findChild<ProductionWindow*>();
    ASSERT_NE(production, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(production));
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(production);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), QAccessible::Window);
    EXPECT_EQ(a->text(QAccessible::Name), "Production - Tarvexa Quillark");
    ASSERT_NE(production->windowHandle(), nullptr);
    EXPECT_EQ(production->windowHandle()->transientParent(), nullptr) << "kept out of the taskbar";
    auto* counters = production->findChild<QWidget*>("labelProgrammed")->parentWidget();
    EXPECT_EQ(QAccessible::queryAccessibleInterface(counters)->role(), QAccessible::Grouping);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(counters)->text(QAccessible::Name), "Counters");

    for (QLineEdit* field : production->findChildren<QLineEdit*>())
        field->setText("x");
    for (QCheckBox* box : production->findChildren<QCheckBox*>())
        box->setChecked(true);
    QCoreApplication::processEvents();
    QStringList unnamed;
    for (QWidget* control : production->findChildren<QWidget*>()) {
        const bool control_kind = qobject_cast<QAbstractButton*>(control)
            || qobject_cast<QAbstractSpinBox*>(control)
            || (qobject_cast<QLineEdit*>(control)
                && !qobject_cast<QAbstractSpinBox*>(control->parentWidget()));
        if (!control->isVisible() || !control_kind)
            continue;
        QAccessibleInterface* i = QAccessible::queryAccessibleInterface(control);
        bool labelled = !i->relations(QAccessible::Label).isEmpty();
        if (i->text(QAccessible::Name).trimmed().isEmpty() && !labelled)
            unnamed << QStringLiteral("%1 %2").arg(control->metaObject()->className(), control->objectName());
    }
    EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join(", ").toStdString();
    production->close();
}

// The question on closing during a run: Enter and Escape keep the modules going. Abandoning them
// closes the window once the station has ended, and the window keeps serving events meanwhile.
TEST_F(ProductionTest, TheCloseQuestionKeepsTheModulesByDefaultAndClosingDoesNotBlock)
{
    ChildProcess a;
    const QString port = sim(a, "0000000c02", { "--baud", "115200", "--pace-input" });
    ASSERT_FALSE(HasFailure());
    make_production();
    set_up_images(random_bytes(24000, 44), random_bytes(300, 45));
    ASSERT_TRUE(m_production->start());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            auto* c = m_production->findChild<QGroupBox*>("card:" + port);
            return c && c->findChild<QLabel*>("state")->text() == "Programming";
        },
        60000));

    std::optional<QMessageBox::StandardButton> default_button;
    std::optional<QMessageBox::StandardButton> escape_button;
    bool abandon = false;
    set_dialog_handler([&](QDialog& d) {
        auto* box = qobject_cast<QMessageBox*>(&d);
        EXPECT_NE(box, nullptr);
        if (!box)
            return int(QDialog::Rejected);
        default_button = box->standardButton(box->defaultButton());
        escape_button = box->standardButton(qobject_cast<QAbstractButton*>(box->escapeButton()));
        return int(abandon ? QMessageBox::Ok : QMessageBox::Cancel);
    });
    EXPECT_FALSE(m_production->close());
    EXPECT_EQ(default_button, QMessageBox::Cancel);
    EXPECT_EQ(escape_button, QMessageBox::Cancel);
    EXPECT_TRUE(m_production->running());

    abandon = true;
    bool served = false;
    QTimer::singleShot(0, [&] { served = m_production->running(); });
    EXPECT_TRUE(m_production->close());
    EXPECT_TRUE(served) << "no event was served while the station ended";
    EXPECT_FALSE(m_production->running());
    ASSERT_EQ(records().size(), 1u);
    EXPECT_EQ(records()[0]["outcome"].toString(), "abandoned");
}

// A module swapped for one that is slow to answer: while the new one is captured its card shows
// no identity, to the eye or to a screen reader, rather than the one before it.
TEST_F(ProductionTest, ASwappedModuleShowsNoStaleIdentity)
{
    make_production(300ms);
    set_up_images(random_bytes(3000, 46));
    p<QRadioButton>("radioWatch")->setChecked(true);
    ASSERT_TRUE(m_production->start()) << m_production->setup_message().toStdString();
    PortAlias port(path("ttyFIXTURE1"), path("ports"));
    const auto plug = [&](ChildProcess& process, const QStringList& args) {
        process.start(sim_program(), QStringList { "module", "--no-register" } + args);
        const QString pty = QString::fromLocal8Bit(process.read_stdout_line(20s));
        EXPECT_FALSE(pty.isEmpty());
        EXPECT_TRUE(port.point_at(pty));
    };
    const auto state = [&] {
        auto* c = m_production->findChild<QGroupBox*>("card:" + port.name());
        return c ? c->findChild<QLabel*>("state")->text() : QString();
    };
    auto first = std::make_unique<ChildProcess>();
    QDir().mkpath(path("out-first"));
    plug(*first, { "--id", "0000000ab1", "--out-dir", path("out-first") });
    ASSERT_TRUE(QTest::qWaitFor([&] { return state() == "Done"; }, 60000));
    ASSERT_EQ(card(port.name())->accessibleDescription(), "Module ID 0000000ab1");

    first->terminate();
    ASSERT_TRUE(first->wait(10s));
    ChildProcess silent;
    plug(silent, { "--id", "0000000ab2", "--silent" });
    ASSERT_TRUE(QTest::qWaitFor([&] { return state() == "Capturing"; }, 30000));
    EXPECT_EQ(card(port.name())->accessibleDescription(), "");
    EXPECT_EQ(card_text(port.name(), "moduleId"), "Module ID: (not read yet)");
    EXPECT_EQ(card(port.name())->accessibleName(), port.name() + ": Capturing");

    m_production->stop();
    m_production->stop();
    ASSERT_TRUE(wait_run_end(20000));
}

// A signed release package in the set-up: every module gets its verified bytes; with "Only
// signed release packages" on, image files are refused at Start, and so is a package of a key
// nobody trusts.
TEST_F(ProductionTest, ASignedReleasePackageIsProgrammedAndLooseFilesAreRefusedWhenRequired)
{
    ReleasePackages kit(m_dir.path());
    if (!kit.available())
        GTEST_SKIP() << "minisign is not installed (scripts/install-deps installs it)";
    struct RestoreConfigHome {
        QByteArray value = qgetenv("XDG_CONFIG_HOME");
        ~RestoreConfigHome() { qputenv("XDG_CONFIG_HOME", value); }
    } restore;
    qputenv("XDG_CONFIG_HOME", path("config").toLocal8Bit());
    QSettings(QStringLiteral("Tarvexa"), QStringLiteral("Quillark"))
        .setValue(QStringLiteral("trusted_keys"), QStringList { kit.make_key("release") });
    kit.make_key("stranger");
    const QByteArray sys = pattern(6000, 4), app = pattern(1300, 5);
    write_file(path("sys.bin"), sys);
    write_file(path("app.bin"), app);
    const QStringList images { "--system", path("sys.bin"), "--user", path("app.bin") };
    const QString pkg = kit.make("r.qpkg", "3.1", images);
    const QString foreign = kit.make("foreign.qpkg", "3.1", images, "stranger");

    ChildProcess a, b;
    const QString pa = sim(a, "00000000d1");
    const QString pb = sim(b, "00000000d2");
    make_production();
    p<QLineEdit>("lineEditLog")->setText(path("line.jsonl"));
    p<QCheckBox>("checkBoxRequirePackage")->setChecked(true);
    p<QLineEdit>("lineEditSystemImage")->setText(path("sys.bin"));
    EXPECT_FALSE(m_production->start());
    EXPECT_EQ(m_production->setup_message(),
        "Only signed release packages are programmed here: choose a release package instead of image files.");
    p<QLineEdit>("lineEditPackage")->setText(pkg);
    EXPECT_FALSE(m_production->start());
    EXPECT_EQ(m_production->setup_message(), "Choose either a release package or image files, not both.");
    p<QLineEdit>("lineEditSystemImage")->clear();
    p<QLineEdit>("lineEditPackage")->setText(foreign);
    EXPECT_FALSE(m_production->start());
    EXPECT_TRUE(m_production->setup_message().startsWith("The package is signed by key "))
        << m_production->setup_message().toStdString();
    EXPECT_EQ(m_production->release(), nullptr);

    // Chosen through the browse button, as an operator does.
    m_fileAnswers.push_back(pkg);
    p<QPushButton>("browsePackage")->click();
    EXPECT_EQ(p<QLineEdit>("lineEditPackage")->text(), pkg);
    EXPECT_EQ(m_fileRequests.back().filter, "Release Packages (*.qpkg);;All files (*)");
    ASSERT_TRUE(m_production->start()) << m_production->setup_message().toStdString();
    ASSERT_NE(m_production->release(), nullptr);
    EXPECT_EQ(m_production->release()->manifest.version, "3.1");
    ASSERT_TRUE(wait_run_end());
    for (const QString& id : { QStringLiteral("00000000d1"), QStringLiteral("00000000d2") }) {
        EXPECT_EQ(stored(path("out-" + id), "a4000"), padded(sys));
        EXPECT_EQ(stored(path("out-" + id), "s"), padded(app));
    }
    const std::vector<QJsonObject> all = records();
    ASSERT_EQ(all.size(), 2u);
    for (const QString& port : { pa, pb }) {
        const QJsonObject* r = record_for(all, port);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->value("outcome").toString(), "ok");
        EXPECT_EQ(r->value("images").toArray()[1].toObject()["sha256"].toString(), sha256(app));
        // The record names the release it carries.
        const QJsonObject release = r->value("package").toObject();
        EXPECT_EQ(release.value("version").toString(), "3.1");
        EXPECT_EQ(release.value("key_id").toString(), m_production->release()->key_id);
        EXPECT_EQ(release.value("manifest_sha256").toString(),
            QString::fromLatin1(m_production->release()->manifest_sha256.toHex()));
    }

    // Both are kept for the next time.
    m_production->close();
    m_production.reset();
    make_production();
    EXPECT_EQ(p<QLineEdit>("lineEditPackage")->text(), pkg);
    EXPECT_TRUE(p<QCheckBox>("checkBoxRequirePackage")->isChecked());
}
