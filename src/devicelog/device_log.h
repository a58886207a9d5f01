#pragma once
// Decoder for the module's binary event log and its plain-text rendering. The log is a run of
// records (8-byte header: u32 timestamp, u16 payload length, u16 event code, little-endian)
// whose payloads are padded to a multiple of 4 bytes. Decoding never fails: every defect in the
// data becomes text in an entry.
#include "log_entries.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>
#include <stdexcept>

namespace quillark {

// Forward reader over log bytes; it never reads past the end of its data.
class LogReader {
public:
    explicit LogReader(QByteArrayView data)
        : m_data(data)
    {
    }
    qsizetype position() const { return m_pos; }
    qsizetype remaining() const { return m_data.size() - m_pos; }
    // Up to n bytes from the current position (fewer at the end of the data).
    QByteArrayView read(qsizetype n)
    {
        const qsizetype take = n < remaining() ? n : remaining();
        QByteArrayView out = m_data.sliced(m_pos, take);
        m_pos += take;
        return out;
    }
    void seek(qsizetype pos) { m_pos = pos < 0 ? 0 : (pos > m_data.size() ? m_data.size() : pos); }

private:
    QByteArrayView m_data;
    qsizetype m_pos = 0;
};

// A payload that runs past the end of the log. The message is "Incomplete log payload\n"
// followed by the byte dump of what was left.
class IncompleteLogPayload : public std::runtime_error {
public:
    explicit IncompleteLogPayload(const QString& message)
        : std::runtime_error(message.toStdString())
    {
    }
    QString text() const { return QString::fromStdString(what()); }
};

// Payload of `length` bytes plus its padding to a multiple of 4 (fewer padding bytes when the
// data ends first). Throws IncompleteLogPayload when fewer than `length` bytes remain; the
// reader is then at the end of the data.
QByteArray read_and_check_completion(LogReader& reader, quint16 length);

// Every byte as two lowercase hex digits, separated by single spaces: "0b 00 00 00".
QString bytes_to_str(QByteArrayView bytes);

// Appends a line to an optional multi-line text: the text itself when absent.
void append_newline(std::optional<QString>& detail, const QString& line);

// "%Y-%m-%d %H:%M:%S UTC" of a count of seconds since 1970-01-01 00:00:00 UTC.
QString format_log_timestamp(quint32 seconds);

// Decodes the whole log, in log order. Never throws and never reads past the data.
LogEntries decode_log(QByteArrayView data);

// Title line "====<timestamp> <key>====" and the detail lines of every entry, joined by "\n"
// without a final line feed; "No log found" for an empty or absent list.
QString log_to_string(const LogEntries& entries);
QString log_to_string(const std::optional<LogEntries>& entries);

} // namespace quillark
