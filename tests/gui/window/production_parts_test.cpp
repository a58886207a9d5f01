// The parts of the Production window on their own: the station's events as signals (a run of
// many virtual modules, every event delivered once and in order), a card that forgets the module
// before the one at its port now, and the order the cards stand in.
#include "app/production/production_card.h"
#include "app/production/station_signals.h"
#include "test_files.h"
#include "test_images.h"
#include "window_fixture.h"

#include <QLabel>
#include <QProgressBar>
#include <algorithm>
#include <map>
#include <random>

using namespace quillark;
using namespace quillark::testing;
using station::PortState;
using station::StationEvent;

namespace {

class StationSignalsTest : public WindowTest { };

} // namespace

TEST_F(StationSignalsTest, EveryEventOfAManyModuleRunArrivesOnceAndInOrder)
{
    constexpr int MODULES = 8;
    std::vector<std::unique_ptr<ChildProcess>> sims;
    std::vector<QString> ports;
    for (int i = 0; i < MODULES; ++i) {
        sims.push_back(std::make_unique<ChildProcess>());
        const QString id = QStringLiteral("00000e00%1").arg(i, 2, 10, QLatin1Char('0'));
        const QString out = path("out-" + id);
        QDir().mkpath(out);
        QStringList args { "module", "--id", id, "--out-dir", out };
        if (i == 0)
            args << "--refuse-images"
                 << "-1"; // one failure among them
        ports.push_back(start_sim(*sims.back(), args));
    }
    ASSERT_FALSE(HasFailure());
    write_file(path("sys.bin"), random_bytes(6000, 31));

    station::StationConfig config;
    config.images = station::load_images({ { "a4000", path("sys.bin"), nullptr } });
    config.ports = ports;
    config.link = options().serial.link;
    config.timing.progress_interval = std::chrono::milliseconds(0); // an event for every block
    station::ResultLog log(path("line.jsonl"));
    StationSignals adapter(std::move(config), log);
    std::vector<StationEvent> seen;
    int ended = 0;
    std::size_t events_at_end = 0;
    QObject::connect(&adapter, &StationSignals::event, [&](const StationEvent& e) {
        EXPECT_EQ(ended, 0) << "an event after the end";
        seen.push_back(e);
    });
    QObject::connect(&adapter, &StationSignals::ended, [&] {
        ++ended;
        events_at_end = seen.size();
    });
    ASSERT_EQ(adapter.start(), MODULES);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended > 0; }, 60000));
    QTest::qWait(200); // nothing more comes
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(seen.size(), events_at_end);

    // Each port's events in the order its worker queued them: Started first, one Identity,
    // progress that never goes back, Finished last with the record the log holds.
    std::map<QString, std::vector<const StationEvent*>> by_port;
    for (const StationEvent& e : seen)
        by_port[e.port].push_back(&e);
    ASSERT_EQ(by_port.size(), std::size_t(MODULES));
    const std::vector<QJsonObject> records = station::read_result_log(path("line.jsonl")).records;
    ASSERT_EQ(records.size(), std::size_t(MODULES));
    for (const QString& port : ports) {
        SCOPED_TRACE(port.toStdString());
        const auto& events = by_port[port];
        ASSERT_GE(events.size(), 3u);
        EXPECT_EQ(events.front()->kind, StationEvent::Kind::Started);
        EXPECT_EQ(events.back()->kind, StationEvent::Kind::Finished);
        const auto count = [&](StationEvent::Kind k) {
            return std::count_if(
                events.begin(), events.end(), [k](const StationEvent* e) { return e->kind == k; });
        };
        EXPECT_EQ(count(StationEvent::Kind::Started), 1);
        EXPECT_EQ(count(StationEvent::Kind::Identity), 1);
        EXPECT_EQ(count(StationEvent::Kind::Finished), 1);
        qint64 done = -1;
        PortState state = PortState::Capturing;
        for (const StationEvent* e : events) {
            if (e->kind == StationEvent::Kind::Progress) {
                EXPECT_GE(e->done_bytes, done);
                done = e->done_bytes;
            }
            if (e->kind == StationEvent::Kind::State) {
                EXPECT_GE(int(e->state), int(state));
                state = e->state;
            }
        }
        const bool refusing = port == ports[0];
        EXPECT_EQ(events.back()->state, refusing ? PortState::Failed : PortState::Done);
        if (!refusing) {
            EXPECT_GT(count(StationEvent::Kind::Progress), 20) << "a block's progress went missing";
        }
    }
}

// A module taken away and another put in its place: from the moment the new one's attempt starts
// the card says nothing of the one before, to the eye or to a screen reader, until the new one
// has said who it is.
TEST(ProductionCard, ANewAttemptOrAFreedPortForgetsTheModuleBefore)
{
    ProductionCard card(QStringLiteral("/dev/ttyUSB0"), nullptr);
    const auto id_text = [&] { return card.findChild<QLabel*>("moduleId")->text(); };
    const auto duplicate_shown = [&] { return !card.findChild<QLabel*>("duplicateMark")->isHidden(); };
    station::ModuleRecord rec;
    rec.module_id = QStringLiteral("0000000aa1");
    rec.duplicate = true;
    rec.outcome = QStringLiteral("ok");

    const auto first_module_done = [&] {
        card.started(QStringLiteral("1-1.2:1.0"));
        card.set_identity(rec.module_id, true);
        card.set_progress(50, 100);
        card.finished(PortState::Done, rec, {});
        ASSERT_EQ(card.accessibleDescription(), "Module ID 0000000aa1");
        ASSERT_TRUE(duplicate_shown());
    };

    first_module_done();
    card.started(QStringLiteral("1-1.2:1.0")); // swapped in at once under the same name
    for (PortState s : { PortState::Capturing, PortState::Identifying }) {
        card.set_state(s);
        EXPECT_EQ(card.accessibleDescription(), "");
        EXPECT_EQ(id_text(), "Module ID: (not read yet)");
        EXPECT_FALSE(duplicate_shown());
        EXPECT_FALSE(card.accessibleName().contains("duplicate")) << card.accessibleName().toStdString();
        EXPECT_EQ(card.findChild<QProgressBar*>("progress")->value(), 0);
    }
    card.set_identity(QStringLiteral("0000000aa2"), false);
    EXPECT_EQ(card.accessibleDescription(), "Module ID 0000000aa2");

    first_module_done();
    card.set_free(); // taken away; nothing in its place yet
    EXPECT_EQ(card.accessibleDescription(), "");
    EXPECT_EQ(card.accessibleName(), "/dev/ttyUSB0: Waiting for a module");
    EXPECT_EQ(id_text(), "");
    EXPECT_FALSE(duplicate_shown());
}

TEST(ProductionCard, PortsStandInTheOrderAPersonReadsTheirNumbers)
{
    const QStringList expected { "/dev/pts/2", "/dev/pts/6", "/dev/pts/10", "/dev/pts/99", "/dev/pts/100",
        "/dev/ttyACM1", "/dev/ttyUSB1", "/dev/ttyUSB01", "/dev/ttyUSB2", "/dev/ttyUSB10", "COM3", "COM12",
        "COM12a" };
    QStringList shuffled = expected;
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        std::shuffle(shuffled.begin(), shuffled.end(), random);
        std::sort(shuffled.begin(), shuffled.end(), port_name_less);
        ASSERT_EQ(shuffled, expected);
    }
    for (const QString& name : expected)
        EXPECT_FALSE(port_name_less(name, name)) << name.toStdString();
}
