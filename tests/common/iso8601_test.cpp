/*
 * Checks the ISO 8601 parser and its writers by round trip. Each accepted text is parsed with
 * parse_datetime and written back with format, and each refused text must give an empty optional.
 * Texts with offsets are also moved to UTC with to_utc and written with format_utc_z. The cases
 * fix the accepted grammar, the range check on every field and how fractions and offsets are
 * normalised, so any change to the parser shows here as a changed long form.
 */
#include "common/iso8601.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace iso = qv::iso8601;

// The long form always has seconds. A missing time becomes midnight, a fraction is padded or cut
// to six digits, and Z is written as +00:00. For example ,123456789 comes back as .123456, cut
// rather than rounded, and .5 comes back as .500000.
TEST(Iso8601Test, ParsesDatesTimesAndOffsets) {
    struct Case {
        const char* text;
        const char* formatted;  // the parsed value written back in the long form
    };
    // Week days count from 1 for Monday, so 2026-W01-4 is three days after 2025-12-29, which is
    // 2026-01-01. A week date with no day means Monday and may still carry a time.
    const std::vector<Case> cases = {
        {"2026-03-14", "2026-03-14T00:00:00"},
        {"20260314", "2026-03-14T00:00:00"},
        {"2024-02-29", "2024-02-29T00:00:00"},
        {"2026-03-14T23:30:00-05:00", "2026-03-14T23:30:00-05:00"},
        {"2026-03-14 23:30", "2026-03-14T23:30:00"},
        {"2026-03-14T23", "2026-03-14T23:00:00"},
        {"2026-03-14T2330", "2026-03-14T23:30:00"},
        {"20260314T233015.5", "2026-03-14T23:30:15.500000"},
        {"2026-03-14T23:30:15,123456789", "2026-03-14T23:30:15.123456"},
        {"2026-08-12T10:11:12.123456Z", "2026-08-12T10:11:12.123456+00:00"},
        {"2026-08-12T10:11:12+00:00", "2026-08-12T10:11:12+00:00"},
        {"2026-08-12T10:11:12+0530", "2026-08-12T10:11:12+05:30"},
        {"2026-08-12T10:11:12+05", "2026-08-12T10:11:12+05:00"},
        {"2026-08-12T10:11:12-03:30:15", "2026-08-12T10:11:12-03:30:15"},
        {"2026-08-12T10:11:12+05:00:00.000", "2026-08-12T10:11:12+05:00"},
        {"2026-03-14x12:00", "2026-03-14T12:00:00"},
        {"2026-03-14\xc3\xa9"
         "12:00",
         "2026-03-14T12:00:00"},
        {"0001-01-01T00:00", "0001-01-01T00:00:00"},
        {"9999-12-31T23:59:59.999999", "9999-12-31T23:59:59.999999"},
        // ISO week dates: 2026 begins on a Thursday, so its week 1 starts on 2025-12-29.
        {"2026-W01", "2025-12-29T00:00:00"},
        {"2026W01", "2025-12-29T00:00:00"},
        {"2026-W01-4", "2026-01-01T00:00:00"},
        {"2026W014", "2026-01-01T00:00:00"},
        {"2026-W53-1", "2026-12-28T00:00:00"},
        {"2020-W53-7", "2021-01-03T00:00:00"},
        {"2026-W01-1T10:00", "2025-12-29T10:00:00"},
        {"2026-W01T10:00", "2025-12-29T10:00:00"},
    };
    for (const Case& c : cases) {
        std::optional<iso::DateTime> value = iso::parse_datetime(c.text);
        // ASSERT leaves the test at the first text that fails to parse, since the next line
        // dereferences the optional.
        ASSERT_TRUE(value) << c.text;
        EXPECT_EQ(iso::format(*value), c.formatted) << c.text;
    }
}

