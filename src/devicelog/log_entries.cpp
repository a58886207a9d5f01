#include "devicelog/log_entries.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

#if defined(__linux__)
#include <cstdint>
#include <sys/mman.h>
#endif

namespace quillark {
namespace {

std::optional<QString> to_string(const std::optional<QUtf8StringView>& text)
{
    if (!text)
        return std::nullopt;
    return text->toString();
}

// Size of an optional text, -1 when absent; throws std::length_error above `limit`.
qint32 size_of(const std::optional<QUtf8StringView>& text, qint32 limit = std::numeric_limits<qint32>::max())
{
    if (!text)
        return -1;
    if (text->size() > limit)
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
    if (r.detail_size != Data::ABSENT) {
        v.detail = QUtf8StringView(text, r.detail_size);
        text += r.detail_size;
    }
    if (r.timestamp_size != Data::ABSENT)
        v.timestamp = QUtf8StringView(text, r.timestamp_size);
    if (r.key != Data::ABSENT)
        v.key = QUtf8StringView(d->keys[r.key].constData(), d->keys[r.key].size());
    return v;
}

qint32 LogEntries::Data::key_index_of(QByteArrayView key)
{
    const auto it = key_index.constFind(QByteArray::fromRawData(key.data(), key.size()));
    if (it != key_index.cend())
        return *it;
    const auto index = qint32(keys.size());
    keys.push_back(key.toByteArray()); // a copy that owns its bytes
    key_index.insert(keys.back(), index);
    return index;
}

void LogEntries::append(const LogEntryView& entry)
{
    Data::Record r { 0, size_of(entry.timestamp, Data::TIMESTAMP_LIMIT), size_of(entry.detail),
        Data::ABSENT };
    size_of(entry.key);
    Data& data = *d;
    if (entry.key)
        r.key = data.key_index_of(QByteArrayView(entry.key->data(), entry.key->size()));
    r.offset = data.text.size();
    const qsizetype detail_size = entry.detail ? entry.detail->size() : 0;
    const qsizetype timestamp_size = entry.timestamp ? entry.timestamp->size() : 0;
    const qsizetype needed = r.offset + detail_size + timestamp_size;
    // Grown geometrically here: QByteArray's own growth may give little more than asked.
    if (needed > data.text.capacity())
        data.text.reserve(std::max(needed, 2 * data.text.capacity()));
    data.text.resize(needed);
    char* dst = data.text.data() + r.offset;
    if (detail_size > 0)
        std::memcpy(dst, entry.detail->data(), std::size_t(detail_size));
    if (timestamp_size > 0)
        std::memcpy(dst + detail_size, entry.timestamp->data(), std::size_t(timestamp_size));
    // The record comes last: running out of memory part way leaves unused text, not an entry
    // whose text is missing.
    data.records.push_back(r);
}

void TextWriter::put(std::string_view text)
{
    wrote(std::copy(text.begin(), text.end(), room(qsizetype(text.size()))));
}

void TextWriter::open(qsizetype used)
{
    m_out.resize(m_out.capacity());
    m_base = m_out.data();
    m_cur = m_base + used;
    m_end = m_base + m_out.size();
}

void TextWriter::grow(qsizetype n)
{
    const qsizetype used = size();
    m_out.resize(used);
    m_out.reserve(std::max(2 * m_out.capacity(), used + n));
    open(used);
}

namespace {

// A large buffer that is about to be filled from start to end: on Linux it is asked to be
// backed by huge pages, so a list of a million entries (some 150 MB of text) faults its memory
// in a few hundred times instead of some 40,000 times, each of which costs microseconds in a
// virtual machine; filling the list becomes about a third faster. Memory that is never written
// stays unused either way, and where huge pages are off the request changes nothing.
void prefer_huge_pages([[maybe_unused]] const void* data, [[maybe_unused]] std::size_t bytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t HUGE_PAGE = 2u << 20;
    if (bytes < 8 * HUGE_PAGE)
        return;
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (start + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    const std::uintptr_t last = (start + bytes) & ~(HUGE_PAGE - 1);
    if (last > first)
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
}

QByteArray& with_room(QByteArray& text, qsizetype more)
{
    text.reserve(text.size() + more);
    prefer_huge_pages(text.constData(), std::size_t(text.capacity()));
    return text;
}

} // namespace

LogEntries::Builder::Builder(LogEntries& list, std::size_t entries, qsizetype text_bytes)
    : m_d(*list.d)
    , m_text(with_room(m_d.text, text_bytes)) // before the writer takes the text
    , m_entry_start(m_text.size())
{
    m_d.records.reserve(m_d.records.size() + entries);
    prefer_huge_pages(m_d.records.data(), m_d.records.capacity() * sizeof(Data::Record));
}

void LogEntries::Builder::add(
    std::optional<QUtf8StringView> timestamp, std::optional<std::string_view> key, quint32 key_id)
{
    const qsizetype detail_size = m_text.size() - m_entry_start;
    if (detail_size > std::numeric_limits<qint32>::max())
        throw std::length_error("A log entry text is too long");
    Data::Record r { m_entry_start, size_of(timestamp, Data::TIMESTAMP_LIMIT),
        detail_size == 0 ? Data::ABSENT : qint32(detail_size), Data::ABSENT };
    if (key) {
        if (key_id >= m_key_by_id.size())
            m_key_by_id.resize(key_id + 1, 0);
        qint32& known = m_key_by_id[key_id];
        if (known == 0)
            known = m_d.key_index_of(QByteArrayView(key->data(), qsizetype(key->size()))) + 1;
        r.key = known - 1;
    }
    if (timestamp)
        m_text.put(std::string_view(timestamp->data(), std::size_t(timestamp->size())));
    m_d.records.push_back(r);
    m_entry_start = m_text.size();
}

void LogEntries::Builder::finish()
{
    m_text.finish();
    // Room left unused goes back only when there is much of it: a block given back in part is
    // smaller than the next list of the same log takes, which then cannot reuse it.
    if (m_d.text.capacity() - m_d.text.size() > m_d.text.capacity() / 4)
        m_d.text.squeeze();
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
