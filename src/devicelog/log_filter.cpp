#include "devicelog/log_filter.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <numeric>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quillark {
namespace {

// Built at compile time, so that folding a byte is one lookup. Bytes from 0x80 up map to
// themselves, which leaves multi-byte UTF-8 sequences unchanged.
constexpr std::array<char, 256> ASCII_LOWER = [] {
    std::array<char, 256> t {};
    for (int b = 0; b < 256; ++b)
        t[std::size_t(b)] = char(b >= 'A' && b <= 'Z' ? b + 32 : b);
    return t;
}();

char fold(char c)
{
    // The cast matters where char is signed: a byte such as 0xC3 would otherwise become a negative
    // index.
    return ASCII_LOWER[static_cast<uchar>(c)];
}

// Whether the n bytes at p equal the lowercase needle, ignoring the case of ASCII letters.
bool equal_folded(const char* p, const char* needle, qsizetype n)
{
    for (qsizetype i = 0; i < n; ++i)
        if (fold(p[i]) != needle[i])
            return false;
    return true;
}

// Tries each start from left to right. The needle must be lowercase and m at least 1, since
// needle[0] is read without a check; when n < m the loop does not run and the result is false.
bool contains_scalar(const char* h, qsizetype n, const char* needle, qsizetype m)
{
    for (qsizetype i = 0; i + m <= n; ++i)
        if (fold(h[i]) == needle[0] && equal_folded(h + i + 1, needle + 1, m - 1))
            return true;
    return false;
}

#if defined(__SSE2__)
// Bytes of x with the ASCII capitals made lowercase.
__m128i fold16(__m128i x)
{
    // 'A'..'Z' move to -128..-103 as signed bytes, everything else lies above.
    const __m128i shifted = _mm_sub_epi8(x, _mm_set1_epi8(char('A' + 128)));
    // SSE2 compares bytes as signed only, hence the shift: 'Z' (90) becomes -103 and passes the
    // test against -102, while '[' (91) becomes -102 and fails.
    const __m128i upper = _mm_cmplt_epi8(shifted, _mm_set1_epi8(char(-128 + 26)));
    // Capitals have bit 0x20 clear, so setting it adds 32: 0x41 'A' becomes 0x61 'a'. Other bytes
    // get a zero mask and stay as they are.
    return _mm_or_si128(x, _mm_and_si128(upper, _mm_set1_epi8(0x20)));
}
#endif

// Seconds since 1970 of a date in the proleptic Gregorian calendar.
qint64 days_from_civil(int y, unsigned m, unsigned d)
{
    using namespace std::chrono;
    // The count is in days: 1970-01-02 gives 1, and dates before 1970 give negative numbers. The
    // caller multiplies by 86400 to get seconds.
    return sys_days { year { y } / month { m } / day { d } }.time_since_epoch().count();
}

} // namespace

// The vector loop covers the starts whose reads fit in the haystack, and contains_scalar finishes
// the rest. Only the haystack is folded, so a capital in the needle would never match.
bool contains_ascii_case_insensitive(QByteArrayView haystack, QByteArrayView needle)
{
    const qsizetype m = needle.size();
    const qsizetype n = haystack.size();
    if (m == 0)
        return true;
    if (n < m)
        return false;
    const char* h = haystack.data();
    qsizetype i = 0;
#if defined(__SSE2__)
    // Candidates are the places where both the first and the last byte of the needle match,
    // 16 places at a time; only those are compared in full.
    const __m128i first = _mm_set1_epi8(needle[0]);
    // For a needle of one byte this is the same byte as the first, and both comparisons then look
    // at the same place.
    const __m128i last = _mm_set1_epi8(needle[m - 1]);
    // The second load reads up to h + i + m - 1 + 15, which the condition keeps below n. With n =
    // 20 and m = 3 the loop runs for i = 0 (18 <= 20) and stops at 16.
    for (; i + m - 1 + 16 <= n; i += 16) {
        const __m128i a = fold16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i)));
        // Loaded m - 1 bytes further on, so that bit k of both comparisons speaks about the same
        // start, i + k.
        const __m128i b = fold16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i + m - 1)));
        unsigned mask
            = unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
        while (mask != 0) {
            const int bit = __builtin_ctz(mask);
            // The first and last bytes already match, so only the m - 2 bytes between them remain;
            // for m <= 2 there are none.
            if (m <= 2 || equal_folded(h + i + bit + 1, needle.data() + 1, m - 2))
                return true;
            // Clears the lowest set bit, moving on to the next candidate: 0b0110 becomes 0b0100.
            mask &= mask - 1;
        }
    }