TEST(Iso8601Test, RejectsMalformedAndOutOfRangeTexts) {
    // The refusals include mixed basic and extended parts such as 2026-0314 or 12:3045, ordinal
    // dates, year 0000, hour 24 and second 60. Also refused are a fraction on hours or minutes, a
    // trailing separator, a one-digit offset hour, an offset fraction that is not zero, a space
    // before the offset, and a week number the year lacks (2025 has no week 53).
    for (const char* text : {"",
                             "2026",
                             "2026-03",
                             "2026-3-14",
                             "14-03-2026",
                             "03-14-2026",
                             "2026-0314",
                             "202603-14",
                             "2026-074",
                             "2026074",
                             "2026-13-01",
                             "2026-00-10",
                             "2026-02-30",
                             "2025-02-29",
                             "2026-04-31",
                             "0000-01-01",
                             "2026-03-14T",
                             "2026-03-14 ",
                             "2026-03-14T24:00",
                             "2026-03-14T23:60",
                             "2026-03-14T23:59:60",
                             "2026-03-14T12:",
                             "2026-03-14T12:3045",
                             "2026-03-14T1230:45",
                             "2026-03-14T1",
                             "2026-03-14T12.5",
                             "2026-03-14T12:30.5",
                             "2026-03-14T12:30:45.",
                             "2026-03-14T12:30:45.12a",
                             "2026-03-14T12:00+24:00",
                             "2026-03-14T12:00+05:60",
                             "2026-03-14T12:00+5",
                             "2026-03-14T12:00+05:",
                             "2026-03-14T12:00Z05",
                             "2026-03-14T12:00ZZ",
                             "2026-03-14T12:00+",
                             "2026-03-14TZ",
                             "2026-03-14T12:00+05:00:00.5",
                             "2025-W53",
                             "2026-W00",
                             "2026-W54",
                             "2026-W01-8",
                             "2026-W01-0",
                             "2026-W011",
                             "2026-W1",
                             "9999-W52-7",
                             "2026-03-14T12:00:00 +01:00",
                             "\xef\xbc\x92"
                             "026-03-14"}) {
        EXPECT_FALSE(iso::parse_datetime(text)) << text;
    }
}

// Z and a written +00:00 both give offset 0 and the same long form, while a text with no offset
// has no offset at all; has_offset is what tells a naive value apart.
TEST(Iso8601Test, KeepsTheOffsetAndItsAbsence) {
    std::optional<iso::DateTime> aware = iso::parse_datetime("2026-03-14T23:30:00-05:00");
    ASSERT_TRUE(aware);
    EXPECT_EQ(aware->date, (iso::Date{2026, 3, 14}));
    // The offset is kept as seconds east of UTC: -5 * 3600 = -18000.
    EXPECT_EQ(aware->utc_offset_seconds, -5 * 3600);
    std::optional<iso::DateTime> naive = iso::parse_datetime("2026-03-14T23:30:00");
    ASSERT_TRUE(naive);
    EXPECT_FALSE(naive->has_offset());
    std::optional<iso::DateTime> zulu = iso::parse_datetime("2026-03-14T23:30:00Z");
    ASSERT_TRUE(zulu);
    EXPECT_EQ(zulu->utc_offset_seconds, 0);
}

// parse_date is stricter than parse_datetime and takes only YYYY-MM-DD with no time. The basic
// form 20260314, which parse_datetime takes, is refused here.
TEST(Iso8601Test, ParseDateAcceptsOnlyTheExtendedCalendarForm) {
    EXPECT_EQ(iso::parse_date("2026-03-14"), (iso::Date{2026, 3, 14}));
    for (const char* text : {"20260314", "2026-03-14T00:00", "2026-02-30", "2026-W01-1", "2026-3-14", ""}) {
        EXPECT_FALSE(iso::parse_date(text)) << text;
    }
}

// to_utc subtracts the offset and carries the change into the date. 23:30 at -05:00 becomes 04:30
// on the next day, and an offset of -00:00:01 moves 2024-02-28T23:59:59.000001 into the leap day.
// A value before 1970 keeps its positive half second.
TEST(Iso8601Test, ConvertsToUtcAndFormatsWithZ) {
    struct Case {
        const char* text;
        const char* utc;
    };
    const std::vector<Case> cases = {
        {"2026-03-14T23:30:00-05:00", "2026-03-15T04:30:00Z"},
        {"2026-08-12T10:11:12.123456+00:00", "2026-08-12T10:11:12.123456Z"},
        {"2026-01-01T00:30+01:00", "2025-12-31T23:30:00Z"},
        {"2026-01-01T00:00:00", "2026-01-01T00:00:00Z"},  // no offset: taken as UTC
        {"2024-02-28T23:59:59.000001-00:00:01", "2024-02-29T00:00:00.000001Z"},
        {"1969-12-31T23:59:59.5Z", "1969-12-31T23:59:59.500000Z"},
    };
    for (const Case& c : cases) {
        std::optional<iso::DateTime> value = iso::parse_datetime(c.text);
        ASSERT_TRUE(value) << c.text;
        EXPECT_EQ(iso::format_utc_z(iso::to_utc(*value)), c.utc) << c.text;
    }
    // from_utc turns a UTC value back into a DateTime with a zero offset, which format writes as
    // +00:00 rather than Z. The quarter second survives both steps as .250000.
    iso::DateTime back = iso::from_utc(iso::to_utc(*iso::parse_datetime("2026-03-14T23:30:00.25-05:00")));
    EXPECT_EQ(iso::format(back), "2026-03-15T04:30:00.250000+00:00");
    // Two spellings of one instant compare equal once in UTC.
    EXPECT_EQ(iso::to_utc(*iso::parse_datetime("2026-03-14T23:30:00-05:00")),
              iso::to_utc(*iso::parse_datetime("2026-03-15T04:30:00Z")));
}
