// Windows: what opening the COM port answers. COM ports are exclusive, so a refusal of access
// means another program holds the port; Windows has no documented way to name that program
// (the Restart Manager covers files, not devices), so the advice cannot name it either. No
// udev rule and no group: a permission refusal does not arise. Written against the documented
// Win32 API and compiled with MinGW-w64; not run here, see docs/porting.md.
#include "link/port_hints.h"

#include <cerrno>
#include <windows.h>

namespace quillark {

namespace {

// The answer of CreateFileW in the terms of open(2), which PortHintEnv::try_open uses.
int errno_of(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return ENOENT; // no such COM port: unplugged, or a wrong name
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        return EBUSY;
    case ERROR_GEN_FAILURE:
    case ERROR_DEVICE_REMOVED:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_NOT_READY:
        return ENODEV;
    default:
        return EINVAL;
    }
}

int default_try_open(const QString& path)
{
    const HANDLE h = CreateFileW(reinterpret_cast<const wchar_t*>(path.utf16()), GENERIC_READ | GENERIC_WRITE,
        0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return errno_of(GetLastError());
    CloseHandle(h);
    return 0;
}

int try_open(const QString& path, const PortHintEnv& env)
{
    return env.try_open ? env.try_open(path.toUtf8()) : default_try_open(path);
}

} // namespace

QString port_device_path(const QString& port_name)
{
    // COM10 and above open only through the device namespace; the prefix suits COM1 too.
    if (port_name.startsWith(QLatin1String("\\\\")))
        return port_name;
    return QStringLiteral("\\\\.\\") + port_name;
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
    PortDiagnosis d;
    const int e = try_open(port_device_path(port_name), env);
    if (e == ENOENT) {
        d.problem = PortProblem::Unplugged;
        d.device_missing = true;
    } else if (e == EBUSY) {
        d.problem = PortProblem::InUse;
    } else if (e == ENODEV) {
        d.problem = PortProblem::Unplugged;
    }
    return d;
}

QString port_lost_hint(const QString& port_name, const PortHintEnv& env)
{
    // The port is still ours, so a new open is refused as in use; only a vanished device
    // (the COM name gone, or the driver saying so) is worth a word.
    PortDiagnosis d;
    const int e = try_open(port_device_path(port_name), env);
    if (e == ENOENT || e == ENODEV)
        d.problem = PortProblem::Unplugged;
    return port_hint_text(port_name, d, env.self_pid);
}

} // namespace quillark
