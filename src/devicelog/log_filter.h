#pragma once
// Finding entries of a decoded log: by text (case-insensitive, over key and detail), by key and
// by time range, and the counts the log view shows beside them (entries per key, entries per
// hour, day, week, month or year and key). A filter gives the indexes of the matching entries in log order;
// the table then shows those rows. One pass over a million entries takes tens of milliseconds: the text
// search looks at 16 bytes at a time and skips the detail of an entry whose key matched.
#include "devicelog/device_log.h"
#include "devicelog/log_entries.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <span>
#include <vector>

namespace quillark {

// Seconds of a "YYYY-mm-dd HH:MM:SS UTC" text; nothing for any other text.
std::optional<quint32> parse_log_timestamp(QUtf8StringView text);

// The time of every entry, in log order, from its timestamp text (decode_log gives them too).
std::vector<quint32> log_entry_times(const LogEntries& entries);

struct LogFilter {
    // Case-insensitive; found in the key or in the detail (not across the two). Empty: any.
    QString text;
    // Shown keys by key index (LogEntries::keys), then one more place for entries without a
    // key. Absent: every key.
    std::optional<std::vector<bool>> keys;
    // Inclusive bounds in seconds; an entry without a time is outside any range.
    std::optional<quint32> from;
    std::optional<quint32> to;

    bool matches_everything() const { return text.isEmpty() && !keys && !from && !to; }
};

// Indexes of the matching entries, in log order. `times` is log_entry_times(entries).
std::vector<quint32> filter_log(
    const LogEntries& entries, std::span<const quint32> times, const LogFilter& filter);

// Whether `haystack` contains `needle`, ignoring the case of ASCII letters; `needle` must be
// lowercase ASCII. What filter_log uses for texts.
bool contains_ascii_case_insensitive(QByteArrayView haystack, QByteArrayView needle);

// Entries per key index, then the number of entries without a key.
std::vector<std::size_t> count_keys(const LogEntries& entries);

// Entries per time bin and key, for a chart of the log's activity.
struct LogActivity {
    // Bins are whole hours, days, weeks (from Monday), calendar months or years, in UTC.
    enum class Unit { HOUR, DAY, WEEK, MONTH, YEAR };
    // The smallest unit that needs at most this many bins is taken, so that a bar in a chart a
    // few hundred pixels wide stays several pixels wide and a person can point at it.
    static constexpr std::size_t MAX_BINS = 72;
    // Keys counted on their own; the rest share one series.
    static constexpr std::size_t MAX_SERIES = 8;

    Unit unit = Unit::HOUR;
    qint64 first_unit = 0; // the first bin, in units since 1970 (weeks from Monday 1969-12-29)
    std::size_t bin_count = 0;
    // Series, most entries first: a key's text (empty for entries without a key) or, for the
    // last one when there are more keys than MAX_SERIES, the entries of all the other keys.
    struct Series {
        QByteArray key;
        bool others = false;
        std::vector<quint32> counts; // per bin
    };
    std::vector<Series> series;

    // The inclusive time range of a bin, seconds since 1970 (UTC), within the times a log can
    // hold (a week may begin before 1970: its start is then 0).
    quint32 bin_start(std::size_t bin) const;
    quint32 bin_last(std::size_t bin) const;
    // The bin of a time at or after bin_start(0).
    std::size_t bin_of(quint32 time) const;
};

// Counts the entries at `rows` that have a time. No bins when none has.
LogActivity log_activity(
    const LogEntries& entries, std::span<const quint32> times, std::span<const quint32> rows);

} // namespace quillark
