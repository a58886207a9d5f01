/*
 * Lookup tables for event names, payload layouts and reset reasons, plus a fixed set of key texts
 * that can be shared by index. Names and layouts are found straight from the event code. For keys,
 * a code is first turned into an index by named_key_index or user_key_index, and shared_key then
 * gives the text at that index. Views of those texts stay usable because the strings are built
 * once and not changed afterwards.
 */
#include "log_tables.h"

#include <string>

namespace quillark::devicelog {
namespace {

constexpr std::array<const char*, 16> kEventNames { "Internal test", "Factory reset", "Watchdog reset",
    "System states", "MCU faults", "Invalid key", "Application starts", "Assertion failure", "Memory error",
    "Stack low in space", "Stack overflow", "Module ID", "Reset reason", "Periodic states dump",
    "Suspend mode enable", "Suspend mode disable" };

constexpr const char* kSatelliteStatsName = "Satellite communication stats";

// The order of the fields is their order in the payload, and the number is the width in bytes.
constexpr LogField kInternalTest[] { { "Test1", 4 }, { "Test2", 4 } };
constexpr LogField kWatchdogReset[] { { "Job ID", 4 }, { "PC", 4 }, { "LR", 4 } };
constexpr LogField kSystemStates[] { { "Reset reason", 4 }, { "Wakeup times", 4 },
    { "Last GNSS fix time", 4 }, { "Last job ID", 4 }, { "Watchdog timeouted job ID", 4 },
    { "Watchdog timeout address", 4 }, { "Job ID of maximum run count", 4 }, { "Last log ID", 4 },
    { "GNSS fix failures", 4 }, { "GNSS fix successes", 4 }, { "GNSS total fix time", 4 },
    { "Job maximum run count", 4 } };
constexpr LogField kMcuFaults[] { { "CFSR", 4 }, { "LR", 4 }, { "PC", 4 }, { "PSR", 4 } };
constexpr LogField kApplicationStarts[] { { "Build hash", 8 }, { "SDK version", 4 } };
constexpr LogField kAssertionFailure[] { { "Return address", 4 }, { "Line number", 4 } };
constexpr LogField kStackLow[] { { "JobId", 4 }, { "StackUsage", 4 } };
constexpr LogField kStackOverflow[] { { "JobId", 4 } };
constexpr LogField kModuleId[] { { "Module ID", 4 } };
constexpr LogField kResetReason[] { { "Reset reason", 4 } };
constexpr LogField kPeriodicDump[] { { "Reset reason", 4 }, { "Wakeup count", 4 },
    { "Last GNSS fix time", 4 }, { "GNSS total fix time", 4 }, { "GNSS fix failures", 4 },
    { "GNSS fix successes", 4 }, { "Last job ID", 4 }, { "Job ID of maximum run count", 4 },
    { "Job maximum run count", 4 }, { "User jobs run count", 4 }, { "Last log ID", 4 } };
constexpr LogField kSatelliteStats[] { { "Timestamp", 4 }, { "RX attempt", 2 }, { "RX success", 2 },
    { "RX unverified", 2 }, { "TX attempt", 2 } };

// Adds up the widths at compile time, so a reader gets the payload size without a loop. The result
// refers to `fields` and does not copy it, so the array must outlive the layout.
template <std::size_t N> constexpr LogLayout layout_of(const LogField (&fields)[N])
{
    int size = 0;
    for (const LogField& f : fields)
        size += f.width;
    return LogLayout { std::span<const LogField>(fields, N), size };
}

// Named constants rather than temporaries, because kLayouts stores their addresses.
constexpr LogLayout kLayoutInternalTest = layout_of(kInternalTest);
constexpr LogLayout kLayoutWatchdogReset = layout_of(kWatchdogReset);
constexpr LogLayout kLayoutSystemStates = layout_of(kSystemStates);
constexpr LogLayout kLayoutMcuFaults = layout_of(kMcuFaults);
constexpr LogLayout kLayoutApplicationStarts = layout_of(kApplicationStarts);
constexpr LogLayout kLayoutAssertionFailure = layout_of(kAssertionFailure);
constexpr LogLayout kLayoutStackLow = layout_of(kStackLow);
constexpr LogLayout kLayoutStackOverflow = layout_of(kStackOverflow);
constexpr LogLayout kLayoutModuleId = layout_of(kModuleId);
constexpr LogLayout kLayoutResetReason = layout_of(kResetReason);
constexpr LogLayout kLayoutPeriodicDump = layout_of(kPeriodicDump);
constexpr LogLayout kLayoutSatelliteStats = layout_of(kSatelliteStats);

// Guards against a dropped field or wrong width: 12 * 4 = 48 and 11 * 4 = 44.
static_assert(kLayoutSystemStates.size == 48 && kLayoutPeriodicDump.size == 44);
static_assert(kLayoutApplicationStarts.size == 12 && kLayoutSatelliteStats.size == 12);

// Indexed by event code 0 to 15; nullptr where the event has no layout.
constexpr std::array<const LogLayout*, 16> kLayouts { &kLayoutInternalTest, nullptr, &kLayoutWatchdogReset,
    &kLayoutSystemStates, &kLayoutMcuFaults, nullptr, &kLayoutApplicationStarts, &kLayoutAssertionFailure,
    nullptr, &kLayoutStackLow, &kLayoutStackOverflow, &kLayoutModuleId, &kLayoutResetReason,
    &kLayoutPeriodicDump, nullptr, nullptr };

constexpr std::array<const char*, 11> kResetReasons { "Power cycle", "Hardware nRST", "Hardware watchdog",
    "Software reset", "System lockup", "Brownout (battery low)", "Others", "Software watchdog", "MCU fault",
    "User requested reset via SDK API", "System sleep failure" };

// The shared keys, built on first use; views of them stay valid until the program exits.
struct SharedKeys {
    // Slots 0 to 15 hold the event names, 16 the satellite statistics, and 17 to 272 "User error
    // code 0" to "User error code 255". SHARED_KEY_COUNT must cover these 273 slots, and the two
    // index functions below rely on this order.
    std::array<std::string, SHARED_KEY_COUNT> texts;

