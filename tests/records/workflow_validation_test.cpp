/*
 * Tests the numeric readers of workflow_validation by running each over a table of inputs and
 * comparing one text outcome, so a returned value and a thrown ValidationError can be compared the
 * same way. The NumericInput variant is fed text, 64-bit integers, doubles, booleans and the empty
 * monostate. Covered are the decimal and double readers, the hours, billable-hours and currency
 * readers, the JSON and SQLite adapters that build inputs, and the whitespace trimmer. Each row
 * pairs an input with the expected result text or the expected message, and the message carries
 * the label passed in, "Value" unless one is given.
 */
#include "records/workflow_validation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "common/errors.h"

using namespace qv::workflow_validation;
using nlohmann::json;
using qv::Decimal;

namespace {

// The empty alternative, read as a missing value: "is required" by default, and an empty result
// when empty values are allowed.
const NumericInput NONE = std::monostate{};

// Builds a std::string so the text alternative is explicit in the tables.
NumericInput text(const char* value) {
    return std::string(value);
}

// The result written as text ("null" for an empty result), or "error: " and the message.
std::string outcome(const std::function<std::optional<Decimal>()>& run) {
    // Only ValidationError is caught, so any other exception escapes and fails the test instead of
    // becoming an expected message.
    try {
        std::optional<Decimal> value = run();
        // An empty optional is written as "null", which is what the allow-empty rows expect.
        return value ? value->to_string() : "null";
    } catch (const qv::ValidationError& e) {
        return std::string("error: ") + e.what();
    }
}

// Doubles go through Decimal::from_double so they print like Decimal results, for example 24.0 as
// "24" and 0.1 as "0.1".
std::string outcome(const std::function<std::optional<double>()>& run) {
    try {
        std::optional<double> value = run();
        return value ? Decimal::from_double(*value)->to_string() : "null";
    } catch (const qv::ValidationError& e) {
        return std::string("error: ") + e.what();
    }
}

// One table row: an input and the outcome text expected from it.
struct Case {
    NumericInput value;
    std::string expected;
};

}  // namespace

// Guards the variant's converting assignment: a string literal must land in the string alternative
// and an int literal in the 64-bit integer one.
TEST(WorkflowValidationTest, TextLiteralsAreText) {
    NumericInput value = "1,5";
    EXPECT_TRUE(std::holds_alternative<std::string>(value));
    NumericInput integer = 5;
    EXPECT_TRUE(std::holds_alternative<std::int64_t>(integer));
}

TEST(WorkflowValidationTest, DecimalReadsNumbersAndTexts) {
    // A comma counts as the decimal point only when it is the sole separator, so "1,000" reads as
    // 1.000 while a comma with a point, or two commas, is refused. Single underscores between
    // digits are accepted and doubled ones are not. NaN and infinity are refused both as text and
    // as doubles, and booleans are never numbers. The double 2.675 gives "2.675", so a double is
    // taken at its shortest decimal text, not its exact binary value.
    const std::vector<Case> cases = {
        {text("1,5"), "1.5"},
        {text("1,000"), "1.000"},
        {text(",5"), "0.5"},
        {text("1,000.5"), "error: Value must be a valid number."},
        {text("1.000,5"), "error: Value must be a valid number."},
        {text("1,000,000"), "error: Value must be a valid number."},
        {text(" 2.5\t"), "2.5"},
        {text("\xC2\xA0"
              "2.5\xE3\x80\x80"),
         "2.5"},
        {text("1e1"), "10"},
        {text("-1.25"), "-1.25"},
        {text("1_000"), "1000"},
        {text("1__000"), "error: Value must be a valid number."},
        {text("abc"), "error: Value must be a valid number."},
        {text("NaN"), "error: Value must be a valid number."},
        {text("Infinity"), "error: Value must be a valid number."},
        {text("-inf"), "error: Value must be a valid number."},
        {text("12 5"), "error: Value must be a valid number."},
        {true, "error: Value must be a valid number."},
        {false, "error: Value must be a valid number."},
        {std::numeric_limits<double>::quiet_NaN(), "error: Value must be a valid number."},
        {std::numeric_limits<double>::infinity(), "error: Value must be a valid number."},
        {std::int64_t{42}, "42"},
        {0.1, "0.1"},
        {2.675, "2.675"},
        {NONE, "error: Value is required."},
        {text(""), "error: Value is required."},
        {text(" \n "), "error: Value is required."},
    };
    // Streaming c.expected names the failing row in the gtest message, since the rows have no
    // names.
    for (const Case& c : cases) {
        EXPECT_EQ(outcome([&] { return validated_decimal(c.value); }), c.expected) << c.expected;
    }
    // The second argument allows empty values: no value and blank text then give an empty result
    // instead of the required error.
    EXPECT_EQ(outcome([] { return validated_decimal(NONE, true); }), "null");
    EXPECT_EQ(outcome([] { return validated_decimal(text("  "), true); }), "null");
    // The third argument is the label, and it replaces "Value" in the message.
    EXPECT_EQ(outcome([] { return validated_decimal(true, true, "Rate"); }),
              "error: Rate must be a valid number.");
}

