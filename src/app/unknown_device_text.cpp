/*
 * Builds the translated message for a port that cannot be connected to; the overload given the
 * port list looks up the USB IDs and passes them to the one that writes the text.
 */
#include "app/unknown_device_text.h"

#include "link/port_enumerator.h"

#include <QCoreApplication>

namespace quillark {

QString unknown_device_text(const QString& port, std::optional<int> vid, std::optional<int> pid)
{
    // Pads to four hex digits, so 0x403 reads 0403; an ID missing beside a known one shows as "?".
    const auto hex = [](std::optional<int> id) {
        return id ? QStringLiteral("%1").arg(*id, 4, 16, QLatin1Char('0')) : QStringLiteral("?");
    };
    const QString what = vid || pid
        ? QCoreApplication::translate("quillark::MainWindow", "USB ID %1:%2").arg(hex(vid), hex(pid))
        : QCoreApplication::translate("quillark::MainWindow", "it is not a USB device");
    return QCoreApplication::translate("quillark::MainWindow",
        "%1 is not a Tarvexa module or BLE adapter (%2), so Quillark cannot connect to "
        "it. Choose the port of your device, or \"Auto\" and plug the device in.")
        .arg(port, what);
}

QString unknown_device_text(const QString& port, const PortEnumerator& ports)
{
    for (const PortInfo& info : ports.list_ports()) {
        if (info.device == port) {
            const auto id
                = [](std::optional<quint16> v) { return v ? std::optional<int>(*v) : std::nullopt; };
            return unknown_device_text(port, id(info.vid), id(info.pid));
        }
    }
    // A port absent from the list gets the same wording as a listed one without USB IDs.
    return unknown_device_text(port, std::nullopt, std::nullopt);
}

} // namespace quillark
