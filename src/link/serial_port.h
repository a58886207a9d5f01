#pragma once
// Blocking serial port over QSerialPort with the read primitives the bootloader protocols use.
// Every read waits at most `read_timeout` (0.5 s by default) for the next byte; writes block
// until the bytes are accepted. Every wait looks at the port's stop request at least every
// STOP_POLL and throws Stopped once it is set. The object belongs to the thread that uses it.
#include "common/stop.h"
#include "link/ftdi_latency.h"

#include <QByteArray>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

class QSerialPort;

namespace quillark {

class SerialTrace;

// A failure of the serial library while the port is in use (device unplugged, I/O error).
class SerialPortError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    // `hint`: one line of advice shown after the message (see port_hints.h).
    SerialPortError(const std::string& message, QString hint)
        : std::runtime_error(message)
        , m_hint(std::move(hint))
    {
    }
    const QString& hint() const { return m_hint; }

private:
    QString m_hint;
};

// The rate every module port is opened at unless the user names another (-b, --baudrate).
inline constexpr qint32 DEFAULT_BAUD_RATE = 115200;

struct SerialSettings {
    qint32 baud_rate = DEFAULT_BAUD_RATE;
    std::chrono::milliseconds read_timeout { 500 };
};

// The longest piece one line read hands out. A device that never sends a line feed must not
// make a reader grow one line without limit; at every supported baud rate a line this long
// takes longer than a read time-out anyway.
inline constexpr qsizetype MAX_LINE_LENGTH = 4096;

// The bytes of a port that does not go through a serial device: a scripted module for fuzz
// targets. It stands in for the driver only; buffering, line reads, time-outs and stop requests
// stay the port's own, so the link reads a script exactly as it reads a device.
class ByteTransport {
public:
    virtual ~ByteTransport() = default;
    // The bytes that arrive within `timeout` (zero: those waiting now); empty when none do.
    virtual QByteArray receive(std::chrono::milliseconds timeout) = 0;
    virtual void send(const QByteArray& bytes) = 0;
    // Drops everything arrived and not yet received.
    virtual void discard_input() = 0;
};

class SerialPort {
public:
    SerialPort();
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // 8N1, no flow control. Returns false (with error_string()) when the port cannot be opened.
    bool open(const QString& name, const SerialSettings& settings);
    // Opens the port over `transport` instead of a device; `name` is only shown.
    void open(std::unique_ptr<ByteTransport> transport, const QString& name, const SerialSettings& settings);
    void close();
    bool is_open() const;
    QString name() const { return m_name; }
    QString error_string() const;
    std::chrono::milliseconds read_timeout() const { return m_settings.read_timeout; }
    void set_read_timeout(std::chrono::milliseconds t) { m_settings.read_timeout = t; }

    // Writes all bytes (blocking until they are accepted). Throws SerialPortError.
    void write(const QByteArray& bytes);
    // Waits until everything written has been transmitted.
    void flush();
    // Returns as soon as n bytes arrived, else after the time-out with what arrived.
    QByteArray read(qsizetype n);
    // Bytes up to and including the next line feed; what came so far when no byte arrives for
    // the time-out (possibly nothing). A line read never takes longer than one time-out in all,
    // nor hands out more than MAX_LINE_LENGTH bytes: a device that babbles without line feeds
    // yields pieces, so callers that count reads keep their time limits.
    QByteArray read_line() { return read_line(m_settings.read_timeout, {}); }
    // The same with another time-out, and handing out the bytes so far (no line feed yet) as
    // soon as `enough` holds for them.
    QByteArray read_line(
        std::chrono::milliseconds timeout, const std::function<bool(const QByteArray&)>& enough);
    // Whatever is buffered now, without waiting.
    QByteArray read_all();
    // Waits up to `timeout` for at least one byte; true when bytes are waiting.
    bool wait_readable(std::chrono::milliseconds timeout);
    // Discards everything received and not yet read.
    void reset_input_buffer();
    // Drives RTS; false where the line cannot be controlled (pseudo-terminals, transports).
    bool set_rts(bool on);

    QSerialPort* qserialport() { return m_port.get(); } // null over a transport

    // Where the FTDI low-latency setting looks (tests); takes effect at the next open().
    void set_low_latency_env(LowLatencyEnv env) { m_lowLatencyEnv = std::move(env); }

    // Records every chunk read or written and the port's events there (not owned; null for
    // none, which costs one pointer test per chunk). Set it before open() to see the opening.
    void set_trace(SerialTrace* trace) { m_trace = trace; }
    SerialTrace* trace() const { return m_trace; }

    // The request that ends every wait of this port with Stopped (none by default).
    void set_stop(StopToken stop) { m_stop = stop; }
    const StopToken& stop_token() const { return m_stop; }

private:
    bool fill(std::chrono::milliseconds timeout); // pulls bytes into m_buffer
    void check_error();
    // Per system (serial_port_posix.cpp, serial_port_windows.cpp): writes all of `bytes` to
    // the driver itself, or returns false to leave the write to Qt; waits until the driver has
    // sent what it was given.
    bool write_direct(const QByteArray& bytes);
    void drain();

    std::unique_ptr<QSerialPort> m_port;
    std::unique_ptr<ByteTransport> m_transport; // instead of m_port
    QByteArray m_buffer; // received, not yet handed out
    QString m_name;
    QString m_lastError;
    SerialSettings m_settings;
    bool m_undrained = false; // written since the last drain
    LowLatencyEnv m_lowLatencyEnv;
    FtdiLowLatency m_lowLatency; // undone on close
    SerialTrace* m_trace = nullptr;
    StopToken m_stop;
};

} // namespace quillark
