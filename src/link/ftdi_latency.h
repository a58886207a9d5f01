#pragma once
// Low-latency mode for ports driven by the Linux FTDI driver (ftdi_sio) while they are open.
//
// The FTDI chip holds received bytes back until its latency timer runs out (16 ms by default)
// unless 62 bytes have gathered. XMODEM waits for a one-byte ACK after every 133-byte block,
// so each block loses up to a timer tick: at 115200 baud about 8,000 B/s instead of the
// 11,004 B/s the wire allows. The driver shortens the timer to 1 ms when the port has the
// ASYNC_LOW_LATENCY flag (TIOCSSERIAL, allowed for the port's user) or when its latency_timer
// attribute is written (usually root only, or a udev rule). Both are tried; what could be
// changed is put back on close, and what may not be changed is left alone without a word.
//
// ftdi_latency_linux.cpp does that. On Windows (ftdi_latency_windows.cpp) FTDI's driver takes
// its timer from the registry when the port opens, which only an administrator may change, so
// the port is recognised and its timer reported, and nothing changed. Elsewhere
// (ftdi_latency_other.cpp) nothing is done.
#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <functional>

namespace quillark {

// What the low-latency setting touches; tests replace both.
struct LowLatencyEnv {
    QString sysfs_root = QStringLiteral("/sys");
    // ioctl(2) on the open port: 0, or the errno of the failure. Empty: the real ioctl.
    std::function<int(int fd, unsigned long request, void* arg)> ioctl {};
};

class FtdiLowLatency {
public:
    // Whether ftdi_sio drives the device (its /sys/class/tty/<name>/device/driver link).
    static bool is_ftdi(const QString& device_path, const QString& sysfs_root);

    // Puts an FTDI port into low-latency mode and remembers what to undo. Does nothing for
    // other ports. Call once per open, after the port opened.
    // `handle` is the open port's (QSerialPort::handle(): a descriptor, or a Windows HANDLE).
    void engage(const QString& device_path, qintptr handle, const LowLatencyEnv& env = {});
    // Undoes what engage changed, while the port is still open; quiet when that fails (the
    // device may be gone). Safe to call twice.
    void restore(qintptr handle);

    bool flag_set() const { return m_flagSet; }
    bool timer_written() const { return !m_oldTimer.isEmpty(); }

private:
    int call_ioctl(int fd, unsigned long request, void* arg) const;

    LowLatencyEnv m_env;
    bool m_flagSet = false;
    QString m_timerPath;
    QByteArray m_oldTimer; // the latency_timer value to put back; empty when untouched
};

} // namespace quillark
