/*
 * Parses and formats ISO 8601 dates and date-times. parse_datetime first finds where the date part
 * ends, then parses the date in calendar or ISO-week form, basic or extended, and finally the
 * clock with an optional UTC offset. to_utc and from_utc convert between a DateTime and a UTC time
 * point. format writes the extended form, adding microseconds and an offset only when they are
 * present.
 */
#include "common/iso8601.h"

#include <array>
#include <cstdio>

namespace qv::iso8601 {

namespace {

using std::chrono::days;
using std::chrono::sys_days;
using std::chrono::year_month_day;

bool is_digit(char c) noexcept {
    return c >= '0' && c <= '9';
}

// Reads exactly `count` digits at `pos`.
bool read_number(std::string_view text, std::size_t& pos, std::size_t count, int& out) {
    // Advances pos only on success, so a failed read leaves the caller's position where it was.
    if (text.size() - pos < count) {
        return false;
    }
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        char c = text[pos + i];
        if (!is_digit(c)) {
            return false;
        }
        value = value * 10 + (c - '0');
    }
    pos += count;
    out = value;
    return true;
}

// Where the date part ends. The date forms differ in length, and the separator may be any
// character (even a digit), so the position is decided from the characters at 4, 5, 8 and 10.
std::size_t separator_position(std::string_view text) {
    // parse_datetime guarantees at least 7 characters, so indexes 4 and 5 are always readable
    // here; index 8 and index 10 are checked against n before use.
    std::size_t n = text.size();
    // Seven characters can only be a whole date, such as "2024W05", so there is no time part.
    if (n == 7) {
        return 7;
    }
    if (text[4] == '-') {
        if (text[5] != 'W') {
            return 10;  // YYYY-MM-DD
        }
        if (n > 8 && text[8] == '-') {
            // YYYY-Www-D, unless digits follow: then the hyphen is the separator before a time.
            return n > 10 && is_digit(text[10]) ? 8 : 10;
        }
        return 8;  // YYYY-Www
    }
    if (text[4] == 'W') {
        // YYYYWww or YYYYWwwD followed by a time in basic form: count the digit run.
        std::size_t end = 7;
        while (end < n && is_digit(text[end])) {
            ++end;
        }
        if (end < 9) {
            return end;
        }
        // Basic times have an even number of digits, so a digit separator makes the run odd.
        // "2024W05" + "9" + "1030" ends at 12, which is even, so the date is 7 characters; adding
        // a weekday digit makes the end odd, so the date is 8.
        return end % 2 == 0 ? 7 : 8;
    }
    return 8;  // YYYYMMDD
}

std::optional<Date> week_date(int year, int week, int weekday) {
    using namespace std::chrono;
    if (week < 1 || week > 53 || weekday < 1 || weekday > 7) {
        return std::nullopt;
    }
    sys_days january_first{std::chrono::year{year} / January / 1};
    unsigned first_weekday = std::chrono::weekday{january_first}.iso_encoding();  // Monday = 1
    if (week == 53) {
        // A year has 53 ISO weeks when it starts on a Thursday, or on a Wednesday in a leap year.
        bool long_year = first_weekday == 4 || (first_weekday == 3 && std::chrono::year{year}.is_leap());
        if (!long_year) {
            return std::nullopt;
        }
    }
    // Week 1 is the week holding January 4th.
    sys_days fourth = january_first + days{3};
    // Steps back from January 4th to its Monday. For 2020, January 4th is a Saturday (6), so week
    // 1 starts five days earlier, on 2019-12-30.
    sys_days week_one_monday =
        fourth - days{static_cast<int>(std::chrono::weekday{fourth}.iso_encoding()) - 1};
    year_month_day result{week_one_monday + days{(week - 1) * 7 + weekday - 1}};
    Date date{static_cast<int>(result.year()), static_cast<int>(static_cast<unsigned>(result.month())),
              static_cast<int>(static_cast<unsigned>(result.day()))};
    // The computed day can fall in the neighbouring year, which may lie outside 1..9999. This
    // check rejects such dates.
    if (!is_valid_date(date.year, date.month, date.day)) {
        return std::nullopt;
    }
    return date;
}

std::optional<Date> parse_date_part(std::string_view text) {
    std::size_t pos = 0;
    int year = 0;
    if (!read_number(text, pos, 4, year)) {
        return std::nullopt;
    }
    bool extended = pos < text.size() && text[pos] == '-';
    pos += extended ? 1 : 0;
    if (pos < text.size() && text[pos] == 'W') {
        ++pos;
        int week = 0;
        int weekday = 1;
        if (!read_number(text, pos, 2, week)) {
            return std::nullopt;
        }
        if (pos < text.size()) {
            // In extended form, a weekday must be preceded by a hyphen. In basic form
            // ("2024W053"), the weekday digit follows the week directly.
            if (extended && text[pos++] != '-') {
                return std::nullopt;
            }
            if (!read_number(text, pos, 1, weekday)) {
                return std::nullopt;
            }
        }
        // The year is checked here because the week path skips is_valid_date until the final date
        // is known.
        if (pos != text.size() || year < 1) {
            return std::nullopt;
        }
        return week_date(year, week, weekday);
    }
    int month = 0;
    int day = 0;
    if (!read_number(text, pos, 2, month)) {
        return std::nullopt;
    }
    // Mixed forms fail: in "202405-12", extended is false, so the day read meets '-' and returns
    // nullopt.
    if (extended && (pos >= text.size() || text[pos++] != '-')) {
        return std::nullopt;
    }
    if (!read_number(text, pos, 2, day) || pos != text.size() || !is_valid_date(year, month, day)) {
        return std::nullopt;
    }
    return Date{year, month, day};
}

struct Clock {
    int hour = 0;
    int minute = 0;
    int second = 0;
    int microsecond = 0;
};

// HH[:MM[:SS[(.|,)fraction]]] or HH[MM[SS[(.|,)fraction]]]; ranges are checked by the caller.
std::optional<Clock> parse_clock(std::string_view text) {
    std::array<int, 3> fields{};
    std::size_t pos = 0;
    bool extended = false;
    for (std::size_t field = 0; field < fields.size(); ++field) {
        if (!read_number(text, pos, 2, fields[field])) {
            return std::nullopt;
        }
        // Hours alone ("10") are allowed; the missing fields stay 0.
        if (pos == text.size() || field == 2) {
            break;
        }
        if (field == 0) {
            // The character after the hours fixes the form for the rest of the clock; "10:3015" is
            // refused.
            extended = text[pos] == ':';
        }
        if (extended) {
            if (text[pos] != ':') {
                return std::nullopt;
            }
            ++pos;
        }
    }
    Clock clock{fields[0], fields[1], fields[2], 0};
    if (pos == text.size()) {
        return clock;
    }
    // Only seconds may carry a fraction.
    if (text[pos] != '.' && text[pos] != ',') {
        return std::nullopt;
    }
    ++pos;
    if (pos == text.size()) {
        return std::nullopt;
    }
    // The first fraction digit is worth 100000 µs. Digits after the sixth are dropped, not
    // rounded: ".1234567" gives 123456.
    int scale = 100000;
    for (; pos < text.size(); ++pos) {
        if (!is_digit(text[pos])) {
            return std::nullopt;
        }
        if (scale > 0) {
            clock.microsecond += (text[pos] - '0') * scale;
            scale /= 10;
        }
    }
    return clock;
}

std::optional<int> parse_offset(std::string_view text) {
    // 'Z' must be the last character. Otherwise text[0] is '+' or '-', because the caller split at
    // one of those.
    if (text[0] == 'Z') {
        return text.size() == 1 ? std::optional<int>(0) : std::nullopt;
    }
    int sign = text[0] == '-' ? -1 : 1;
    std::optional<Clock> clock = parse_clock(text.substr(1));
    // Offsets take the clock's forms ("+05", "+0530", "+05:30:15") but cannot carry a fraction.
    if (!clock || clock->hour > 23 || clock->minute > 59 || clock->second > 59 || clock->microsecond != 0) {
        return std::nullopt;
    }
    return sign * (clock->hour * 3600 + clock->minute * 60 + clock->second);
}

std::optional<DateTime> parse_time_part(std::string_view text, const Date& date) {
    // The zone starts at the first '+', '-' or 'Z'. If it comes first, the clock is empty and the
    // time is refused.
    std::size_t zone = text.find_first_of("+-Z");
    std::optional<Clock> clock = parse_clock(text.substr(0, zone));
    // Hour 24 and leap second 60 are refused.
    if (!clock || clock->hour > 23 || clock->minute > 59 || clock->second > 59) {
        return std::nullopt;
    }
    DateTime result{date, clock->hour, clock->minute, clock->second, clock->microsecond, std::nullopt};
    if (zone != std::string_view::npos) {
        result.utc_offset_seconds = parse_offset(text.substr(zone));
        if (!result.utc_offset_seconds) {
            return std::nullopt;
        }
    }
    return result;
}

// Byte length of the UTF-8 character starting with `lead`.
std::size_t utf8_length(unsigned char lead) noexcept {
    if (lead < 0x80)
        return 1;
    if ((lead & 0xE0) == 0xC0)
        return 2;
    if ((lead & 0xF0) == 0xE0)
        return 3;
    if ((lead & 0xF8) == 0xF0)
        return 4;
    return 1;
}

std::string two_digits(int value) {
    std::array<char, 8> buffer{};
    std::snprintf(buffer.data(), buffer.size(), "%02d", value);
    return buffer.data();
}

}  // namespace

