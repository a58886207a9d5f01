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
#include <vector>

namespace quillark {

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

    // Appends a copy of the entry's texts (UTF-8). Throws std::length_error for a text of 2 GiB
    // or more.
    void append(const LogEntryView& entry);
    void push_back(const LogEntry& entry);
    void reserve(std::size_t entries) { d->records.reserve(entries); }

    friend bool operator==(const LogEntries& a, const LogEntries& b);

private:
    struct Data : QSharedData {
        static constexpr qint32 ABSENT = -1;
        // The timestamp text and then the detail text lie back to back in `text` at `offset`.
        struct Record {
            qint64 offset;
            qint32 timestamp_size; // ABSENT when there is no timestamp
            qint32 detail_size; // ABSENT when there is no detail
            qint32 key; // index into `keys`, or ABSENT
        };
        QByteArray text;
        std::vector<Record> records;
        QList<QByteArray> keys;
        QHash<QByteArray, qint32> key_index;
    };
    QSharedDataPointer<Data> d;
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
