#pragma once
// Lists the serial ports present, each with the catalogue entry of the device behind it, on a
// thread of its own: one scan per start, then the thread ends. The result is a JSON object text
// keyed by port name, in the order of the link's port map.
#include "link/tarvexa_module_update.h"

#include <QString>
#include <QThread>
#include <utility>
#include <vector>

namespace quillark {

// The device map as JSON text: each member's value holds "DisplayName", "VID", "PID",
// "ChipType" and "interfaceNum" of the catalogue entry, in that order, null where the entry
// has no value.
QString encode_device_map(const std::vector<std::pair<QString, TarvexaUSBDevice>>& ports);

class USBTarvexaDetectorWorker : public QThread {
    Q_OBJECT

public:
    // Does not start the thread. `link_options` chooses where ports come from (tests pass a
    // fixed list); the scan's link opens no port.
    explicit USBTarvexaDetectorWorker(QObject* parent = nullptr, LinkOptions link_options = {});
    ~USBTarvexaDetectorWorker() override;

    // Waits for a scan in progress to end (a scan is one port listing, never a port opening).
    void shutdown();

signals:
    void update_status(const QString& text);
    void found_devices(const QString& json);

protected:
    void run() override;

private:
    const LinkOptions m_linkOptions;
};

} // namespace quillark