bool is_valid_date(int year, int month, int day) noexcept {
    // Fields are range-checked first so the unsigned chrono constructors never see negative
    // values. ok() then rejects days past the month's end, such as 2023-02-29.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31) {
        return false;
    }
    return year_month_day{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                          std::chrono::day{static_cast<unsigned>(day)}}
        .ok();
}

std::optional<Date> parse_date(std::string_view text) {
    // Only the extended calendar form "YYYY-MM-DD" is accepted here; week dates and basic forms
    // are not.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') {
        return std::nullopt;
    }
    return parse_date_part(text);
}

std::optional<DateTime> parse_datetime(std::string_view text) {
    if (text.size() < 7) {
        return std::nullopt;
    }
    std::size_t separator = separator_position(text);
    std::optional<Date> date = parse_date_part(text.substr(0, separator));
    if (!date) {
        return std::nullopt;
    }
    if (separator >= text.size()) {
        // A bare date means midnight, with no offset.
        return DateTime{*date, 0, 0, 0, 0, std::nullopt};
    }
    // The separator may be any character. A multibyte UTF-8 separator is skipped whole, by the
    // length its lead byte announces.
    std::size_t time_start = separator + utf8_length(static_cast<unsigned char>(text[separator]));
    if (time_start >= text.size()) {
        return std::nullopt;  // a separator must be followed by a time
    }
    return parse_time_part(text.substr(time_start), *date);
}

