/*
 * Constant tables that give an event code its name and payload layout, and a reset reason value
 * its text. find_event picks an entry by code, and the entry's layout then tells a reader which
 * fields to take from the payload and how wide each is. The tables are compile-time data, so the
 * returned pointers and views stay valid for the whole program.
 */
#include "devicelog/log_format.h"

#include <array>

namespace quillark::devicelog {
namespace {

// Field order is payload order: with no gaps, a field's offset is the sum of the widths before it.
// LogEvent keeps only a span of these arrays, so they must live as long as the tables.
constexpr LogField INTERNAL_TEST[] { { "Test1", 4 }, { "Test2", 4 } };
constexpr LogField WATCHDOG_RESET[] { { "Job ID", 4 }, { "PC", 4 }, { "LR", 4 } };
constexpr LogField SYSTEM_STATES[] { { "Reset reason", 4 }, { "Wakeup times", 4 },
    { "Last GNSS fix time", 4 }, { "Last job ID", 4 }, { "Watchdog timeouted job ID", 4 },
    { "Watchdog timeout address", 4 }, { "Job ID of maximum run count", 4 }, { "Last log ID", 4 },
    { "GNSS fix failures", 4 }, { "GNSS fix successes", 4 }, { "GNSS total fix time", 4 },
    { "Job maximum run count", 4 } };
constexpr LogField MCU_FAULTS[] { { "CFSR", 4 }, { "LR", 4 }, { "PC", 4 }, { "PSR", 4 } };
constexpr LogField APPLICATION_STARTS[] { { "Build hash", 8 }, { "SDK version", 4 } };
constexpr LogField ASSERTION_FAILURE[] { { "Return address", 4 }, { "Line number", 4 } };
constexpr LogField STACK_LOW[] { { "JobId", 4 }, { "StackUsage", 4 } };
constexpr LogField STACK_OVERFLOW[] { { "JobId", 4 } };
constexpr LogField MODULE_ID[] { { "Module ID", 4 } };
constexpr LogField RESET_REASON[] { { "Reset reason", 4 } };
constexpr LogField PERIODIC_STATES_DUMP[] { { "Reset reason", 4 }, { "Wakeup count", 4 },
    { "Last GNSS fix time", 4 }, { "GNSS total fix time", 4 }, { "GNSS fix failures", 4 },
    { "GNSS fix successes", 4 }, { "Last job ID", 4 }, { "Job ID of maximum run count", 4 },
    { "Job maximum run count", 4 }, { "User jobs run count", 4 }, { "Last log ID", 4 } };
constexpr LogField SATELLITE_STATS[] { { "Timestamp", 4 }, { "RX attempt", 2 }, { "RX success", 2 },
    { "RX unverified", 2 }, { "TX attempt", 2 } };

// Indexed by code.
constexpr std::array<LogEvent, 16> EVENTS { {
    { "Internal test", INTERNAL_TEST },
    { "Factory reset", {} },
    { "Watchdog reset", WATCHDOG_RESET },
    { "System states", SYSTEM_STATES },
    { "MCU faults", MCU_FAULTS },
    { "Invalid key", {} },
    { "Application starts", APPLICATION_STARTS },
    { "Assertion failure", ASSERTION_FAILURE },
    { "Memory error", {} },
    { "Stack low in space", STACK_LOW },
    { "Stack overflow", STACK_OVERFLOW },
    { "Module ID", MODULE_ID },
    { "Reset reason", RESET_REASON },
    { "Periodic states dump", PERIODIC_STATES_DUMP },
    { "Suspend mode enable", {} },
    { "Suspend mode disable", {} },
} };

// Kept outside EVENTS because its code, 383, is far beyond the 16 places indexed directly.
constexpr LogEvent SATELLITE_STATS_EVENT { "Satellite communication stats", SATELLITE_STATS };

// Catches a lost or mistyped field at compile time: 12 fields of 4 bytes make 48, and 11 make 44.
static_assert(EVENTS[3].layout_size() == 48 && EVENTS[13].layout_size() == 44);
// Mixed widths: 8 + 4 = 12, and 4 + 4 * 2 = 12.
static_assert(EVENTS[6].layout_size() == 12 && SATELLITE_STATS_EVENT.layout_size() == 12);

constexpr std::array<std::string_view, 11> RESET_REASONS { "Power cycle", "Hardware nRST",
    "Hardware watchdog", "Software reset", "System lockup", "Brownout (battery low)", "Others",
    "Software watchdog", "MCU fault", "User requested reset via SDK API", "System sleep failure" };

} // namespace

const LogEvent* find_event(quint16 code)
{
    if (code < EVENTS.size())
        return &EVENTS[code];
    // Codes from 16 to 382 and above 383 give nullptr, so callers must check before using the
    // result.
    return code == SATELLITE_STATS_CODE ? &SATELLITE_STATS_EVENT : nullptr;
}

std::optional<std::string_view> reset_reason_text(quint64 value)
{
    // Compared at full 64-bit width before indexing, so a huge value cannot wrap into the table;
    // 10 is the last value with a text.
    if (value < RESET_REASONS.size())
        return RESET_REASONS[value];
    return std::nullopt;
}

} // namespace quillark::devicelog
