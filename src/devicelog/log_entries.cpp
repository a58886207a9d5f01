#include "log_entries.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace quillark {
namespace {

std::optional<QString> to_string(const std::optional<QUtf8StringView>& text)
{
    if (!text)
        return std::nullopt;
    return text->toString();
}

qint32 size_of(const std::optional<QUtf8StringView>& text)
{
    if (!text)
        return -1;
    if (text->size() > std::numeric_limits<qint32>::max())
        throw std::length_error("A log entry text is too long");
    return qint32(text->size());
}

} // namespace

LogEntry LogEntryView::to_entry() const
{
    return LogEntry { to_string(timestamp), to_string(key), to_string(detail) };
}

LogEntries::LogEntries()
    : d(new Data)
{
}

LogEntries::LogEntries(std::initializer_list<LogEntry> entries)
    : LogEntries()
{
    for (const LogEntry& e : entries)
        push_back(e);
}

LogEntryView LogEntries::view(std::size_t i) const
{
    const Data::Record& r = d->records[i];
    const char* text = d->text.constData() + r.offset;
    LogEntryView v;
    if (r.timestamp_size != Data::ABSENT) {
        v.timestamp = QUtf8StringView(text, r.timestamp_size);
        text += r.timestamp_size;
    }
    if (r.detail_size != Data::ABSENT)
        v.detail = QUtf8StringView(text, r.detail_size);
    if (r.key != Data::ABSENT)
        v.key = QUtf8StringView(d->keys[r.key].constData(), d->keys[r.key].size());
    return v;
}

void LogEntries::append(const LogEntryView& entry)
{
    Data::Record r { 0, size_of(entry.timestamp), size_of(entry.detail), Data::ABSENT };
    size_of(entry.key);
    Data& data = *d;
    if (entry.key) {
        const QByteArray key = QByteArray::fromRawData(entry.key->data(), entry.key->size());
        const auto it = data.key_index.constFind(key);
        if (it != data.key_index.cend()) {
            r.key = *it;
        } else {
            r.key = qint32(data.keys.size());
            data.keys.push_back(QByteArray(key.constData(), key.size())); // a copy that owns its bytes
            data.key_index.insert(data.keys.back(), r.key);
        }
    }
    r.offset = data.text.size();
    const qsizetype timestamp_size = entry.timestamp ? entry.timestamp->size() : 0;
    const qsizetype detail_size = entry.detail ? entry.detail->size() : 0;
    const qsizetype needed = r.offset + timestamp_size + detail_size;
    // Grown geometrically here: QByteArray's own growth may give little more than asked.
    if (needed > data.text.capacity())
        data.text.reserve(std::max(needed, 2 * data.text.capacity()));
    data.text.resize(needed);
    char* dst = data.text.data() + r.offset;
    if (timestamp_size > 0)
        std::memcpy(dst, entry.timestamp->data(), std::size_t(timestamp_size));
    if (detail_size > 0)
        std::memcpy(dst + timestamp_size, entry.detail->data(), std::size_t(detail_size));
    // The record comes last: running out of memory part way leaves unused text, not an entry
    // whose text is missing.
    data.records.push_back(r);
}

void LogEntries::push_back(const LogEntry& entry)
{
    const auto utf8 = [](const std::optional<QString>& text) {
        return text ? std::optional<QByteArray>(text->toUtf8()) : std::nullopt;
    };
    const auto view = [](const std::optional<QByteArray>& text) {
        return text ? std::optional<QUtf8StringView>(QUtf8StringView(text->constData(), text->size()))
                    : std::nullopt;
    };
    const std::optional<QByteArray> timestamp = utf8(entry.timestamp);
    const std::optional<QByteArray> key = utf8(entry.key);
    const std::optional<QByteArray> detail = utf8(entry.detail);
    append(LogEntryView { view(timestamp), view(key), view(detail) });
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
