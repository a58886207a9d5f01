#include "workers/usb_detect_worker.h"

#include <QLoggingCategory>
#include <nlohmann/json.hpp>

namespace quillark {

namespace {
Q_LOGGING_CATEGORY(lcDetector, "USBTarvexaDetectorWorker")

template <typename T> nlohmann::ordered_json or_null(const std::optional<T>& v)
{
    return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

nlohmann::ordered_json encode_entry(const TarvexaUSBDevice& d)
{
    nlohmann::ordered_json o = nlohmann::ordered_json::object();
    o["DisplayName"] = d.DisplayName.toStdString();
    o["VID"] = or_null(d.VID);
    o["PID"] = or_null(d.PID);
    o["ChipType"]
        = d.ChipType ? nlohmann::ordered_json(d.ChipType->toStdString()) : nlohmann::ordered_json(nullptr);
    o["interfaceNum"] = or_null(d.interfaceNum);
    return o;
}
} // namespace

QString encode_device_map(const std::vector<std::pair<QString, TarvexaUSBDevice>>& ports)
{
    // QJsonObject would sort the ports by name; the list keeps the enumeration's order.
    nlohmann::ordered_json map = nlohmann::ordered_json::object();
    for (const auto& [name, device] : ports)
        map[name.toStdString()] = encode_entry(device);
    return QString::fromStdString(map.dump());
}

USBTarvexaDetectorWorker::USBTarvexaDetectorWorker(QObject* parent, LinkOptions link_options)
    : QThread(parent)
    , m_linkOptions(std::move(link_options))
{
}

USBTarvexaDetectorWorker::~USBTarvexaDetectorWorker()
{
    wait();
}

void USBTarvexaDetectorWorker::shutdown()
{
    // A scan lists the ports once and ends by itself. Ending it by force would unwind its C++
    // frames through thread cancellation, which aborts the whole program, so wait for it.
    wait();
}

void USBTarvexaDetectorWorker::run()
{
    try {
        const QString json = encode_device_map(list_catalogue_ports(m_linkOptions));
        emit found_devices(json);
    } catch (const std::exception& e) {
        // The window keeps its previous list; the reason goes to the diagnostic log only.
        qCWarning(lcDetector).noquote() << "Port scan failed:" << e.what();
    }
}

} // namespace quillark