#endif
    // Starts before i have been ruled out, so the search resumes there with fewer than m + 15
    // bytes left. Without SSE2, i is still 0 and this is the whole search.
    return contains_scalar(h + i, n - i, needle.data(), m);
}

std::optional<quint32> parse_log_timestamp(QUtf8StringView text)
{
    // YYYY-mm-dd HH:MM:SS UTC
    constexpr qsizetype SIZE = 23;
    // The exact length is what permits the fixed offsets below, up to p[22], without further
    // bounds checks.
    if (text.size() != SIZE)
        return std::nullopt;
    const char* p = text.data();
    // Reads `width` decimal digits at `at` and fails on any other character, signs and spaces
    // included. Widths here are at most 4, so `out` cannot overflow.
    const auto number = [p](int at, int width, int& out) {
        out = 0;
        for (int i = at; i < at + width; ++i) {
            if (p[i] < '0' || p[i] > '9')
                return false;
            out = out * 10 + (p[i] - '0');
        }
        return true;
    };
    int y, mo, d, h, mi, s;
    // The chain stops at the first mismatch, so the six numbers are all set only once it has
    // passed; they must not be read before that.
    if (!number(0, 4, y) || p[4] != '-' || !number(5, 2, mo) || p[7] != '-' || !number(8, 2, d)
        || p[10] != ' ' || !number(11, 2, h) || p[13] != ':' || !number(14, 2, mi) || p[16] != ':'
        || !number(17, 2, s) || std::memcmp(p + 19, " UTC", 4) != 0)
        return std::nullopt;
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59)
        return std::nullopt;
    // Worked in 64 bits because a four-digit year can exceed 32 bits of seconds. "1970-01-02
    // 00:01:05 UTC" gives 1 * 86400 + 0 + 60 + 5 = 86465.
    const qint64 seconds = days_from_civil(y, unsigned(mo), unsigned(d)) * 86400 + h * 3600 + mi * 60 + s;
    // LOG_NO_TIME itself is refused too, as it is the marker for a missing time and must not
    // appear as a real one.
    if (seconds < 0 || seconds >= qint64(LOG_NO_TIME))
        return std::nullopt;
    return quint32(seconds);
}

// The result has one slot per entry, so it can be indexed by row. A slot keeps LOG_NO_TIME when
// the timestamp is absent or does not parse.
std::vector<quint32> log_entry_times(const LogEntries& entries)
{
    std::vector<quint32> times(entries.size(), LOG_NO_TIME);
    // Entries come in time order, mostly many to a day: the date is parsed once per day.
    QByteArray day_text;
    quint32 day_start = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::optional<QUtf8StringView> ts = entries.view(i).timestamp;
        if (!ts || ts->size() != 23)
            continue;
        const char* p = ts->data();
        // The 11 bytes are the date and the space after it. The cache is empty until a first
        // timestamp has parsed; the size check above makes the fixed offsets readable.
        if (!day_text.isEmpty() && std::memcmp(p, day_text.constData(), 11) == 0) {
            const auto digit = [p](int at) { return quint32(p[at] - '0'); };
            const bool clock = p[13] == ':' && p[16] == ':' && std::memcmp(p + 19, " UTC", 4) == 0;
            bool digits = clock;
            for (int at : { 11, 12, 14, 15, 17, 18 })
                digits = digits && p[at] >= '0' && p[at] <= '9';
            // A character that is not a digit wraps to some large unsigned value here, which does
            // no harm because `digits` is then false and the numbers go unused.
            const quint32 hh = digit(11) * 10 + digit(12);
            const quint32 mm = digit(14) * 10 + digit(15);
            const quint32 ss = digit(17) * 10 + digit(18);
            // On failure control falls through to the full parser, which applies the same limits
            // and leaves the slot at LOG_NO_TIME.
            if (digits && hh < 24 && mm < 60 && ss < 60) {
                times[i] = day_start + hh * 3600 + mm * 60 + ss;
                continue;
            }
        }
        if (const std::optional<quint32> t = parse_log_timestamp(*ts)) {
            times[i] = *t;
            day_text = QByteArray(p, 11);
            // Midnight of that day: for 86465 the remainder is 65, so day_start is 86400. Only a
            // successful parse replaces the cached day.
            day_start = *t - *t % 86400;
        }
    }
    return times;
}