UtcTime to_utc(const DateTime& value) {
    using namespace std::chrono;
    sys_days midnight{year{value.date.year} / month{static_cast<unsigned>(value.date.month)} /
                      day{static_cast<unsigned>(value.date.day)}};
    UtcTime local = midnight + hours{value.hour} + minutes{value.minute} + seconds{value.second} +
                    microseconds{value.microsecond};
    // A value without an offset is treated as UTC. 10:00+02:00 becomes 08:00 UTC.
    return local - seconds{value.utc_offset_seconds.value_or(0)};
}

DateTime from_utc(UtcTime instant) {
    using namespace std::chrono;
    // floor, rather than truncation, keeps instants before the epoch on the correct earlier day.
    sys_days midnight = floor<days>(instant);
    year_month_day ymd{midnight};
    hh_mm_ss<microseconds> time{instant - midnight};
    DateTime result;
    result.date = Date{static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
                       static_cast<int>(static_cast<unsigned>(ymd.day()))};
    result.hour = static_cast<int>(time.hours().count());
    result.minute = static_cast<int>(time.minutes().count());
    result.second = static_cast<int>(time.seconds().count());
    result.microsecond = static_cast<int>(time.subseconds().count());
    // The offset is set to zero rather than left empty, so format writes "+00:00".
    result.utc_offset_seconds = 0;
    return result;
}

std::string format_date(const Date& date) {
    std::array<char, 16> buffer{};
    std::snprintf(buffer.data(), buffer.size(), "%04d-%02d-%02d", date.year, date.month, date.day);
    return buffer.data();
}

std::string format(const DateTime& value) {
    std::string text = format_date(value.date) + "T" + two_digits(value.hour) + ":" +
                       two_digits(value.minute) + ":" + two_digits(value.second);
    if (value.microsecond != 0) {
        std::array<char, 16> buffer{};
        std::snprintf(buffer.data(), buffer.size(), ".%06d", value.microsecond);
        text += buffer.data();
    }
    if (value.utc_offset_seconds) {
        int offset = *value.utc_offset_seconds;
        text += offset < 0 ? "-" : "+";
        offset = offset < 0 ? -offset : offset;
        // -19800 seconds is written as "-05:30"; a seconds field is added only when the offset has
        // one.
        text += two_digits(offset / 3600) + ":" + two_digits(offset / 60 % 60);
        if (offset % 60 != 0) {
            text += ":" + two_digits(offset % 60);
        }
    }
    return text;
}

std::string format_utc_z(UtcTime instant) {
    DateTime value = from_utc(instant);
    // The offset is cleared so format writes no "+00:00" before the appended "Z".
    value.utc_offset_seconds.reset();
    return format(value) + "Z";
}

}  // namespace qv::iso8601