    SharedKeys()
    {
        for (std::size_t c = 0; c < kEventNames.size(); ++c)
            texts[c] = kEventNames[c];
        texts[kEventNames.size()] = kSatelliteStatsName;
        for (int n = 0; n < 256; ++n)
            texts[static_cast<std::size_t>(kEventNames.size() + 1 + n)]
                = "User error code " + std::to_string(n);
    }
};

const SharedKeys& shared_keys()
{
    // Initialized by the first call, once even if several threads arrive together, as C++
    // guarantees for local statics.
    static const SharedKeys keys;
    return keys;
}

} // namespace

// nullptr means a code without a fixed name; the "User error code" texts are reached through
// user_key_index instead.
const char* event_name(quint16 code)
{
    if (code < kEventNames.size())
        return kEventNames[code];
    if (code == SATELLITE_STATS_CODE)
        return kSatelliteStatsName;
    return nullptr;
}

// nullptr has two meanings here: a known event without a layout, such as code 1, or a code that is
// not in the table. event_name tells them apart.
const LogLayout* event_layout(quint16 code)
{
    if (code < kLayouts.size())
        return kLayouts[code];
    if (code == SATELLITE_STATS_CODE)
        return &kLayoutSatelliteStats;
    return nullptr;
}

const char* reset_reason_text(quint64 value)
{
    // The test comes before the index, so values from 11 up give nullptr.
    return value < kResetReasons.size() ? kResetReasons[value] : nullptr;
}

int named_key_index(quint16 code)
{
    // Every code from 16 up lands on slot 16, the satellite statistics, so this is meant for codes
    // that event_name knows.
    return code < kEventNames.size() ? code : static_cast<int>(kEventNames.size());
}

int user_key_index(quint16 code)
{
    // USER_CODE_FIRST maps to slot 17, and the code five above it to slot 22. A smaller code would
    // land among the named keys or below 0, so the caller must check the range first.
    return static_cast<int>(kEventNames.size()) + 1 + (code - USER_CODE_FIRST);
}

std::string_view shared_key(int index)
{
    // The index is not checked: it must come from one of the two functions above or otherwise lie
    // within the array. The first call builds the texts.
    return shared_keys().texts[static_cast<std::size_t>(index)];
}

} // namespace quillark::devicelog
