// Linux: the ASYNC_LOW_LATENCY flag through TIOCSSERIAL and the latency_timer attribute in sysfs.
#include "link/ftdi_latency.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <cerrno>
#include <climits>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace quillark {

namespace {

Q_LOGGING_CATEGORY(lcFtdiLatency, "FtdiLatency")

const QByteArray FTDI_DRIVER = QByteArrayLiteral("ftdi_sio");
const QByteArray LOWEST_TIMER = QByteArrayLiteral("1");

// /sys/class/tty/<name>/device: the usb-serial port device with the driver link and the
// latency_timer attribute. The name is the canonical node's (a by-id symlink resolves to it).
QString tty_device_dir(const QString& device_path, const QString& sysfs_root)
{
    const QString canonical = QFileInfo(device_path).canonicalFilePath();
    const QString name = QFileInfo(canonical.isEmpty() ? device_path : canonical).fileName();
    return sysfs_root + QStringLiteral("/class/tty/") + name + QStringLiteral("/device");
}

QByteArray read_attribute(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.read(64).trimmed();
}

bool write_attribute(const QString& path, const QByteArray& value)
{
    // Unbuffered, so a refusal by the driver shows as the write's result.
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    return f.write(value) == value.size();
}

} // namespace

bool FtdiLowLatency::is_ftdi(const QString& device_path, const QString& sysfs_root)
{
    const QByteArray link
        = QFile::encodeName(tty_device_dir(device_path, sysfs_root) + QStringLiteral("/driver"));
    char target[PATH_MAX];
    const ssize_t n = ::readlink(link.constData(), target, sizeof target);
    if (n <= 0)
        return false;
    const QByteArray t(target, qsizetype(n));
    return t.mid(t.lastIndexOf('/') + 1) == FTDI_DRIVER;
}

int FtdiLowLatency::call_ioctl(int fd, unsigned long request, void* arg) const
{
    if (m_env.ioctl)
        return m_env.ioctl(fd, request, arg);
    return ::ioctl(fd, request, arg) == 0 ? 0 : errno;
}

void FtdiLowLatency::engage(const QString& device_path, qintptr handle, const LowLatencyEnv& env)
{
    m_env = env;
    m_flagSet = false;
    m_oldTimer.clear();
    m_timerPath.clear();
    const int fd = int(handle); // a descriptor here
    if (!is_ftdi(device_path, env.sysfs_root))
        return;
    serial_struct ss {};
    if (call_ioctl(fd, TIOCGSERIAL, &ss) == 0 && !(ss.flags & int(ASYNC_LOW_LATENCY))) {
        ss.flags |= int(ASYNC_LOW_LATENCY);
        const int e = call_ioctl(fd, TIOCSSERIAL, &ss);
        m_flagSet = e == 0;
        if (e != 0)
            qCDebug(lcFtdiLatency) << "low-latency flag refused on" << device_path << "errno" << e;
    }
    // Some driver versions ignore the flag; the timer attribute is the driver's own setting.
    // Its value shows the configured timer, not the effective one, so it is written whenever
    // it is above the lowest value and we may.
    const QString timer = tty_device_dir(device_path, env.sysfs_root) + QStringLiteral("/latency_timer");
    const QByteArray old = read_attribute(timer);
    bool ok = false;
    const int value = old.toInt(&ok);
    if (ok && value > 1 && write_attribute(timer, LOWEST_TIMER)) {
        m_timerPath = timer;
        m_oldTimer = old;
    }
    qCDebug(lcFtdiLatency) << "FTDI port" << device_path << "flag" << m_flagSet << "timer was" << old;
}

void FtdiLowLatency::restore(qintptr handle)
{
    const int fd = int(handle);
    // The timer first: clearing the flag makes the driver program the configured timer, which
    // must then be the old one again.
    if (!m_oldTimer.isEmpty()) {
        write_attribute(m_timerPath, m_oldTimer);
        m_oldTimer.clear();
    }
    if (m_flagSet) {
        m_flagSet = false;
        serial_struct ss {};
        if (call_ioctl(fd, TIOCGSERIAL, &ss) == 0) {
            ss.flags &= ~int(ASYNC_LOW_LATENCY);
            call_ioctl(fd, TIOCSSERIAL, &ss);
        }
    }
}

} // namespace quillark