// Each entry passes the key test, then the time test, then the text test, so the costly look at
// the detail comes last. Rows come out ascending because entries are visited in order.
std::vector<quint32> filter_log(
    const LogEntries& entries, std::span<const quint32> times, const LogFilter& filter)
{
    const std::size_t n = entries.size();
    std::vector<quint32> rows;
    if (filter.matches_everything()) {
        rows.resize(n);
        std::iota(rows.begin(), rows.end(), 0u);
        return rows;
    }

    // Keys shown, by key index + 1 (0: entries without a key); and for the text, keys that
    // contain it, so that an entry whose key matches needs no look at its detail.
    const QList<QByteArray>& keys = entries.keys();
    // Starts with every key shown, which is the answer when the filter has no key list.
    std::vector<char> key_shown(std::size_t(keys.size()) + 1, 1);
    if (filter.keys) {
        // The filter keeps the keyless place last, while key_shown has it first. With two keys,
        // filter places 0, 1, 2 go to slots 1, 2, 0. Places lacking in a shorter list count as not
        // shown.
        key_shown[0]
            = filter.keys->size() > std::size_t(keys.size()) && (*filter.keys)[std::size_t(keys.size())];
        for (qsizetype k = 0; k < keys.size(); ++k)
            key_shown[std::size_t(k) + 1]
                = std::size_t(k) < filter.keys->size() && (*filter.keys)[std::size_t(k)];
    }
    const QByteArray needle = filter.text.toUtf8();
    // A pure ASCII text can be searched bytewise in the UTF-8 data. Any other text needs Unicode
    // case rules, so that "É" finds "é", and goes through QString.
    bool ascii = true;
    for (const char c : needle)
        ascii = ascii && static_cast<uchar>(c) < 0x80;
    QByteArray folded(needle.size(), Qt::Uninitialized);
    std::transform(needle.begin(), needle.end(), folded.begin(), fold);
    // Slot 0 stays 0: an entry without a key can match by its detail only.
    std::vector<char> key_has_text(std::size_t(keys.size()) + 1, 0);
    for (qsizetype k = 0; k < keys.size(); ++k)
        key_has_text[std::size_t(k) + 1] = ascii
            ? contains_ascii_case_insensitive(keys[k], folded)
            : QString::fromUtf8(keys[k]).contains(filter.text, Qt::CaseInsensitive);

    const quint32 from = filter.from.value_or(0);
    // The largest value that is still a real time, so an open upper end admits every timed entry.
    const quint32 to = filter.to.value_or(LOG_NO_TIME - 1);
    // Kept apart from the default bounds, because entries without a time must pass when neither
    // bound is set.
    const bool timed = filter.from || filter.to;
    rows.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t key = std::size_t(entries.key_index(i) + 1);
        if (!key_shown[key])
            continue;
        if (timed && (times[i] == LOG_NO_TIME || times[i] < from || times[i] > to))
            continue;
        if (!needle.isEmpty() && !key_has_text[key]) {
            const std::optional<QUtf8StringView> detail = entries.view(i).detail;
            if (!detail)
                continue;
            const bool found = ascii
                ? contains_ascii_case_insensitive(QByteArrayView(detail->data(), detail->size()), folded)
                : detail->toString().contains(filter.text, Qt::CaseInsensitive);
            if (!found)
                continue;
        }
        rows.push_back(quint32(i));
    }
    rows.shrink_to_fit();
    return rows;
}

// Here the keyless count sits last, without the shift by one used elsewhere in this code: two keys
// give {first, second, none}, the same order as LogFilter::keys.
std::vector<std::size_t> count_keys(const LogEntries& entries)
{
    const std::size_t key_count = std::size_t(entries.keys().size());
    std::vector<std::size_t> counts(key_count + 1, 0);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const qint32 k = entries.key_index(i);
        ++counts[k < 0 ? key_count : std::size_t(k)];
    }
    return counts;
}

