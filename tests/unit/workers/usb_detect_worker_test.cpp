// The device detector: one scan over a fixed port list, its JSON text, and a failing scan.
#include "signal_recorder.h"
#include "workers/usb_detect_worker.h"

#include <QSignalSpy>
#include <chrono>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>

using namespace quillark;
using quillark::testing::wait_until;
using json = nlohmann::ordered_json;

namespace {

// Runs one detector over these ports; returns the emitted texts.
QStringList scan(std::shared_ptr<const PortEnumerator> enumerator)
{
    // The worker runs on its own copy of the caller's port source, so each test decides what the
    // scan sees and no real port is listed.
    LinkOptions options;
    options.enumerator = std::move(enumerator);
    USBTarvexaDetectorWorker detector(nullptr, options);
    // Built before start(), so that no signal can be emitted before its connection exists. The
    // recorder and the spy live on the test thread; only the recorder is connected to the worker.
    quillark::testing::SignalRecorder recorder(&detector);
    QSignalSpy received(&recorder, &quillark::testing::SignalRecorder::received);
    detector.start();
    // "finished" is the last signal of the thread, and queued signals arrive in the order they
    // were emitted. Once it is counted, anything the scan emitted has been recorded, and the
    // checks below need no further waiting.
    EXPECT_TRUE(wait_until([&] { return recorder.count("finished") == 1; }));
    EXPECT_EQ(recorder.count("update_status"), 0);
    QStringList out;
    for (const auto& args : received) {
        if (args.at(0).toString() == "found_devices")
            out << args.at(1).toString();
        else
            EXPECT_EQ(args.at(0).toString(), "finished"); // the scan says nothing else
    }
    return out;
}

json scan_one(std::vector<PortInfo> ports)
{
    const QStringList texts = scan(std::make_shared<FixedPortEnumerator>(std::move(ports)));
    EXPECT_EQ(texts.size(), 1);
    // The null object stands in for a missing text, because first() needs a non-empty list. The
    // size check above has already marked the test as failed by then.
    return texts.isEmpty() ? json() : json::parse(texts.first().toStdString());
}

// `json` is the ordered variant here, so items() walks the members in the order of the parsed
// text. With the plain variant they would come out sorted and the order checks would prove
// nothing.
std::vector<std::string> keys(const json& o)
{
    std::vector<std::string> out;
    for (const auto& [k, v] : o.items())
        out.push_back(k);
    return out;
}

} // namespace

TEST(UsbDetectWorker, NoPortGivesAnEmptyObject)
{
    const QStringList texts = scan(std::make_shared<FixedPortEnumerator>(std::vector<PortInfo> {}));
    ASSERT_EQ(texts.size(), 1);
    EXPECT_EQ(texts.first(), "{}");
}

TEST(UsbDetectWorker, UnknownPortCarriesTheUnknownEntryNotItsOwnIds)
{
    // The second port has ids and a location but matches no known device. All of these must come
    // out as null, exactly as for the first port, which has none.
    const json map = scan_one({ { "/dev/ttyS0", std::nullopt, std::nullopt, std::nullopt },
        { "/dev/ttyACM7", 0x1234, 0x5678, QStringLiteral("1-2:1.0") } });
    const json expected = json::parse(R"({
        "/dev/ttyS0": {"DisplayName": "Unknown", "VID": null, "PID": null, "ChipType": null, "interfaceNum": null},
        "/dev/ttyACM7": {"DisplayName": "Unknown", "VID": null, "PID": null, "ChipType": null, "interfaceNum": null}
    })");
    EXPECT_EQ(map, expected);
    EXPECT_EQ(keys(map["/dev/ttyS0"]),
        (std::vector<std::string> { "DisplayName", "VID", "PID", "ChipType", "interfaceNum" }));
}

