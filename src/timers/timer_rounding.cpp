/*
 * Turns timer seconds into billable hundredths of an hour with integer ceiling division for each
 * increment, wraps the result as a two-decimal value, and formats elapsed seconds as h:mm:ss.
 */
#include "timers/timer_rounding.h"

#include <cstdio>

namespace qv::timers {

namespace {

// ceil(a / b) for a >= 0, b > 0.
std::int64_t divide_up(std::int64_t a, std::int64_t b) {
    // divide_up(361, 360) gives (361 + 359) / 360 = 2.
    return (a + b - 1) / b;
}

}  // namespace

std::int64_t billable_hundredths(std::int64_t seconds, BillingIncrement increment) {
    if (seconds <= 0) {
        return 0;
    }
    switch (increment) {
        case BillingIncrement::Tenth:
            // 360 seconds per tenth: 361 s gives 2 tenths, that is 20.
            return divide_up(seconds, 360) * 10;
        case BillingIncrement::Quarter:
            return divide_up(seconds, 900) * 25;
        case BillingIncrement::Minute:
            // Started minutes, then hundredths rounded up: 61 s gives 2 minutes, and 200/60 rounds
            // up to 4.
            return divide_up(divide_up(seconds, 60) * 100, 60);
        case BillingIncrement::Exact: {
            // Nearest hundredth, halves up: 36 s is exactly one hundredth.
            const std::int64_t nearest = (seconds * 100 + 1800) / 3600;
            return nearest > 0 ? nearest : 1;
        }
    }
    // Reached only for a value outside the four enumerators, which is billed like a tenth.
    return divide_up(seconds, 360) * 10;
}

Decimal billable_hours(std::int64_t seconds, BillingIncrement increment) {
    return Decimal(billable_hundredths(seconds, increment), -2).quantize(-2);
}

std::string format_elapsed(std::int64_t seconds) {
    if (seconds < 0) {
        seconds = 0;
    }
    char text[32];
    // 93789 s prints as "26:03:09"; hours are not wrapped at 24.
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    return text;
}

}  // namespace qv::timers