namespace {

using Unit = LogActivity::Unit;

// The unit a time falls in, counted from the one that holds 1970-01-01 00:00:00 UTC.
qint64 unit_of(quint32 time, Unit unit)
{
    using namespace std::chrono;
    const qint64 day = time / 86400;
    switch (unit) {
    case Unit::HOUR:
        return time / 3600;
    case Unit::DAY:
        return day;
    case Unit::WEEK:
        return (day + 3) / 7; // 1970-01-01 was a Thursday
    case Unit::MONTH:
    case Unit::YEAR: {
        const year_month_day date { sys_days { days { day } } };
        const qint64 years = int(date.year()) - 1970;
        return unit == Unit::YEAR ? years : 12 * years + qint64(unsigned(date.month())) - 1;
    }
    }
    return 0;
}

// Start of a unit in seconds since 1970; before 1970 for the first week.
qint64 unit_start(qint64 index, Unit unit)
{
    using namespace std::chrono;
    switch (unit) {
    case Unit::HOUR:
        return index * 3600;
    case Unit::DAY:
        return index * 86400;
    case Unit::WEEK:
        return (index * 7 - 3) * 86400;
    case Unit::MONTH:
    case Unit::YEAR: {
        const qint64 months = unit == Unit::YEAR ? 12 * index : index;
        const year_month_day first { year { int(1970 + months / 12) }, month { unsigned(months % 12) + 1 },
            day { 1 } };
        return qint64(sys_days { first }.time_since_epoch().count()) * 86400;
    }
    }
    return 0;
}

quint32 log_time(qint64 seconds)
{
    return quint32(std::clamp<qint64>(seconds, 0, qint64(LOG_NO_TIME) - 1));
}

} // namespace

quint32 LogActivity::bin_start(std::size_t bin) const
{
    return log_time(unit_start(first_unit + qint64(bin), unit));
}

quint32 LogActivity::bin_last(std::size_t bin) const
{
    return log_time(unit_start(first_unit + qint64(bin) + 1, unit) - 1);
}

std::size_t LogActivity::bin_of(quint32 time) const
{
    return std::size_t(unit_of(time, unit) - first_unit);
}

LogActivity log_activity(
    const LogEntries& entries, std::span<const quint32> times, std::span<const quint32> rows)
{
    LogActivity a;
    quint32 lo = LOG_NO_TIME;
    quint32 hi = 0;
    for (const quint32 row : rows) {
        const quint32 t = times[row];
        if (t == LOG_NO_TIME)
            continue;
        lo = std::min(lo, t);
        hi = std::max(hi, t);
    }
    if (lo == LOG_NO_TIME)
        return a;
    for (const Unit unit : { Unit::HOUR, Unit::DAY, Unit::WEEK, Unit::MONTH, Unit::YEAR }) {
        a.unit = unit;
        a.first_unit = unit_of(lo, unit);
        a.bin_count = std::size_t(unit_of(hi, unit) - a.first_unit + 1);
        if (a.bin_count <= LogActivity::MAX_BINS)
            break;
    }
    const std::size_t bins = a.bin_count;

    // Entries per key index (+1; 0 for entries without a key) first, then per series and bin:
    // a damaged log can hold thousands of distinct unknown codes, so there is no table of
    // every key by every bin.
    const std::size_t key_slots = std::size_t(entries.keys().size()) + 1;
    std::vector<std::size_t> totals(key_slots, 0);
    for (const quint32 row : rows)
        if (times[row] != LOG_NO_TIME)
            ++totals[std::size_t(entries.key_index(row) + 1)];
    std::vector<std::size_t> order;
    for (std::size_t k = 0; k < key_slots; ++k)
        if (totals[k] > 0)
            order.push_back(k);
    // Most entries first; equal counts in the order of the keys' first appearance.
    std::stable_sort(
        order.begin(), order.end(), [&](std::size_t x, std::size_t y) { return totals[x] > totals[y]; });
    const bool grouped = order.size() > LogActivity::MAX_SERIES;
    const std::size_t own = grouped ? LogActivity::MAX_SERIES - 1 : order.size();
    std::vector<std::size_t> series_of(key_slots, own); // the shared series for the rest
    for (std::size_t s = 0; s < own; ++s) {
        series_of[order[s]] = s;
        LogActivity::Series series;
        series.key = order[s] == 0 ? QByteArray() : entries.keys()[qsizetype(order[s] - 1)];
        a.series.push_back(std::move(series));
    }
    if (grouped) {
        LogActivity::Series others;
        others.others = true;
        a.series.push_back(std::move(others));
    }
    for (LogActivity::Series& series : a.series)
        series.counts.assign(bins, 0);
    for (const quint32 row : rows) {
        const quint32 t = times[row];
        if (t == LOG_NO_TIME)
            continue;
        const std::size_t s = series_of[std::size_t(entries.key_index(row) + 1)];
        ++a.series[s].counts[a.bin_of(t)];
    }
    return a;
}

} // namespace quillark
