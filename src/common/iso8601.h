#pragma once
// ISO-8601 dates and date-times as the application reads and writes them.
//
// Accepted date-times (parse_datetime):
//   date      YYYY-MM-DD, YYYYMMDD, or an ISO week date YYYY-Www[-D] / YYYYWww[D]
//   then optionally one separator character (any single character, usually "T" or a blank)
//   and a time HH[:MM[:SS[(.|,)fraction]]] or HH[MM[SS[(.|,)fraction]]]
//   then optionally an offset "Z", or +/- HH[:MM[:SS]] / HH[MM[SS]].
// Fraction digits beyond the sixth are dropped (not rounded). Years run from 1 to 9999; every
// field must be in range (no month 13, no February 30, no hour 24, no second 60); offsets must
// be less than a day and carry no fraction of a second. A date alone means midnight.
// Reduced dates (year, year and month) and ordinal dates are not accepted.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv::iso8601 {

using UtcTime = std::chrono::sys_time<std::chrono::microseconds>;

struct Date {
    int year = 1;
    int month = 1;
    int day = 1;
    friend bool operator==(const Date&, const Date&) = default;
};

struct DateTime {
    Date date;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int microsecond = 0;
    // Seconds east of UTC; absent for a time without offset ("naive").
    std::optional<int> utc_offset_seconds;

    bool has_offset() const noexcept { return utc_offset_seconds.has_value(); }
    friend bool operator==(const DateTime&, const DateTime&) = default;
};

// Exactly "YYYY-MM-DD" with a valid calendar date.
std::optional<Date> parse_date(std::string_view text);

// The date-time forms described above; the whole text must match.
std::optional<DateTime> parse_datetime(std::string_view text);

// True for a real calendar date with year 1 to 9999.
bool is_valid_date(int year, int month, int day) noexcept;

// The instant in UTC: the offset is subtracted; a time without offset is taken as UTC.
UtcTime to_utc(const DateTime& value);

// The UTC date-time of an instant, with offset 0.
DateTime from_utc(UtcTime instant);

// "YYYY-MM-DDTHH:MM:SS[.ffffff][+HH:MM[:SS]]": microseconds only when not zero, the offset only
// when present (UTC as "+00:00").
std::string format(const DateTime& value);

// The instant in UTC with "Z": 2026-08-12T10:11:12.123456Z, microseconds left out when zero.
std::string format_utc_z(UtcTime instant);

// "YYYY-MM-DD".
std::string format_date(const Date& date);

}  // namespace qv::iso8601
