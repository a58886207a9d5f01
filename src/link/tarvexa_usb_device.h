/*
 * Describes USB serial devices as plain constant values, then groups them into ordered lists. The
 * lists copy the devices while globals are initialised, so the devices must stay defined above
 * them. No list is derived from another, so a new device has to be added by hand to each list it
 * belongs in.
 */
#pragma once
// The catalogue of USB serial devices the tool knows, and the lists built from it.
#include <QString>
#include <QtGlobal>
#include <optional>
#include <vector>

namespace quillark {

inline const QString CHIP_TYPE_MODULE = QStringLiteral("Module");
inline const QString CHIP_TYPE_BLE = QStringLiteral("BLE");

// Entries may share a name, or a VID and PID pair, so neither identifies a device alone. An empty
// optional leaves that property unstated.
struct TarvexaUSBDevice {
    QString DisplayName;
    std::optional<QString> ChipType;
    std::optional<quint16> VID;
    std::optional<quint16> PID;
    std::optional<int> interfaceNum;

    // Compares the name and the optionals too: DEV_MODULE_A and DEV_MODULE_B differ just in PID,
    // which makes them unequal.
    friend bool operator==(const TarvexaUSBDevice&, const TarvexaUSBDevice&) = default;
};

inline const TarvexaUSBDevice DEV_UNKNOWN { QStringLiteral("Unknown"), std::nullopt, std::nullopt, std::nullopt,
    std::nullopt };
inline const TarvexaUSBDevice DEV_MODULE_A { QStringLiteral("Tarvexa Module"), CHIP_TYPE_MODULE, 0x0403, 0x6001,
    std::nullopt };
inline const TarvexaUSBDevice DEV_MODULE_B { QStringLiteral("Tarvexa Module"), CHIP_TYPE_MODULE, 0x0403, 0x6010,
    std::nullopt };
inline const TarvexaUSBDevice DEV_MODULE_C { QStringLiteral("Tarvexa Module"), CHIP_TYPE_MODULE, 0x0403, 0x6011,
    std::nullopt };
inline const TarvexaUSBDevice DEV_MODULE_D { QStringLiteral("Tarvexa Module"), CHIP_TYPE_MODULE, 0x0403, 0x6014,
    std::nullopt };
inline const TarvexaUSBDevice DEV_MODULE_E { QStringLiteral("Tarvexa Module"), CHIP_TYPE_MODULE, 0x0403, 0x6015,
    std::nullopt };
inline const TarvexaUSBDevice DEV_TORNSEL_MM { QStringLiteral("Tarvexa Tornsel Module"), CHIP_TYPE_MODULE, 0x2FE3,
    0x4D79, 0 };
// Has the VID and PID of DEV_TORNSEL_MM; among the USB numbers, interface 3 against 0 is what
// separates them.
inline const TarvexaUSBDevice DEV_TORNSEL_BT { QStringLiteral("Tarvexa Tornsel BLE Adapter"), CHIP_TYPE_BLE, 0x2FE3,
    0x4D79, 3 };

// Order matters: get_ports merges in list order, later entries winning.
inline const std::vector<TarvexaUSBDevice> DEV_KITS { DEV_MODULE_A, DEV_MODULE_B, DEV_MODULE_C, DEV_MODULE_D,
    DEV_MODULE_E };
inline const std::vector<TarvexaUSBDevice> PROGRAMMABLE_DEVICES { DEV_UNKNOWN, DEV_TORNSEL_MM, DEV_MODULE_A,
    DEV_MODULE_B, DEV_MODULE_C, DEV_MODULE_D, DEV_MODULE_E };
inline const std::vector<TarvexaUSBDevice> NON_PROGRAMMABLE_DEVICES { DEV_TORNSEL_BT };
// Same order as PROGRAMMABLE_DEVICES followed by NON_PROGRAMMABLE_DEVICES.
inline const std::vector<TarvexaUSBDevice> ALL_DEVICES { DEV_UNKNOWN, DEV_TORNSEL_MM, DEV_MODULE_A, DEV_MODULE_B,
    DEV_MODULE_C, DEV_MODULE_D, DEV_MODULE_E, DEV_TORNSEL_BT };

} // namespace quillark
