/*
 * Tests qv::Decimal, an exact decimal number kept as a coefficient and a signed exponent. The
 * cases cover which texts parse, conversion from doubles and integers, and comparison across
 * different scales. They also cover half-away-from-zero quantizing, text and double output, and
 * exact addition, subtraction and multiplication. Many cases use exponents near a billion to check
 * that values stay in scientific form instead of expanding their digits. Results that would need
 * such an expansion throw overflow_error.
 */
#include "common/decimal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

using qv::Decimal;

namespace {

// Parses through from_text, which throws invalid_argument on bad text, so a mistyped case fails
// loudly instead of yielding an empty optional.
Decimal dec(const char* text) {
    return Decimal::from_text(text);
}

}  // namespace

// to_string keeps trailing zeros as scale ("12.3400") but drops leading zeros and the plus sign,
// and it prints negative zero as plain zero. It also expands exponents: "1E-2" is coefficient 1
// with exponent -2, printed "0.01". Underscores may sit only between digits, including inside the
// exponent.
TEST(DecimalTest, ParsesTheAcceptedSyntax) {
    struct Case {
        const char* text;
        const char* plain;
    };
    const std::vector<Case> cases = {
        {"1", "1"},
        {"-1.50", "-1.50"},
        {"+3", "3"},
        {".5", "0.5"},
        {"5.", "5"},
        {"00012.3400", "12.3400"},
        {"-0", "0"},
        {"-0.00", "0.00"},
        {"1e1", "10"},
        {"1E-2", "0.01"},
        {"2.5e+3", "2500"},
        {"1_000", "1000"},
        {"1_000.5_5", "1000.55"},
        {"1e1_0", "10000000000"},
        {"0.000001", "0.000001"},
    };
    for (const Case& c : cases) {
        std::optional<Decimal> value = Decimal::parse(c.text);
        ASSERT_TRUE(value) << c.text;
        EXPECT_EQ(value->to_string(), c.plain) << c.text;
    }
}

// The rejected texts include a lone sign or point, an empty exponent, doubled, leading or trailing
// underscores, and underscores next to the point or the 'e'. Special values, surrounding spaces,
// commas, hex, a fractional exponent and non-ASCII digits are rejected too. parse returns an empty
// optional, while from_text throws.
TEST(DecimalTest, RejectsEverythingElse) {
    for (const char* text : {"",         "+",     "-",   ".",   "+.",      "e1",   "1e",   "1e+",
                             "1.2.3",    "1__0",  "_1",  "1_",  "1_.5",    "1._5", "1e_1", "inf",
                             "Infinity", "-inf",  "nan", "NaN", "sNaN",    " 1",   "1 ",   "1,5",
                             "0x10",     "1e1.5", "--1", "1-",  "\xd9\xa1" /* Arabic-Indic one */}) {
        EXPECT_FALSE(Decimal::parse(text)) << text;
    }
    EXPECT_THROW(Decimal::from_text("abc"), std::invalid_argument);
}