TEST(WorkflowValidationTest, DecimalChecksBoundsBeforeRoundingAndShowsThemAsWritten) {
    // The bounds and quantum are optional; leaving them out skips that check or the rounding.
    struct BoundCase {
        NumericInput value;
        std::optional<Bound> minimum;
        std::optional<Bound> maximum;
        std::optional<Decimal> quantum;
        std::string expected;
    };
    // Rounding quantum of two decimal places; results keep its scale, as in "2.50" and "24.00".
    const Decimal cent = Decimal::from_text("0.01");
    // 0.005 is refused against 0.01 although it would round to 0.01, and 24.004 is refused against
    // 24 although it would round to 24.00, so bounds compare the unrounded value; 23.995 passes
    // and then becomes 24.00. Bounds may be given as text or as a Decimal, and the message repeats
    // them as written, keeping "0.0" and "4.50". Exponents far outside the double range still
    // compare with bounds, and -2.675 gives -2.68, rounding the half away from zero.
    const std::vector<BoundCase> cases = {
        {text("0.005"), "0.01", "24", cent, "error: Value must be at least 0.01."},
        {text("24.004"), "0.01", "24", cent, "error: Value must be no more than 24."},
        {text("23.995"), "0.01", "24", cent, "24.00"},
        {text("-0.001"), "0.0", std::nullopt, std::nullopt, "error: Value must be at least 0.0."},
        {text("5"), std::nullopt, Decimal::from_text("4.50"), std::nullopt,
         "error: Value must be no more than 4.50."},
        {text("1e999999999"), std::nullopt, "1000000000", cent,
         "error: Value must be no more than 1000000000."},
        {text("-1e999999999"), "0", std::nullopt, std::nullopt, "error: Value must be at least 0."},
        {text("1e-999999999"), "0", "24", cent, "0.00"},
        {text("2.5"), std::nullopt, std::nullopt, cent, "2.50"},
        {text("-2.675"), std::nullopt, std::nullopt, cent, "-2.68"},
        // Too large to round to cents when nothing bounds it.
        {text("1e999999999"), std::nullopt, std::nullopt, cent, "error: Value must be a valid number."},
    };
    for (const BoundCase& c : cases) {
        EXPECT_EQ(outcome([&] {
                      return validated_decimal(c.value, false, "Value", c.minimum, c.maximum, c.quantum);
                  }),
                  c.expected)
            << c.expected;
    }
    // A Bound built from text that is not a number throws at construction.
    EXPECT_THROW(Bound("twenty"), std::invalid_argument);
}

