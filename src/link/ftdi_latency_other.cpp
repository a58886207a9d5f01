// Systems without the Linux driver's settings (macOS: Apple's driver takes IOSSDATALAT on the
// open port, FTDI's own reads its Info.plist): nothing is changed, transfers run at the
// timer the driver has.
#include "link/ftdi_latency.h"

namespace quillark {

bool FtdiLowLatency::is_ftdi(const QString& device_path, const QString& sysfs_root)
{
    Q_UNUSED(device_path);
    Q_UNUSED(sysfs_root);
    return false;
}

void FtdiLowLatency::engage(const QString& device_path, qintptr handle, const LowLatencyEnv& env)
{
    Q_UNUSED(device_path);
    Q_UNUSED(handle);
    m_env = env;
    m_flagSet = false;
    m_oldTimer.clear();
    m_timerPath.clear();
}

void FtdiLowLatency::restore(qintptr handle)
{
    Q_UNUSED(handle);
}

} // namespace quillark
