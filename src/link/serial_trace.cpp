#include "serial_trace.h"

#include <QDateTime>
#include <QFile>
#include <algorithm>
#include <stdexcept>

namespace quillark {

namespace {

constexpr char HEX[] = "0123456789abcdef";

// Decimal digits of v at p; returns the end.
char* put_decimal(char* p, std::uint64_t v)
{
    char digits[24];
    int n = 0;
    do {
        digits[n++] = char('0' + v % 10);
        v /= 10;
    } while (v != 0);
    while (n > 0)
        *p++ = digits[--n];
    return p;
}

void append_usec(QByteArray& out, std::int64_t usec)
{
    char digits[24];
    out.append(digits, put_decimal(digits, usec < 0 ? 0 : std::uint64_t(usec)) - digits);
}

bool printable(unsigned char c)
{
    return c >= 0x20 && c < 0x7F;
}

} // namespace

void SerialTrace::append_data(
    QByteArray& out, std::int64_t usec, char direction, const char* data, qsizetype size)
{
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    char stamp[24];
    const qsizetype stampLength = put_decimal(stamp, usec < 0 ? 0 : std::uint64_t(usec)) - stamp;
    for (qsizetype offset = 0; offset < size; offset += BYTES_PER_LINE) {
        const qsizetype n = std::min<qsizetype>(BYTES_PER_LINE, size - offset);
        // Written in place: this runs for every chunk while tracing, so no append per byte.
        const qsizetype start = out.size();
        out.resize(start + stampLength + 3 + 20 + 4 * n + 4);
        char* o = out.data() + start;
        o = std::copy(stamp, stamp + stampLength, o);
        *o++ = ' ';
        *o++ = direction;
        *o++ = ' ';
        o = put_decimal(o, std::uint64_t(offset));
        for (qsizetype i = 0; i < n; ++i) {
            const unsigned char c = p[offset + i];
            *o++ = ' ';
            *o++ = HEX[c >> 4];
            *o++ = HEX[c & 0x0F];
        }
        *o++ = ' ';
        *o++ = '|';
        for (qsizetype i = 0; i < n; ++i) {
            const unsigned char c = p[offset + i];
            *o++ = printable(c) ? char(c) : '.';
        }
        *o++ = '|';
        *o++ = '\n';
        out.resize(o - out.constData());
    }
}

void SerialTrace::append_event(QByteArray& out, std::int64_t usec, const QString& text)
{
    append_usec(out, usec);
    out.append(" # ", 3);
    QByteArray utf8 = text.toUtf8();
    // One event, one line: messages that end in a line feed or carry several lines are folded.
    while (!utf8.isEmpty() && (utf8.back() == '\n' || utf8.back() == '\r'))
        utf8.chop(1);
    for (char& c : utf8) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '.';
    }
    out.append(utf8);
    out.append('\n');
}

std::shared_ptr<SerialTrace> SerialTrace::create(const QString& path, const QString& program)
{
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        throw std::runtime_error(QStringLiteral("Cannot write the trace file %1: %2")
                                     .arg(path, file->errorString())
                                     .toStdString());
    file->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    std::shared_ptr<SerialTrace> trace(new SerialTrace(std::move(file), path));
    trace->event(QStringLiteral("start %1 %2")
                     .arg(program, QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)),
        true);
    return trace;
}

SerialTrace::SerialTrace(std::unique_ptr<QFile> file, QString path)
    : m_file(std::move(file))
    , m_path(std::move(path))
    , m_start(std::chrono::steady_clock::now())
    , m_lastFlush(m_start)
{
    m_buffer.reserve(BUFFER_LIMIT + 4096);
}

SerialTrace::~SerialTrace()
{
    flush();
}

void SerialTrace::record_data(char direction, const char* data, qsizetype size)
{
    if (size <= 0)
        return;
    const std::lock_guard lock(m_lock);
    if (m_failed)
        return;
    const auto now = std::chrono::steady_clock::now();
    append_data(m_buffer, std::chrono::duration_cast<std::chrono::microseconds>(now - m_start).count(),
        direction, data, size);
    if (m_buffer.size() >= BUFFER_LIMIT || now - m_lastFlush >= FLUSH_INTERVAL)
        write_out_locked();
}

void SerialTrace::written(const char* data, qsizetype size)
{
    record_data('>', data, size);
}

void SerialTrace::read(const char* data, qsizetype size)
{
    record_data('<', data, size);
}

void SerialTrace::event(const QString& text, bool flush_now)
{
    const std::lock_guard lock(m_lock);
    if (m_failed)
        return;
    const auto now = std::chrono::steady_clock::now();
    append_event(
        m_buffer, std::chrono::duration_cast<std::chrono::microseconds>(now - m_start).count(), text);
    if (flush_now || m_buffer.size() >= BUFFER_LIMIT || now - m_lastFlush >= FLUSH_INTERVAL)
        write_out_locked();
}

void SerialTrace::idle()
{
    const std::lock_guard lock(m_lock);
    if (!m_buffer.isEmpty())
        write_out_locked();
}

void SerialTrace::flush()
{
    const std::lock_guard lock(m_lock);
    write_out_locked();
}

void SerialTrace::write_out_locked()
{
    m_lastFlush = std::chrono::steady_clock::now();
    if (m_buffer.isEmpty() || m_failed)
        return;
    // A full disk or a vanished file ends the trace, never the transfer it records.
    if (m_file->write(m_buffer) != m_buffer.size())
        m_failed = true;
    m_buffer.resize(0); // keeps the capacity
}

} // namespace quillark
