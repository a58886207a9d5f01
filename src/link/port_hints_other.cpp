// Systems with neither /proc descriptor links nor a Windows COM port (macOS, the BSDs): the
// advice would need their own process tables (proc_pidinfo on macOS); until then every hint
// is empty and the error texts speak for themselves.
#include "link/port_hints.h"

namespace quillark {

QString port_device_path(const QString& port_name)
{
    if (port_name.startsWith(QLatin1Char('/')) || port_name.startsWith(QLatin1String("./"))
        || port_name.startsWith(QLatin1String("../")))
        return port_name;
    return QStringLiteral("/dev/") + port_name;
}

QString unknown_holder_advice(const QString& port_name)
{
    return QStringLiteral("%1 is in use by another program; close it and try again").arg(port_name);
}

std::vector<PortHolder> port_holders(const QString& device_path, const QString& proc_root)
{
    Q_UNUSED(device_path);
    Q_UNUSED(proc_root);
    return {};
}

PortDiagnosis diagnose_port(const QString& port_name, const PortHintEnv& env)
{
    Q_UNUSED(port_name);
    Q_UNUSED(env);
    return {};
}

QString port_lost_hint(const QString& port_name, const PortHintEnv& env)
{
    Q_UNUSED(port_name);
    Q_UNUSED(env);
    return QString();
}

} // namespace quillark
