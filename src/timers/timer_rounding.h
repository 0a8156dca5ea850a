#pragma once
// Turning a timer's seconds into billable hours in the firm's increment, and showing elapsed
// time. All arithmetic is on whole numbers: hours are never rounded in binary floating point.
#include <cstdint>
#include <string>

#include "common/decimal.h"
#include "timers/timer_settings.h"

namespace qv::timers {

// The most one time entry may hold, in hundredths of an hour and in seconds.
inline constexpr std::int64_t MAX_ENTRY_HUNDREDTHS = 2400;
inline constexpr std::int64_t MAX_ENTRY_SECONDS = 24 * 3600;

// The seconds as hours rounded UP to the increment, in hundredths of an hour: with 0.1 h,
// 1 s gives 10, 6:00 gives 10, 6:01 gives 20. The 1/60 h increment counts started minutes and
// then rounds up to the hundredth (1 minute: 2). Without rounding the hours are the nearest
// hundredth, and any time at all is at least one hundredth. Zero seconds give zero.
std::int64_t billable_hundredths(std::int64_t seconds, BillingIncrement increment);

// The same as an exact two-decimal value ("0.10", "24.00").
Decimal billable_hours(std::int64_t seconds, BillingIncrement increment);

// "h:mm:ss" (hours not limited: "26:03:09"); negative values show as zero.
std::string format_elapsed(std::int64_t seconds);

}  // namespace qv::timers
