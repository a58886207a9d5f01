#pragma once
// A record of what crossed a serial link, written to a text file as it happens, for finding
// out afterwards why a transfer failed in the field. A person reads it; a script parses it.
//
// Line format (one record per line, fields separated by single blanks, LF line ends):
//
//   <usec> > <offset> <hex> |<text>|    bytes written to the device
//   <usec> < <offset> <hex> |<text>|    bytes read from the device
//   <usec> # <event> [<detail>...]      something that happened on the link
//
// <usec>    monotonic time in microseconds since the trace began (decimal, no padding); all
//           lines of one chunk carry the chunk's time stamp, so the column never decreases.
// <offset>  position of the line's first byte in its chunk. A chunk (one write, or what one
//           read took from the driver) longer than BYTES_PER_LINE bytes continues on further
//           lines with the same time stamp and direction; offset 0 starts a new chunk.
// <hex>     the bytes as two lower-case hexadecimal digits each, separated by blanks.
// <text>    the same bytes as characters: printable ASCII as it is, every other byte as '.'.
//           Its end is the line's last '|', so a '|' among the bytes needs no escape.
// <event>   one word, then details as the event defines them:
//           start <program> <UTC time>           first line of every trace
//           open <port> <baud>                   a port was opened
//           close <port>                         a port was closed
//           discard <count>                      received bytes thrown away unread
//           reset pulse on D2XX device <n>       the board reset: its outcome follows as
//           reset pulse done|failed              ... one of these, or
//           reset pulse stopped, pins released   ... when a stop came during the pulse
//           reset impossible: <why>              no reset could be tried
//           xmodem block <n> [resend]            an XMODEM block (number 1-255, wrapping) goes out
//           xmodem eot [(transfer abandoned)]    the end of a transfer goes out
//           xmodem cancel (stopped)              a stopped transfer is cancelled (two CAN bytes)
//           pelcap <dir> seq=<n> len=<n> tag=<t> [<name>] [invalid]
//                                                a pelcap frame written (>) or decoded from
//                                                what was read (<); <t> is 0x.. (the first
//                                                payload byte), cont (rest of a longer
//                                                payload), resync or none
//           error <text>                         a failure, with the text the user was shown
//           note <text>                          anything else worth knowing; "note stopped"
//                                                is the last line of a run that was stopped
//           Event details are printable text on one line: control characters become '.'.
//
// Writes are buffered: the file is written when the buffer is large, when a record comes
// FLUSH_INTERVAL or more after the last write, when the link goes quiet (a read that times out
// calls idle()), on open, close, reset and error events, and at the end. An abrupt end of the
// program (a signal handler's _exit) loses only what came after the last of these. All methods
// are safe to call from several threads; each record is one atomic unit.
#include <QByteArray>
#include <QString>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>

class QFile;

namespace quillark {

class SerialTrace {
public:
    static constexpr int BYTES_PER_LINE = 32;
    static constexpr qsizetype BUFFER_LIMIT = 64 * 1024;
    static constexpr std::chrono::milliseconds FLUSH_INTERVAL { 100 };

    // Creates the file, readable by its owner only (traces hold device identities), or empties
    // an existing regular file, whose mode stays as it is; writes the start event. A directory,
    // FIFO, device node or a symbolic link to one is refused. Throws std::runtime_error with
    // the reason when the file cannot be written.
    static std::shared_ptr<SerialTrace> create(const QString& path, const QString& program);
    ~SerialTrace();
    SerialTrace(const SerialTrace&) = delete;
    SerialTrace& operator=(const SerialTrace&) = delete;

    const QString& path() const { return m_path; }

    void written(const char* data, qsizetype size);
    void written(const QByteArray& bytes) { written(bytes.constData(), bytes.size()); }
    void read(const char* data, qsizetype size);
    void read(const QByteArray& bytes) { read(bytes.constData(), bytes.size()); }
    // One event line; `flush_now` for events that must reach the file at once. The UTF-8 form
    // saves a conversion on paths that trace often (every XMODEM block).
    void event(const QString& text, bool flush_now = false);
    void event(std::string_view utf8, bool flush_now = false);
    void event(const char* utf8, bool flush_now = false) { event(std::string_view(utf8), flush_now); }
    void error(const QString& text) { event(QStringLiteral("error ") + text, true); }
    // The link is waiting with nothing to do: a good moment to write what is buffered.
    void idle();
    void flush();

    // The line formatting, for tests and for anyone who builds a trace by other means.
    static void append_data(
        QByteArray& out, std::int64_t usec, char direction, const char* data, qsizetype size);
    static void append_event(QByteArray& out, std::int64_t usec, const QString& text);
    static void append_event(QByteArray& out, std::int64_t usec, std::string_view utf8);

private:
    SerialTrace(std::unique_ptr<QFile> file, QString path);
    void record_data(char direction, const char* data, qsizetype size);
    void write_out_locked();

    const std::unique_ptr<QFile> m_file;
    const QString m_path;
    const std::chrono::steady_clock::time_point m_start;
    std::mutex m_lock;
    QByteArray m_buffer;
    std::chrono::steady_clock::time_point m_lastFlush;
    bool m_failed = false; // a write to the file failed: stop tracing, keep the link running
};

} // namespace quillark
