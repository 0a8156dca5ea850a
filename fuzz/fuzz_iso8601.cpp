// ISO-8601 dates and date-times. Properties: an accepted value written out reads back as the same
// value; a strict date is exactly its written form and means midnight; the conversion to UTC and
// back is stable for values that stay within the years 1 to 9999.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/iso8601.h"
#include "fuzz_support.h"

namespace iso = qv::iso8601;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto date = iso::parse_date(text)) {
        qv::fuzz::require(iso::format_date(*date) == text, "a strict date is not written as received");
        const auto midnight = iso::parse_datetime(text);
        qv::fuzz::require(midnight && midnight->date == *date && midnight->hour == 0 && midnight->minute == 0 &&
                              midnight->second == 0 && midnight->microsecond == 0 && !midnight->has_offset(),
                          "a strict date is not midnight of that date");
    }
    const auto value = iso::parse_datetime(text);
    if (!value) {
        return 0;
    }
    const std::string written = iso::format(*value);
    const auto again = iso::parse_datetime(written);
    qv::fuzz::require(again && *again == *value, "a written date-time does not read back");
    const iso::UtcTime instant = iso::to_utc(*value);
    const iso::DateTime utc = iso::from_utc(instant);
    if (iso::is_valid_date(utc.date.year, utc.date.month, utc.date.day)) {
        qv::fuzz::require(iso::to_utc(utc) == instant, "the UTC form is another instant");
        const auto z = iso::parse_datetime(iso::format_utc_z(instant));
        qv::fuzz::require(z && iso::to_utc(*z) == instant, "the Z form does not read back");
    }
    return 0;
}
