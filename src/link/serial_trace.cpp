#include "link/serial_trace.h"

#include "common/output_file.h"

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
    // The largest 64-bit value has 20 digits, so 24 suffice. Digits come out lowest first and are
    // copied back to front: 305 is stored as 5, 0, 3. The do-while makes zero print as one digit.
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
    // A negative time counts as 0; cast to unsigned it would print as a huge number.
    out.append(digits, put_decimal(digits, usec < 0 ? 0 : std::uint64_t(usec)) - digits);
}

constexpr bool printable(unsigned char c)
{
    return c >= 0x20 && c < 0x7F;
}

// " xx" for every byte value, and the byte as shown in the text column: a line is then copies
// from two tables, which keeps tracing cheap enough to leave on during a transfer.
struct Tables {
    char hex[256][3];
    char shown[256];
};
constexpr Tables make_tables()
{
    Tables t {};
    for (int i = 0; i < 256; ++i) {
        t.hex[i][0] = ' ';
        t.hex[i][1] = HEX[i >> 4];
        t.hex[i][2] = HEX[i & 0x0F];
        t.shown[i] = printable(static_cast<unsigned char>(i)) ? char(i) : '.';
    }
    return t;
}
constexpr Tables TABLES = make_tables();

// The event text without trailing line ends, control characters shown as '.'.
void append_event_text(QByteArray& out, const char* text, qsizetype size)
{
    while (size > 0 && (text[size - 1] == '\n' || text[size - 1] == '\r'))
        --size;
    const qsizetype start = out.size();
    out.append(text, size);
    // Only the text just added is changed. The cast keeps UTF-8 bytes from 0x80 up as they are:
    // where char is signed they would compare below 0x20 and turn into dots.
    for (char* c = out.data() + start; c != out.data() + out.size(); ++c) {
        if (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7F)
            *c = '.';
    }
}

} // namespace

void SerialTrace::append_data(
    QByteArray& out, std::int64_t usec, char direction, const char* data, qsizetype size)
{
    if (size <= 0)
        return;
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    char stamp[24];
    const qsizetype stampLength = put_decimal(stamp, usec < 0 ? 0 : std::uint64_t(usec)) - stamp;
    // Rounds up: 40 bytes give (40 + 31) / 32 = 2 lines, at offsets 0 and 32.
    const qsizetype lines = (size + BYTES_PER_LINE - 1) / BYTES_PER_LINE;
    // Written in place, sized once for the longest form of every line, trimmed at the end.
    const qsizetype start = out.size();
    // Per line: the stamp, 3 for the direction and its blanks, up to 20 offset digits, 4 for the
    // last blank, the two bars and the line feed. Per byte: 3 hex characters and 1 text character.
    out.resize(start + lines * (stampLength + 3 + 20 + 4) + 4 * size);
    char* o = out.data() + start;
    for (qsizetype offset = 0; offset < size; offset += BYTES_PER_LINE) {
        const qsizetype n = std::min<qsizetype>(BYTES_PER_LINE, size - offset);
        o = std::copy(stamp, stamp + stampLength, o);
        *o++ = ' ';
        *o++ = direction;
        *o++ = ' ';
        o = put_decimal(o, std::uint64_t(offset));
        for (qsizetype i = 0; i < n; ++i) {
            const char* h = TABLES.hex[p[offset + i]];
            o[0] = h[0];
            o[1] = h[1];
            o[2] = h[2];
            o += 3;
        }
        *o++ = ' ';
        *o++ = '|';
        for (qsizetype i = 0; i < n; ++i)
            *o++ = TABLES.shown[p[offset + i]];
        *o++ = '|';
        *o++ = '\n';
    }
    out.resize(o - out.constData());
}

void SerialTrace::append_event(QByteArray& out, std::int64_t usec, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    append_event(out, usec, std::string_view(utf8.constData(), std::size_t(utf8.size())));
}

void SerialTrace::append_event(QByteArray& out, std::int64_t usec, std::string_view text)
{
    append_usec(out, usec);
    out.append(" # ", 3);
    // One event, one line: messages that end in a line feed or carry several lines are folded.
    append_event_text(out, text.data(), qsizetype(text.size()));
    out.append('\n');
}

std::shared_ptr<SerialTrace> SerialTrace::create(const QString& path, const QString& program)
{
    const auto cannot = [&](const QString& why) {
        return std::runtime_error(
            QStringLiteral("Cannot write the trace file %1: %2").arg(path, why).toStdString());
    };
    // Traces hold device identities: a new file is its owner's only. An existing one keeps its
    // mode; it is emptied only once it is known to be a regular file.
    OutputFileOptions options;
    options.truncate = true;
    options.create_mode = 0600;
    OutputFile out;
    try {
        out = open_output_file(QFile::encodeName(path), options);
    } catch (const FileWriteError& e) {
        throw cannot(e.text());
    }
    auto file = std::make_unique<QFile>();
    if (!file->open(out.fd(), QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle))
        throw cannot(file->errorString());
    out.release();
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
    // The room above BUFFER_LIMIT lets a record of ordinary size cross the limit without a
    // reallocation.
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
    // Taken under the lock, so records enter the buffer in time order and the stamps never
    // decrease.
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
    const QByteArray utf8 = text.toUtf8();
    event(std::string_view(utf8.constData(), std::size_t(utf8.size())), flush_now);
}

void SerialTrace::event(std::string_view text, bool flush_now)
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

// The caller must hold m_lock. The mutex is not recursive, so nothing here may call flush() or
// event().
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
