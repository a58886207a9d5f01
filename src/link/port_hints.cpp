#include "link/port_hints.h"

#include "link/link_errors.h"
#include "link/serial_port.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <algorithm>

namespace quillark {

namespace {

// Needs at least one holder, since takeLast has nothing to take from an empty list; port_hint_text
// handles that case before calling.
QString holder_list(const std::vector<PortHolder>& holders, qint64 self)
{
    // process 12 (minicom), process 34 (updater, this program) and process 56 (screen)
    QStringList parts;
    for (const PortHolder& h : holders) {
        QString what = h.command.isEmpty() ? QStringLiteral("?") : h.command;
        if (h.pid == self)
            what += QStringLiteral(", this program");
        // The command is inserted last, so a "%1" within it is not taken for a placeholder.
        parts << QStringLiteral("process %1 (%2)").arg(h.pid).arg(what);
    }
    const QString last = parts.takeLast();
    return parts.isEmpty() ? last : parts.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

} // namespace

QString port_hint_text(const QString& port_name, const PortDiagnosis& d, qint64 self_pid)
{
    const qint64 self = self_pid ? self_pid : QCoreApplication::applicationPid();
    switch (d.problem) {
    case PortProblem::None:
        return QString();
    case PortProblem::Unplugged:
        if (d.device_missing)
            return HINT_PREFIX
                + QStringLiteral(
                    "there is no device %1: the device was unplugged (or the name is wrong); plug "
                    "it in and try again")
                      .arg(port_name);
        return HINT_PREFIX
            + QStringLiteral("the device behind %1 is gone: it was unplugged; plug it in again and reconnect")
                  .arg(port_name);
    case PortProblem::InUse:
        if (d.holders.empty())
            return HINT_PREFIX + unknown_holder_advice(port_name);
        return HINT_PREFIX
            + QStringLiteral("%1 is in use by %2; close that program (or its connection) and try again")
                  .arg(port_name, holder_list(d.holders, self));
    case PortProblem::ModemManager:
        return HINT_PREFIX
            + QStringLiteral(
                "ModemManager (process %1) is probing %2 for a modem; wait a few seconds and try "
                "again, and install the udev rule %3, which keeps it away from these devices")
                  .arg(d.holders.empty() ? QStringLiteral("?") : QString::number(d.holders.front().pid),
                      port_name, UDEV_RULE_PATH);
    case PortProblem::Permission:
        return HINT_PREFIX
            + QStringLiteral(
                "this user may not use %1: install the udev rule %2 and replug the device, or join "
                "the dialout group (sudo usermod -aG dialout \"$USER\", then log in again)")
                  .arg(port_name, UDEV_RULE_PATH);
    }
    return QString();
}

QString port_open_hint(const QString& port_name, const PortHintEnv& env)
{
    return port_hint_text(port_name, diagnose_port(port_name, env), env.self_pid);
}

QString error_hint(const std::exception& e)
{
    // The pointer form of dynamic_cast gives null for other types instead of throwing, so the
    // candidates can be tried in turn.
    if (const auto* link = dynamic_cast<const LinkError*>(&e))
        return link->hint();
    if (const auto* port = dynamic_cast<const SerialPortError*>(&e))
        return port->hint();
    return QString();
}

QString with_hint(const QString& text, const QString& hint)
{
    if (hint.isEmpty())
        return text;
    if (text.endsWith(QLatin1Char('\n')))
        return text + hint;
    return text + QLatin1Char('\n') + hint;
}

QString program_name(const QString& build_name)
{
    const QString self = QFileInfo(QCoreApplication::arguments().value(0)).fileName();
    if (!self.startsWith(QLatin1String("quillark-")))
        return build_name;
    QString installed = build_name;
    installed.replace(QLatin1Char('_'), QLatin1Char('-'));
    return QStringLiteral("quillark-") + installed;
}

QString wrong_device_hint(const QString& port_name,
    const std::vector<std::pair<QString, TarvexaUSBDevice>>& ports, const QString& wanted_chip_type)
{
    // The same device may be named through a link (/dev/serial/by-id/...): compare the nodes.
    const QString wanted_node = QFileInfo(port_device_path(port_name)).canonicalFilePath();
    for (const auto& [name, device] : ports) {
        const bool same = name == port_name
            || (!wanted_node.isEmpty()
                && QFileInfo(port_device_path(name)).canonicalFilePath() == wanted_node);
        if (!same)
            continue;
        if (!device.ChipType || *device.ChipType == wanted_chip_type)
            return QString();
        const bool ble = *device.ChipType == CHIP_TYPE_BLE;
        return HINT_PREFIX
            + QStringLiteral("%1 is a %2, not a %3: use %4 for it")
                  .arg(port_name, device.DisplayName,
                      wanted_chip_type == CHIP_TYPE_BLE ? QStringLiteral("BLE adapter")
                                                        : QStringLiteral("module"),
                      program_name(ble ? QStringLiteral("ble_update") : QStringLiteral("updater")));
    }
    return QString();
}

} // namespace quillark
