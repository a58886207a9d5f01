#pragma once
// A decoded device log: the list of entries decode_log produces, stored compactly. A log of
// millions of entries would otherwise cost three heap strings each; here all texts share one
// UTF-8 buffer, keys that repeat are stored once, and a copy shares everything (implicit
// sharing), so a decoded log can be handed to another thread for free.
#include <QByteArray>
#include <QSharedDataPointer>
#include <QString>
#include <QUtf8StringView>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <optional>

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
    class Writer; // how the decoder fills a list; internal to the device log library

    LogEntries();
    LogEntries(std::initializer_list<LogEntry> entries);
    LogEntries(const LogEntries&);
    LogEntries(LogEntries&&) noexcept;
    LogEntries& operator=(const LogEntries&);
    LogEntries& operator=(LogEntries&&) noexcept;
    ~LogEntries();

    std::size_t size() const;
    bool empty() const { return size() == 0; }

    // Entries by value; i < size().
    LogEntry operator[](std::size_t i) const { return view(i).to_entry(); }
    LogEntry front() const { return (*this)[0]; }
    LogEntry back() const { return (*this)[size() - 1]; }
    const_iterator begin() const;
    const_iterator end() const;

    // Allocation-free access for renderers; i < size().
    LogEntryView view(std::size_t i) const;
    // True when every text is ASCII, as all decoder output is: the views are then also valid
    // Latin-1 (QLatin1StringView(v.data(), v.size())).
    bool ascii_only() const;

    // Appends a copy of the entry. Throws std::length_error for a text of 2 GiB or more.
    void push_back(const LogEntry& entry);

    friend bool operator==(const LogEntries& a, const LogEntries& b);

private:
    struct Data;
    // Every empty list starts out sharing one instance, which also keeps a moved-from list usable.
    static const QSharedDataPointer<Data>& shared_empty();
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
