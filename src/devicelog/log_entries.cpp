#include "log_entries_p.h"

#include "log_tables.h"

#include <limits>
#include <stdexcept>
#include <utility>

namespace quillark {
namespace {

std::optional<QString> to_string(const std::optional<QUtf8StringView>& text)
{
    if (!text)
        return std::nullopt;
    return text->toString();
}

bool is_ascii(QByteArrayView text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<uchar>(c) < 0x80; });
}

} // namespace

LogEntry LogEntryView::to_entry() const
{
    return LogEntry { to_string(timestamp), to_string(key), to_string(detail) };
}

std::optional<QUtf8StringView> LogEntries::Data::key_at(qint32 key) const
{
    if (key == ABSENT)
        return std::nullopt;
    if (key < devicelog::SHARED_KEY_COUNT) {
        const std::string_view text = devicelog::shared_key(key);
        return QUtf8StringView(text.data(), static_cast<qsizetype>(text.size()));
    }
    const Span& span = own_keys[static_cast<std::size_t>(key - devicelog::SHARED_KEY_COUNT)];
    return QUtf8StringView(key_text.constData() + span.offset, span.size);
}

qint32 LogEntries::Data::add_own_key(QByteArrayView key)
{
    own_keys.push_back(Span { key_text.size(), static_cast<qint32>(key.size()) });
    key_text.append(key);
    return devicelog::SHARED_KEY_COUNT + static_cast<qint32>(own_keys.size() - 1);
}

const QSharedDataPointer<LogEntries::Data>& LogEntries::shared_empty()
{
    static const QSharedDataPointer<Data> empty(new Data);
    return empty;
}

LogEntries::LogEntries()
    : d(shared_empty())
{
}

LogEntries::LogEntries(std::initializer_list<LogEntry> entries)
    : LogEntries()
{
    for (const LogEntry& e : entries)
        push_back(e);
}

LogEntries::LogEntries(const LogEntries&) = default;
LogEntries& LogEntries::operator=(const LogEntries&) = default;
LogEntries::~LogEntries() = default;

LogEntries::LogEntries(LogEntries&& other) noexcept
    : d(std::exchange(other.d, shared_empty()))
{
}

LogEntries& LogEntries::operator=(LogEntries&& other) noexcept
{
    if (this != &other)
        d = std::exchange(other.d, shared_empty());
    return *this;
}

std::size_t LogEntries::size() const
{
    return d->records.size();
}

bool LogEntries::ascii_only() const
{
    return d->ascii;
}

LogEntryView LogEntries::view(std::size_t i) const
{
    const Data& data = *d;
    const Data::Record& r = data.records[i];
    LogEntryView v;
    qint64 detail_offset = r.offset;
    if (r.timestamp_size != Data::ABSENT) {
        v.timestamp = data.text_at(r.offset, r.timestamp_size);
        detail_offset += r.timestamp_size;
    }
    if (r.detail_size != Data::ABSENT)
        v.detail = data.text_at(detail_offset, r.detail_size);
    v.key = data.key_at(r.key);
    return v;
}

void LogEntries::push_back(const LogEntry& entry)
{
    const auto utf8 = [](const std::optional<QString>& text) {
        return text ? std::optional<QByteArray>(text->toUtf8()) : std::nullopt;
    };
    const std::optional<QByteArray> timestamp = utf8(entry.timestamp);
    const std::optional<QByteArray> key = utf8(entry.key);
    const std::optional<QByteArray> detail = utf8(entry.detail);
    const auto size_of = [](const std::optional<QByteArray>& text) -> qint32 {
        if (!text)
            return Data::ABSENT;
        if (text->size() > std::numeric_limits<qint32>::max())
            throw std::length_error("A log entry text is too long");
        return static_cast<qint32>(text->size());
    };
    Data::Record r { 0, size_of(timestamp), size_of(detail), Data::ABSENT };
    size_of(key);

    Data& data = *d;
    if (key) {
        // Hand-built lists tend to repeat the previous key.
        const bool same_as_last = !data.own_keys.empty()
            && *data.key_at(devicelog::SHARED_KEY_COUNT + qint32(data.own_keys.size() - 1))
                == QUtf8StringView(*key);
        r.key = same_as_last ? devicelog::SHARED_KEY_COUNT + qint32(data.own_keys.size() - 1)
                             : data.add_own_key(*key);
    }
    r.offset = data.text.size();
    for (const std::optional<QByteArray>* text : { &timestamp, &key, &detail }) {
        if (*text && !is_ascii(**text))
            data.ascii = false;
    }
    // The entry comes last: running out of memory part way leaves unused text, not an entry
    // whose text is missing.
    if (timestamp)
        data.text.append(*timestamp);
    if (detail)
        data.text.append(*detail);
    data.records.push_back(r);
}

bool operator==(const LogEntries& a, const LogEntries& b)
{
    if (a.d == b.d)
        return true;
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a.view(i) != b.view(i))
            return false;
    }
    return true;
}

} // namespace quillark