TEST(UsbDetectWorker, TornselInterfacesAndKitsKeepThePortOrder)
{
    // Names deliberately out of alphabetical order: a sorted object would reorder them.
    const json map = scan_one({
        { "/dev/ttyUSB9", 0x0403, 0x6001, QStringLiteral("3-1:1.0") },
        { "/dev/ttyACM1", 0x2FE3, 0x4D79, QStringLiteral("1-1.4:1.3") },
        { "/dev/ttyACM0", 0x2FE3, 0x4D79, QStringLiteral("1-1.4:1.0") },
        { "/dev/ttyS0", std::nullopt, std::nullopt, std::nullopt },
    });
    EXPECT_EQ(keys(map),
        (std::vector<std::string> { "/dev/ttyUSB9", "/dev/ttyACM1", "/dev/ttyACM0", "/dev/ttyS0" }));
    // JSON has no hexadecimal, so the ids appear in decimal: 0x2FE3 is 12259 and 0x4D79 is 19833.
    // The two ports share both ids; the interface at the end of the location, ".0" or ".3", is
    // what tells the module from the BLE adapter.
    EXPECT_EQ(map["/dev/ttyACM0"],
        json::parse(R"({"DisplayName": "Tarvexa Tornsel Module", "VID": 12259, "PID": 19833,
                        "ChipType": "Module", "interfaceNum": 0})"));
    EXPECT_EQ(map["/dev/ttyACM1"],
        json::parse(R"({"DisplayName": "Tarvexa Tornsel BLE Adapter", "VID": 12259, "PID": 19833,
                        "ChipType": "BLE", "interfaceNum": 3})"));
    // The location of this port ends in ".0" as well, yet its interface stays null: for this pair
    // of ids (1027 and 24577) the number is not reported.
    EXPECT_EQ(map["/dev/ttyUSB9"], json::parse(R"({"DisplayName": "Tarvexa Module", "VID": 1027, "PID": 24577,
                        "ChipType": "Module", "interfaceNum": null})"));
    EXPECT_EQ(map["/dev/ttyS0"]["DisplayName"], "Unknown");
}

TEST(UsbDetectWorker, FailingEnumerationEndsWithoutEmitting)
{
    // The exception is thrown on the worker thread, where the test could not catch it. The worker
    // has to stop it itself: scan() still waits for "finished" and accepts no "update_status".
    struct Broken : PortEnumerator {
        std::vector<PortInfo> list_ports() const override { throw std::runtime_error("sysfs unreadable"); }
    };
    EXPECT_TRUE(scan(std::make_shared<Broken>()).isEmpty());
}

TEST(UsbDetectWorker, PortNamesAreEscapedAsJson)
{
    // An unescaped quote or backslash would break the parse in scan_one(), and a wrongly encoded é
    // would change the key, so getting the same name back covers both.
    const json map = scan_one({ { "COM3 \"quoted\" \\ é", std::nullopt, std::nullopt, std::nullopt } });
    EXPECT_EQ(keys(map), std::vector<std::string> { "COM3 \"quoted\" \\ é" });
}

namespace {

// A port listing that takes a while, as sysfs can on a busy machine.
class SlowEnumerator : public PortEnumerator {
public:
    std::vector<PortInfo> list_ports() const override
    {
        // Long enough for shutdown() to be called while the listing is still in progress.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return { { "/dev/ttyUSB0", 0x0403, 0x6001, QString("1-1:1.0") } };
    }
};

} // namespace

TEST(UsbDetectWorker, ShutdownDuringAScanLetsItEndInsteadOfKillingIt)
{
    LinkOptions options;
    options.enumerator = std::make_shared<SlowEnumerator>();
    USBTarvexaDetectorWorker detector(nullptr, options);
    QSignalSpy found(&detector, &USBTarvexaDetectorWorker::found_devices);
    detector.start();
    ASSERT_TRUE(wait_until([&] { return detector.isRunning(); }));
    detector.shutdown();
    // Checked without waiting: shutdown() may return only once the thread has ended.
    EXPECT_TRUE(detector.isFinished());
    // The scan ran to its end: its result was emitted rather than cut off.
    EXPECT_TRUE(wait_until([&] { return found.count() == 1; }));
}
