#pragma once
// The device end of a pseudo-terminal for the virtual adapter: raw mode, non-blocking reads
// announced through bytesReceived, writes buffered when the terminal is full. Optionally the
// line keeps a baud rate: what the adapter writes reaches the terminal as each byte's stop bit
// would have left the wire, and (with input pacing) each chunk read from the terminal reaches
// the adapter when its last byte would have arrived.
#include "paced_output.h"

#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <memory>

namespace quillark::sim {

class PtyMaster : public QObject {
    Q_OBJECT
public:
    using Clock = std::chrono::steady_clock;

    PtyMaster(); // throws std::runtime_error when no pseudo-terminal can be opened
    ~PtyMaster() override;

    const QString& slave_path() const { return m_slavePath; }
    void write(const QByteArray& bytes);

    // 10 bit times per byte at `baud` (0: as fast as possible); `pace_input` paces what the
    // host sends too. Throws std::runtime_error when no timer can be made.
    void set_pacing(int baud, bool pace_input);
    int baud() const { return m_baud; }
    bool pace_input() const { return m_paceInput; }
    const PacedOutput& paced_output() const { return m_out; }
    const PacedInput& paced_input() const { return m_in; }

signals:
    void bytesReceived(const QByteArray& bytes);

private:
    void on_readable();
    void on_writable();
    void write_now(QByteArrayView bytes);
    void on_timer();
    void release(Clock::time_point now);
    void arm(Clock::time_point now);

    int m_master = -1;
    int m_keepSlave = -1; // held open so the master never sees a hang-up between host opens
    QString m_slavePath;
    QByteArray m_pending;
    std::unique_ptr<QSocketNotifier> m_readNotifier;
    std::unique_ptr<QSocketNotifier> m_writeNotifier;

    int m_baud = 0;
    bool m_paceInput = false;
    PacedOutput m_out;
    PacedInput m_in { 0 };
    qsizetype m_outQueued = 0; // bytes in m_out not yet handed to the terminal
    int m_timer = -1; // timerfd: wakes the event loop at a paced byte's time, to the microsecond
    std::unique_ptr<QSocketNotifier> m_timerNotifier;
};

} // namespace quillark::sim
