// Windows: FTDI's VCP driver reads the latency timer (LatencyTimer, in ms) from the port's
// "Device Parameters" registry key when the port opens. Changing it needs administrator rights
// and a reopen, and D2XX's FT_SetLatencyTimer needs a D2XX handle, which the open COM port
// excludes; so the port is recognised through SetupAPI and a timer above 1 ms is reported in
// the log, with where to change it, and nothing is changed. Written against the documented
// Win32 API and compiled with MinGW-w64; not run here, see docs/porting.md.
#include "link/ftdi_latency.h"

#include <QLoggingCategory>
#include <iterator>
#include <optional>
#include <windows.h>
// setupapi.h needs windows.h first.
#include <setupapi.h>

namespace quillark {

namespace {

Q_LOGGING_CATEGORY(lcFtdiLatency, "FtdiLatency")

// The "Ports (COM & LPT)" device setup class.
const GUID PORTS_CLASS = { 0x4d36e978, 0xe325, 0x11ce, { 0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18 } };

struct FtdiPort {
    std::optional<DWORD> latency_ms;
};

QString port_name_of(const QString& device_path)
{
    // "\\.\COM12" or "COM12"
    const qsizetype slash = device_path.lastIndexOf(QLatin1Char('\\'));
    return slash < 0 ? device_path : device_path.mid(slash + 1);
}

std::optional<DWORD> read_dword(HKEY key, const wchar_t* name)
{
    DWORD value = 0;
    DWORD size = sizeof value;
    DWORD type = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS
        || type != REG_DWORD)
        return std::nullopt;
    return value;
}

QString read_text(HKEY key, const wchar_t* name)
{
    wchar_t text[64] {};
    DWORD size = sizeof text - sizeof(wchar_t);
    DWORD type = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) != ERROR_SUCCESS
        || type != REG_SZ)
        return QString();
    return QString::fromWCharArray(text);
}

// The FTDI port of that COM name among the present ports; none for other drivers.
std::optional<FtdiPort> find_ftdi_port(const QString& port_name)
{
    const HDEVINFO set = SetupDiGetClassDevsW(&PORTS_CLASS, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE)
        return std::nullopt;
    std::optional<FtdiPort> found;
    SP_DEVINFO_DATA info {};
    info.cbSize = sizeof info;
    for (DWORD i = 0; !found && SetupDiEnumDeviceInfo(set, i, &info); ++i) {
        const HKEY key = SetupDiOpenDevRegKey(set, &info, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        if (key == INVALID_HANDLE_VALUE)
            continue;
        if (read_text(key, L"PortName").compare(port_name, Qt::CaseInsensitive) == 0) {
            // FTDI's bus driver names its children FTDIBUS\VID_0403+PID_6001+<serial>\0000.
            wchar_t id[256] {};
            if (SetupDiGetDeviceInstanceIdW(set, &info, id, DWORD(std::size(id)), nullptr)
                && QString::fromWCharArray(id).startsWith(QLatin1String("FTDIBUS\\"), Qt::CaseInsensitive))
                found = FtdiPort { read_dword(key, L"LatencyTimer") };
        }
        RegCloseKey(key);
    }
    SetupDiDestroyDeviceInfoList(set);
    return found;
}

} // namespace

bool FtdiLowLatency::is_ftdi(const QString& device_path, const QString& sysfs_root)
{
    Q_UNUSED(sysfs_root);
    return find_ftdi_port(port_name_of(device_path)).has_value();
}

void FtdiLowLatency::engage(const QString& device_path, qintptr handle, const LowLatencyEnv& env)
{
    Q_UNUSED(handle);
    m_env = env;
    m_flagSet = false;
    m_oldTimer.clear();
    m_timerPath.clear();
    const std::optional<FtdiPort> port = find_ftdi_port(port_name_of(device_path));
    if (port && port->latency_ms.value_or(16) > 1)
        qCDebug(lcFtdiLatency) << "FTDI port" << device_path << "latency timer"
                               << port->latency_ms.value_or(16)
                               << "ms; Device Manager, the port's Advanced settings, sets 1 ms";
}

void FtdiLowLatency::restore(qintptr handle)
{
    Q_UNUSED(handle);
}

} // namespace quillark
