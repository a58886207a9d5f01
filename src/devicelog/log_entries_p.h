#pragma once
// Storage of a LogEntries list and the writer the decoder fills it through. Internal to the
// device log library.
#include "log_entries.h"

#include <QSharedData>
#include <algorithm>
#include <cstring>
#include <vector>

namespace quillark {

struct LogEntries::Data : QSharedData {
    static constexpr qint32 ABSENT = -1;

    // One entry: its timestamp text and then its detail text lie back to back in `text`.
    struct Record {
        qint64 offset;
        qint32 timestamp_size; // ABSENT when there is no timestamp
        qint32 detail_size; // ABSENT when there is no detail
        qint32 key; // ABSENT, a shared key (devicelog::shared_key), or SHARED_KEY_COUNT + an own key
    };
    struct Span {
        qint64 offset;
        qint32 size;
    };

    QByteArray text; // UTF-8; ASCII only while `ascii` is set
    std::vector<Record> records;
    QByteArray key_text; // keys outside the shared table, e.g. "Unknown error code 500"
    std::vector<Span> own_keys;
    bool ascii = true;

    QUtf8StringView text_at(qint64 offset, qint32 size) const
    {
        return QUtf8StringView(text.constData() + offset, size);
    }
    std::optional<QUtf8StringView> key_at(qint32 key) const;
    qint32 add_own_key(QByteArrayView key);
};

// Appends entries whose texts are written straight into the list's buffer. The buffer is sized
// up front from an estimate and grows if the estimate falls short; finish() trims it.
class LogEntries::Writer {
public:
    static constexpr qint32 ABSENT = Data::ABSENT;

    Writer(LogEntries& list, std::size_t entries, qsizetype text_bytes)
        : m_d(*list.d)
    {
        m_d.records.reserve(m_d.records.size() + entries);
        const qsizetype used = m_d.text.size();
        if (used == 0)
            m_d.text = QByteArray(std::max<qsizetype>(text_bytes, 64), Qt::Uninitialized);
        else
            m_d.text.resize(used + std::max<qsizetype>(text_bytes, 64));
        rebase(used);
    }

    qsizetype position() const { return m_cur - m_base; }
    // Where to write at most n more bytes of text; wrote() then gives the end of what was written.
    char* room(qsizetype n)
    {
        if (m_end - m_cur < n)
            grow(n);
        return m_cur;
    }
    void wrote(char* end) { m_cur = end; }
    void put(const char* s, qsizetype n)
    {
        std::memcpy(room(n), s, static_cast<std::size_t>(n));
        m_cur += n;
    }
    // The written text must be ASCII unless the caller clears the list's ascii flag.
    void add_entry(qsizetype offset, qint32 timestamp_size, qint32 detail_size, qint32 key)
    {
        m_d.records.push_back(Data::Record { offset, timestamp_size, detail_size, key });
    }
    qint32 add_own_key(QByteArrayView key) { return m_d.add_own_key(key); }
    // Trims the buffer to the text written; the unused room goes back to the allocator only when
    // it is large, since an estimate close to the mark leaves little to win.
    void finish()
    {
        const qsizetype room = m_d.text.size();
        m_d.text.resize(position());
        if (room - position() > room / 4)
            m_d.text.squeeze();
        rebase(m_d.text.size());
    }

private:
    void rebase(qsizetype used)
    {
        m_base = m_d.text.data();
        m_cur = m_base + used;
        m_end = m_base + m_d.text.size();
    }
    void grow(qsizetype n)
    {
        const qsizetype used = position();
        m_d.text.resize(std::max(m_d.text.size() * 2, used + n));
        rebase(used);
    }

    Data& m_d;
    char* m_base = nullptr;
    char* m_cur = nullptr;
    char* m_end = nullptr;
};

} // namespace quillark
