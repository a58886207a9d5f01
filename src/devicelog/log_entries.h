#pragma once
// A decoded device log: the list of entries decode_log produces, for random access by the log
// table. A log of millions of entries would cost three heap strings each as plain values; here
// the texts of all entries lie in one UTF-8 buffer, each distinct key is stored once, and a copy
// shares everything (implicit sharing), so a decoded log can be handed to another thread for free.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSharedDataPointer>
#include <QString>
#include <QUtf8StringView>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string_view>
#include <vector>

namespace quillark {

// Writes text through a cursor at the end of a byte array, which is held at its full capacity
// meanwhile (no per-piece bookkeeping of the array's size); finish() or the destructor cuts it
// to what was written. The array must not be used otherwise until then.
class TextWriter {
public:
    explicit TextWriter(QByteArray& out)
        : m_out(out)
    {
        open(out.size());
    }
    ~TextWriter() { finish(); }
    TextWriter(const TextWriter&) = delete;
    TextWriter& operator=(const TextWriter&) = delete;

    // Bytes in the array up to the cursor.
    qsizetype size() const { return m_cur - m_base; }
    const char* data() const { return m_base; }
    // Room for n bytes at the cursor; wrote() then takes the end of what was written there.
    char* room(qsizetype n)
    {
        if (m_end - m_cur < n)
            grow(n);
        return m_cur;
    }
    void wrote(char* end) { m_cur = end; }
    void put(std::string_view text);
    // Forgets what was written after position `size`.
    void truncate(qsizetype size) { m_cur = m_base + size; }
    // Cuts the array to what was written (shrinking: allocates nothing); the writer is not
    // used after that.
    void finish()
    {
        if (m_base)
            m_out.resize(size());
        m_base = m_cur = m_end = nullptr;
    }

private:
    void open(qsizetype used);
    void grow(qsizetype n);

    QByteArray& m_out;
    char* m_base = nullptr;
    char* m_cur = nullptr;
    char* m_end = nullptr;
};

// One decoded entry as callers see it.
struct LogEntry {
    std::optional<QString> timestamp; // "YYYY-mm-dd HH:MM:SS UTC"; absent for a header cut short
    std::optional<QString> key; // event name; absent when there is nothing to name
    std::optional<QString> detail; // lines joined by "\n", no final line feed

    friend bool operator==(const LogEntry&, const LogEntry&) = default;
};

// The same entry without copying its texts: views into the list, valid while the list (or a
// copy of it) lives and is not modified.
struct LogEntryView {
    std::optional<QUtf8StringView> timestamp;
    std::optional<QUtf8StringView> key;
    std::optional<QUtf8StringView> detail;

    LogEntry to_entry() const;
    friend bool operator==(const LogEntryView&, const LogEntryView&) = default;
};

class LogEntries {
public:
    using value_type = LogEntry;
    using size_type = std::size_t;
    class const_iterator;
    using iterator = const_iterator;

    LogEntries();
    LogEntries(std::initializer_list<LogEntry> entries);
    // Copies share the data; with no move operations of its own a moved-from list keeps its
    // entries too, so it never becomes unusable.
    LogEntries(const LogEntries&) = default;
    LogEntries& operator=(const LogEntries&) = default;
    ~LogEntries() = default;

    std::size_t size() const { return d->records.size(); }
    bool empty() const { return size() == 0; }

    // Entries by value; i < size().
    LogEntry operator[](std::size_t i) const { return view(i).to_entry(); }
    LogEntry front() const { return (*this)[0]; }
    LogEntry back() const { return (*this)[size() - 1]; }
    const_iterator begin() const;
    const_iterator end() const;

    // Allocation-free access for renderers; i < size().
    LogEntryView view(std::size_t i) const;

    // For searching and counting by key without comparing texts: the distinct keys of the
    // list, and the index into them of entry i's key (-1 when it has none); i < size().
    const QList<QByteArray>& keys() const { return d->keys; }
    qint32 key_index(std::size_t i) const { return d->records[i].key; }
    // All texts of the list, back to back; every text view() gives lies inside it.
    QByteArrayView text() const { return d->text; }

    // Appends a copy of the entry's texts (UTF-8). Throws std::length_error, leaving the list as
    // it was, for a timestamp of 32 KiB or more or another text of 2 GiB or more.
    void append(const LogEntryView& entry);
    void push_back(const LogEntry& entry);
    void reserve(std::size_t entries) { d->records.reserve(entries); }

    // Fills the list for a decoder that writes each entry's detail straight into the list's text.
    class Builder;

    friend bool operator==(const LogEntries& a, const LogEntries& b);

private:
    struct Data : QSharedData {
        static constexpr qint32 ABSENT = -1;
        static constexpr qint32 TIMESTAMP_LIMIT = 32767;
        // The detail text and then the timestamp text lie back to back in `text` at `offset`.
        // 16 bytes an entry: a timestamp is short and no text reaches 128 TiB.
        struct Record {
            qint64 offset : 48;
            qint64 timestamp_size : 16; // ABSENT when there is no timestamp
            qint32 detail_size; // ABSENT when there is no detail
            qint32 key; // index into `keys`, or ABSENT
        };
        static_assert(sizeof(Record) == 16);
        QByteArray text;
        std::vector<Record> records;
        QList<QByteArray> keys;
        QHash<QByteArray, qint32> key_index;

        qint32 key_index_of(QByteArrayView key);
    };
    QSharedDataPointer<Data> d;
};

// Appends entries whose detail the caller has written at the end of text(): no copy of the
// detail, and keys found by a number the caller gives each distinct key text rather than by
// the text. The list must not be used otherwise until finish().
class LogEntries::Builder {
public:
    // Takes room for `entries` more entries and `text_bytes` more bytes of text at once; the
    // text grows further if that is not enough.
    Builder(LogEntries& list, std::size_t entries, qsizetype text_bytes);

    // The list's text, to which the caller writes the next entry's detail.
    TextWriter& text() { return m_text; }

    // Adds an entry whose detail is what was written to text() since the previous add(), or
    // none when nothing was. `key_id` stands for the key's text among this builder's entries:
    // the same id always comes with the same text. Throws std::length_error like append().
    void add(std::optional<QUtf8StringView> timestamp, std::optional<std::string_view> key, quint32 key_id);

    // Ends the list's text and gives the allocator back much room left unused.
    void finish();

private:
    Data& m_d;
    TextWriter m_text;
    qsizetype m_entry_start;
    std::vector<qint32> m_key_by_id; // key index + 1 by key_id; 0 when not seen yet
};

class LogEntries::const_iterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = LogEntry;
    using difference_type = std::ptrdiff_t;
    using reference = LogEntry;
    using pointer = void;

    const_iterator() = default;
    const_iterator(const LogEntries* list, std::size_t index)
        : m_list(list)
        , m_index(index)
    {
    }
    LogEntry operator*() const { return (*m_list)[m_index]; }
    LogEntryView view() const { return m_list->view(m_index); }
    const_iterator& operator++()
    {
        ++m_index;
        return *this;
    }
    const_iterator operator++(int)
    {
        const_iterator old = *this;
        ++m_index;
        return old;
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b)
    {
        return a.m_list == b.m_list && a.m_index == b.m_index;
    }

private:
    const LogEntries* m_list = nullptr;
    std::size_t m_index = 0;
};

inline LogEntries::const_iterator LogEntries::begin() const
{
    return const_iterator(this, 0);
}

inline LogEntries::const_iterator LogEntries::end() const
{
    return const_iterator(this, size());
}

} // namespace quillark
