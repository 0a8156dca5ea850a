/*
 * Turns stored date text in either of two dash-separated layouts into "yyyy-MM-dd", returning the
 * text unchanged unless its digits form a real calendar date. digits, number and days_in_month are
 * helpers that only printed_date calls.
 */
#include "invoicing/invoice_dates.h"

#include <array>

namespace qv::invoicing {

namespace {

// An empty view fails. When neither layout matches, year, month and day stay empty, so
// printed_date returns the input as it is.
bool digits(std::string_view text) {
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return !text.empty();
}

// Only receives text that digits() accepted, at most four characters, so the sum cannot overflow
// an int.
int number(std::string_view text) {
    int value = 0;
    for (const char c : text) {
        value = value * 10 + (c - '0');
    }
    return value;
}

int days_in_month(int year, int month) {
    constexpr std::array<int, 12> DAYS = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Gregorian leap rule: 2024 and 2000 are leap years, 1900 is not.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : DAYS[static_cast<std::size_t>(month - 1)];
}

}  // namespace

std::string printed_date(std::string_view stored) {
    std::string_view year;
    std::string_view month;
    std::string_view day;
    // The dash positions pick the layout: "03-04-2026" gives month "03", day "04" and year "2026".
    if (stored.size() == 10 && stored[2] == '-' && stored[5] == '-') {  // MM-dd-yyyy
        month = stored.substr(0, 2);
        day = stored.substr(3, 2);
        year = stored.substr(6, 4);
    } else if (stored.size() == 10 && stored[4] == '-' && stored[7] == '-') {  // yyyy-MM-dd
        year = stored.substr(0, 4);
        month = stored.substr(5, 2);
        day = stored.substr(8, 2);
    }
    if (!digits(year) || !digits(month) || !digits(day)) {
        return std::string(stored);
    }
    const int y = number(year);
    const int m = number(month);
    const int d = number(day);
    // The month is checked before days_in_month indexes DAYS, so only indexes 0 to 11 are used.
    // "02-30-2026" comes back unchanged because February 2026 has 28 days.
    if (m < 1 || m > 12 || d < 1 || d > days_in_month(y, m)) {
        return std::string(stored);
    }
    // Rebuilt from the original substrings, so leading zeros stay.
    return std::string(year) + "-" + std::string(month) + "-" + std::string(day);
}

}  // namespace qv::invoicing