// validated_number returns a double without rounding to any quantum, and it accepts the same text
// forms as validated_decimal.
TEST(WorkflowValidationTest, NumberIsTheUnroundedDouble) {
    const std::vector<Case> cases = {
        {text("1e1"), "10"},
        {text("0.1"), "0.1"},
        {text("1.23456"), "1.23456"},
        {text("1,25"), "1.25"},
        {text("x"), "error: Value must be a valid number."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(outcome([&] { return validated_number(c.value); }), c.expected) << c.expected;
    }
    // Compares the double itself, not its text, so the result must equal the literal 0.1 exactly.
    EXPECT_EQ(validated_number(text("0.1")), 0.1);
    // The fourth argument is the minimum bound, as for validated_decimal.
    EXPECT_EQ(outcome([] { return validated_number(text("-1"), false, "Duration", "0"); }),
              "error: Duration must be at least 0.");
    EXPECT_EQ(outcome([] { return validated_number(NONE, true); }), "null");
}

// Hours are rounded to cents within 0 to 24, and every failure except a missing value shares one
// message.
TEST(WorkflowValidationTest, HoursReportOneRangeMessageExceptForMissingValues) {
    struct HoursCase {
        NumericInput value;
        // Hours is read with blank values refused; expected_allow_empty is the outcome when they
        // are allowed.
        std::string expected;  // empty values not allowed
        std::string expected_allow_empty;
    };
    // Unparsable text, out-of-range values, NaN and booleans all get this single message.
    const std::string range = "error: Hours must be a number between 0 and 24.";
    // Whitespace-only text counts as missing only when empty values are allowed; otherwise it gets
    // the range message, while no value or empty text gets "is required". "1,000" becomes 1 after
    // rounding, and the doubles 0.015 and 2.675 round up to 0.02 and 2.68 from their decimal text.
    // 24.004 is refused while 23.995 becomes 24, so the range is checked before rounding.
    const std::vector<HoursCase> cases = {
        {NONE, "error: Hours is required.", "null"},
        {text(""), "error: Hours is required.", "null"},
        {text("   "), range, "null"},
        {text("1,5"), "1.5", "1.5"},
        {text("1,000"), "1", "1"},
        {text("1,0.5"), range, range},
        {text("1,,5"), range, range},
        {text("0"), "0", "0"},
        {std::int64_t{24}, "24", "24"},
        {text("23.995"), "24", "24"},
        {text("24.004"), range, range},
        {text("-0.001"), range, range},
        {0.015, "0.02", "0.02"},
        {2.675, "2.68", "2.68"},
        {text("abc"), range, range},
        {true, range, range},
        {text("NaN"), range, range},
    };
    // Every row is run twice, with empty values refused and then allowed.
    for (const HoursCase& c : cases) {
        EXPECT_EQ(outcome([&] { return validated_hours(c.value); }), c.expected) << c.expected;
        EXPECT_EQ(outcome([&] { return validated_hours(c.value, true); }), c.expected_allow_empty)
            << c.expected_allow_empty;
    }
    // The label is the third argument and replaces "Hours" in the range message too.
    EXPECT_EQ(outcome([] { return validated_hours(text("x"), false, "Stored hours"); }),
              "error: Stored hours must be a number between 0 and 24.");
    EXPECT_EQ(outcome([] { return validated_hours(NONE, false, "Duration"); }),
              "error: Duration is required.");
    // The rounded result is returned as the double 24.0.
    EXPECT_EQ(validated_hours(text("23.995")), 24.0);
}

TEST(WorkflowValidationTest, BillableHoursRefuseZeroEmptyAndAboveADay) {
    // One message covers every refusal, including missing and blank input, since this reader has
    // no allow-empty option.
    const std::string refused = "error: Hours must be a number greater than 0 and no more than 24.";
    // 0.005 is refused although it is above 0, while 0.01 is accepted; 23.995 is accepted and
    // becomes 24, but 24.004 is refused. Zero, blank text, no value, a boolean and "Infinity" all
    // get the same message.
    const std::vector<Case> cases = {
        {0.005, refused},         {text("0.005"), refused},
        {23.995, "24"},           {24.004, refused},
        {0.015, "0.02"},          {0.01, "0.01"},
        {std::int64_t{24}, "24"}, {std::int64_t{0}, refused},
        {text(""), refused},      {text("  "), refused},
        {NONE, refused},          {text("1,5"), "1.5"},
        {true, refused},          {text("Infinity"), refused},
    };
    for (const Case& c : cases) {
        // validated_billable_hours returns a plain double, never empty, so it is wrapped in an
        // optional to reuse outcome.
        EXPECT_EQ(outcome([&] { return std::optional<double>(validated_billable_hours(c.value)); }),
                  c.expected)
            << c.expected;
    }
    EXPECT_EQ(validated_billable_hours(23.995), 24.0);
    // The second argument is the label, because this reader takes no allow-empty flag.
    EXPECT_EQ(
        outcome([] { return std::optional<double>(validated_billable_hours(text("0"), "Stored hours")); }),
        "error: Stored hours must be a number greater than 0 and no more than 24.");
}

// The defaults expected here are a minimum of 0, a maximum of 1000000000 and rounding to cents.
TEST(WorkflowValidationTest, CurrencyRoundsExactlyWithinItsBounds) {
    // Text "2.665" gives 2.67, so halves round away from zero on the exact decimal, and "1,005" is
    // read as 1.005 and then rounds to 1.01. 1000000000.004 is refused because the maximum is
    // checked before rounding.
    const std::vector<Case> cases = {
        {std::int64_t{0}, "0.00"},
        {text("-0.01"), "error: Amount must be at least 0."},
        {text("1000000000.004"), "error: Amount must be no more than 1000000000."},
        {text("1000000000"), "1000000000.00"},
        {2.675, "2.68"},
        {text("2.675"), "2.68"},
        {text("2.665"), "2.67"},
        {text("1,005"), "1.01"},
        {NONE, "error: Amount is required."},
        {text("x"), "error: Amount must be a valid number."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(outcome([&] { return validated_currency(c.value); }), c.expected) << c.expected;
    }
    EXPECT_EQ(outcome([] { return validated_currency(NONE, true); }), "null");
    // The fourth argument replaces the default maximum, and the label names the field in the
    // message.
    EXPECT_EQ(outcome([] { return validated_currency(text("500.01"), false, "Hourly rate", "500"); }),
              "error: Hourly rate must be no more than 500.");
    EXPECT_EQ(outcome([] { return validated_currency(text("-1"), false, "Invoice total"); }),
              "error: Invoice total must be at least 0.");
}

TEST(WorkflowValidationTest, JsonValuesMapToInputs) {
    EXPECT_TRUE(std::holds_alternative<std::monostate>(numeric_input_from_json(json(nullptr))));
    EXPECT_EQ(numeric_input_from_json(json(true)), NumericInput(true));
    // JSON integers, signed or unsigned, become the 64-bit integer alternative.
    EXPECT_EQ(numeric_input_from_json(json(-5)), NumericInput(std::int64_t{-5}));
    EXPECT_EQ(numeric_input_from_json(json(7u)), NumericInput(std::int64_t{7}));
    EXPECT_EQ(numeric_input_from_json(json(1.5)), NumericInput(1.5));
    EXPECT_EQ(numeric_input_from_json(json("1,5")), text("1,5"));
    // The largest unsigned 64-bit value does not fit int64, so it is kept as its text, which
    // validated_decimal then reads exactly.
    EXPECT_EQ(numeric_input_from_json(json::parse("18446744073709551615")), text("18446744073709551615"));
    // Arrays and objects, even empty ones, become inputs that are refused as not a number, and a
    // JSON number in exponent form reads as 10.
    const std::vector<Case> cases = {
        {numeric_input_from_json(json::parse("18446744073709551615")), "18446744073709551615"},
        {numeric_input_from_json(json::parse("[1]")), "error: Value must be a valid number."},
        {numeric_input_from_json(json::parse("{\"a\": 1}")), "error: Value must be a valid number."},
        {numeric_input_from_json(json::parse("[]")), "error: Value must be a valid number."},
        {numeric_input_from_json(json::parse("1e1")), "10"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(outcome([&] { return validated_decimal(c.value); }), c.expected) << c.expected;
    }
}

// Each literal is stored alone in a column with no type, its storage class is checked with typeof,
// and it is read back through stored_numeric_input and the billable-hours reader. Stored text is
// trimmed and comma-read like typed text. A real 0.125 rounds to 0.13, while NULL, a blob and text
// with trailing words are refused with the stored-hours label.
TEST(WorkflowValidationTest, StoredNumbersAreReadByTheirStorageClass) {
    // A column without affinity keeps what was stored, as rows of earlier releases may.
    SQLite::Database db(":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, v)");
    struct Row {
        const char* literal;
        const char* storage_class;
        const char* billable;  // validated_billable_hours with the stored-hours label
    };
    const std::vector<Row> rows = {
        {"1.25", "real", "1.25"},
        {"0.125", "real", "0.13"},
        {"2", "integer", "2"},
        {"'1.5'", "text", "1.5"},
        {"'1,5'", "text", "1.5"},
        {"' 0.1 '", "text", "0.1"},
        {"'abc'", "text", "error: Stored hours must be a number greater than 0 and no more than 24."},
        {"'1.5 hours'", "text", "error: Stored hours must be a number greater than 0 and no more than 24."},
        {"''", "text", "error: Stored hours must be a number greater than 0 and no more than 24."},
        {"NULL", "null", "error: Stored hours must be a number greater than 0 and no more than 24."},
        {"x'312e35'", "blob", "error: Stored hours must be a number greater than 0 and no more than 24."},
        {"0", "integer", "error: Stored hours must be a number greater than 0 and no more than 24."},
        {"30.0", "real", "error: Stored hours must be a number greater than 0 and no more than 24."},
    };
    for (const Row& row : rows) {
        // Clears the table so the SELECT below sees only this row.
        db.exec("DELETE FROM t");
        db.exec(std::string("INSERT INTO t (id, v) VALUES (1, ") + row.literal + ")");
        SQLite::Statement query(db, "SELECT v, typeof(v) FROM t");
        ASSERT_TRUE(query.executeStep());
        // Checks the premise of the row: if SQLite had converted the literal, the row would not
        // test the storage class it names.
        ASSERT_EQ(query.getColumn(1).getString(), row.storage_class) << row.literal;
        const NumericInput input = stored_numeric_input(query.getColumn(0));
        EXPECT_EQ(outcome([&]() -> std::optional<double> {
                      return validated_billable_hours(input, "Stored hours");
                  }),
                  row.billable)
            << row.literal;
    }
    // The durations' reader allows an empty value but nothing that is not a number.
    db.exec("DELETE FROM t");
    // The three rows give an empty value, unparsable text and zero, and ORDER BY id keeps the
    // outcomes in that order.
    db.exec("INSERT INTO t (id, v) VALUES (1, NULL), (2, 'abc'), (3, 0)");
    SQLite::Statement query(db, "SELECT v FROM t ORDER BY id");
    std::vector<std::string> durations;
    while (query.executeStep()) {
        const NumericInput input = stored_numeric_input(query.getColumn(0));
        durations.push_back(outcome([&] { return validated_hours(input, true, "Stored duration"); }));
    }
    EXPECT_EQ(durations, (std::vector<std::string>{
                             "null", "error: Stored duration must be a number between 0 and 24.", "0"}));
}

TEST(WorkflowValidationTest, TrimsAsciiAndUnicodeBlanks) {
    // Trimming works only at the ends: ASCII tab, return, newline, vertical tab and form feed go,
    // and so do the multibyte blanks in the next case, while the inner space of "a b" stays.
    EXPECT_EQ(trim_whitespace(" \t\r\n 1.5 \x0b\x0c"), "1.5");
    EXPECT_EQ(trim_whitespace("\xC2\xA0\xE2\x80\xAF"
                              "a b\xE2\x80\x89"),
              "a b");
    // A string made only of a blank trims to empty text.
    EXPECT_EQ(trim_whitespace("\xC2\xA0"), "");
    EXPECT_EQ(trim_whitespace("\xC3\xA9"), "\xC3\xA9");  // a letter, not a blank
}