// from_double uses the shortest text that reads back as the same double, so 2.675 stays "2.675"
// rather than its long binary expansion, and 24.0 prints as "24" with no scale.
TEST(DecimalTest, FromDoubleUsesTheShortestRoundTripText) {
    struct Case {
        double value;
        const char* plain;
    };
    const std::vector<Case> cases = {
        {0.1, "0.1"}, {2.675, "2.675"}, {-1.5, "-1.5"}, {24.0, "24"}, {1e21, "1000000000000000000000"},
        {-0.0, "0"},  {1.333, "1.333"},
    };
    for (const Case& c : cases) {
        std::optional<Decimal> value = Decimal::from_double(c.value);
        ASSERT_TRUE(value) << c.value;
        EXPECT_EQ(value->to_string(), c.plain);
    }
    // The smallest subnormal still converts to its short form. NaN and both infinities give an
    // empty optional.
    EXPECT_EQ(*Decimal::from_double(5e-324), dec("5e-324"));
    EXPECT_FALSE(Decimal::from_double(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(Decimal::from_double(std::numeric_limits<double>::infinity()));
    EXPECT_FALSE(Decimal::from_double(-std::numeric_limits<double>::infinity()));
}

// The two-argument constructor takes the coefficient, then the exponent: 25 with -1 is 2.5, and 1
// with 9 is a billion. The int64 extremes print exactly, including the minimum, whose magnitude
// exceeds int64 max.
TEST(DecimalTest, ConstructsFromIntegers) {
    EXPECT_EQ(Decimal(std::numeric_limits<std::int64_t>::min()).to_string(), "-9223372036854775808");
    EXPECT_EQ(Decimal(std::numeric_limits<std::int64_t>::max()).to_string(), "9223372036854775807");
    EXPECT_EQ(Decimal(25, -1).to_string(), "2.5");
    EXPECT_EQ(Decimal(1, 9).to_string(), "1000000000");
    EXPECT_EQ(Decimal().to_string(), "0");
}

// compare returns -1, 0 or 1 by value, ignoring scale. Each case is also checked with the operands
// swapped, which must flip the sign.
TEST(DecimalTest, ComparesNumerically) {
    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    const std::vector<Case> cases = {
        {"2.5", "2.50", 0},
        {"123", "1.23e2", 0},
        {"0", "-0.000", 0},
        {"99", "100", -1},
        {"0.001", "0", 1},
        {"-0.001", "0", -1},
        {"-2", "-10", 1},
        {"1.0000000001", "1", 1},
        {"24.004", "24", 1},
        {"0.005", "0.01", -1},
        {"1e999999999", "1000000000", 1},
        {"-1e999999999", "-24", -1},
        {"1e-999999999", "0", 1},
        {"1e-999999999", "1e-999999998", -1},
        // Exponents beyond int64 saturate: they keep their order against ordinary values.
        {"1e9999999999999999999999999", "1e999999999", 1},
        {"1e-9999999999999999999999999", "1e-999999999", -1},
        {"-1e9999999999999999999999999", "-1", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dec(c.a).compare(dec(c.b)), c.expected) << c.a << " vs " << c.b;
        EXPECT_EQ(dec(c.b).compare(dec(c.a)), -c.expected) << c.b << " vs " << c.a;
    }
    EXPECT_TRUE(dec("2.5") == dec("2.500"));
    EXPECT_TRUE(dec("2.49") < dec("2.5"));
}

// quantize rounds to the given exponent, with ties going away from zero. For example, 2.675 at -2
// drops a 5 and rounds 2.67 up to 2.68, and -2.675 becomes -2.68. The result's exponent must equal
// the requested one, so zeros keep their scale ("0.00") and -0.004 loses its sign. Positive
// exponents round to tens: 5 becomes 10 and 4 becomes 0.
TEST(DecimalTest, QuantizesHalfAwayFromZero) {
    struct Case {
        const char* value;
        std::int64_t exponent;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"2.675", -2, "2.68"},   {"-2.675", -2, "-2.68"},      {"2.665", -2, "2.67"}, {"2.6749", -2, "2.67"},
        {"23.995", -2, "24.00"}, {"9.995", -2, "10.00"},       {"0.005", -2, "0.01"}, {"0.0049", -2, "0.00"},
        {"-0.004", -2, "0.00"},  {"0.015", -2, "0.02"},        {"2.5", -2, "2.50"},   {"1.333", -2, "1.33"},
        {"0.5", 0, "1"},         {"999.5", 0, "1000"},         {"5", 1, "10"},        {"4", 1, "0"},
        {"0.04", 0, "0"},        {"1e-999999999", -2, "0.00"},
    };
    for (const Case& c : cases) {
        Decimal rounded = dec(c.value).quantize(c.exponent);
        EXPECT_EQ(rounded.to_string(), c.expected) << c.value;
        EXPECT_EQ(rounded.exponent(), c.exponent) << c.value;
    }
    // Passing a Decimal uses its exponent, here -2 from "0.01".
    EXPECT_EQ(dec("2.675").quantize(dec("0.01")).to_string(), "2.68");
    // Writing out a billion zeros is refused rather than attempted.
    EXPECT_THROW((void)dec("1e999999999").quantize(-2), std::overflow_error);
}

// Very large or very small exponents print as the coefficient, 'E' and a signed exponent, while
// 1e50 still prints all 51 digits. A zero coefficient prints "0" whatever its exponent.
TEST(DecimalTest, FormatsExtremeExponentsScientifically) {
    EXPECT_EQ(dec("1e999999999").to_string(), "1E+999999999");
    EXPECT_EQ(dec("-1.5e60").to_string(), "-1.5E+60");
    EXPECT_EQ(dec("1e-999999999").to_string(), "1E-999999999");
    EXPECT_EQ(dec("0e5").to_string(), "0");
    EXPECT_EQ(dec("1e50").to_string(), "1" + std::string(50, '0'));
}

// to_double rounds to the nearest double. Values too small underflow to 0.0, and values too large
// give a signed infinity instead of throwing.
TEST(DecimalTest, ConvertsToTheNearestDouble) {
    struct Case {
        const char* text;
        double expected;
    };
    const std::vector<Case> cases = {
        {"0.1", 0.1},
        {"2.675", 2.675},
        {"-1.5", -1.5},
        {"24.00", 24.0},
        {"123456789012345678901234567890", 1.2345678901234568e29},
        {"1e-999999999", 0.0},
        {"0.30000000000000000000000000001", 0.3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dec(c.text).to_double(), c.expected) << c.text;
    }
    EXPECT_EQ(dec("1e999999999").to_double(), std::numeric_limits<double>::infinity());
    EXPECT_EQ(dec("-1e999999999").to_double(), -std::numeric_limits<double>::infinity());
}

// A sum keeps the smaller exponent of its operands, so 0.00 + 5 is 5.00. A product adds the
// exponents, so 1.25 × 80.00 has exponent -4 and prints 100.0000. The last case multiplies two
// 20-digit operands, beyond int64, so the coefficient is not limited to a machine integer.
TEST(DecimalTest, AddsSubtractsAndMultipliesExactly) {
    struct Case {
        const char* a;
        char op;
        const char* b;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"0.1", '+', "0.2", "0.3"},
        {"2.50", '+', "0.10", "2.60"},
        {"99.99", '+', "0.01", "100.00"},
        {"1e3", '+', "1", "1001"},
        {"0.00", '+', "5", "5.00"},
        {"-5", '+', "5", "0"},
        {"-7.5", '+', "2.25", "-5.25"},
        {"1", '-', "1.25", "-0.25"},
        {"-1", '-', "-1.25", "0.25"},
        {"1000000000", '-', "0.01", "999999999.99"},
        {"1.5", '*', "2.25", "3.375"},
        {"-0.1", '*', "3", "-0.3"},
        {"-0.5", '*', "-0.5", "0.25"},
        {"1.25", '*', "80.00", "100.0000"},
        {"0", '*', "-3.5", "0.0"},
        {"99999999999999999999", '*', "99999999999999999999", "9999999999999999999800000000000000000001"},
    };
    for (const Case& c : cases) {
        Decimal result = c.op == '+'   ? dec(c.a) + dec(c.b)
                         : c.op == '-' ? dec(c.a) - dec(c.b)
                                       : dec(c.a) * dec(c.b);
        EXPECT_EQ(result.to_string(), c.expected) << c.a << ' ' << c.op << ' ' << c.b;
    }
    // A default-constructed Decimal is zero, and += follows the same scale rule, ending exactly at
    // 0.60 with no binary drift.
    Decimal total;
    for (const char* amount : {"0.10", "0.20", "0.30"}) {
        total += dec(amount);
    }
    EXPECT_EQ(total.to_string(), "0.60");
    // A tiny value added to zero keeps its exponent instead of padding a billion digits.
    EXPECT_EQ((Decimal() + dec("1e-999999999")).compare(dec("1e-999999999")), 0);
    // Adding 1 to 1e999999999 would need a billion-digit coefficient, so the addition throws
    // overflow_error.
    EXPECT_THROW((void)(dec("1e999999999") + dec("1")), std::overflow_error);
}
