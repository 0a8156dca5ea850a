/*
 * Exact decimal arithmetic: a value is a sign, a coefficient held as a string of decimal digits,
 * and a power-of-ten exponent. The private constructor strips leading zeros and drops the sign of
 * zero but keeps trailing zeros, so 1.5 and 1.50 are stored differently yet compare equal.
 * Addition aligns both coefficients to the smaller exponent and works digit by digit,
 * multiplication is schoolbook, and quantize rounds the magnitude at the first dropped digit.
 * parse accepts underscore-grouped digits and an exponent, saturating huge exponents at
 * EXPONENT_LIMIT.
 */
#include "common/decimal.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace qv {

namespace {

// Exponents are kept well inside int64 so that adding a coefficient length or the difference
// of two exponents can never overflow; texts with larger exponents saturate at this bound,
// which keeps their ordering against any value of ordinary size.
constexpr std::int64_t EXPONENT_LIMIT = 4'000'000'000'000'000'000;

// Scientific notation takes over beyond this many padding zeros.
constexpr std::int64_t MAX_PLAIN_PADDING = 50;

bool is_digit(char c) noexcept {
    return c >= '0' && c <= '9';
}

// An all-zero or empty string becomes "0", the single form of zero that the other routines test
// for.
std::string strip_leading_zeros(std::string digits) {
    std::size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos) {
        return "0";
    }
    digits.erase(0, first);
    return digits;
}

void check_length(std::size_t length) {
    if (length > Decimal::MAX_DIGITS) {
        throw std::overflow_error("decimal result too long");
    }
}

// Appends `shift` zeros to a coefficient; zero stays "0" whatever the shift.
std::string padded(const std::string& digits, std::int64_t shift) {
    // Keeping zero as "0" matters to compare_aligned, which ranks by length first: "000" would
    // outrank "25".
    if (digits == "0" || shift == 0) {
        return digits;
    }
    check_length(digits.size() + static_cast<std::size_t>(shift));
    return digits + std::string(static_cast<std::size_t>(shift), '0');
}

// Adds one to the last digit, carrying as needed.
std::string increment(std::string digits) {
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        if (*it != '9') {
            ++*it;
            return digits;
        }
        *it = '0';
    }
    // Only reached when every digit was 9: "999" becomes "000" and then "1000".
    return "1" + digits;
}

// Magnitude comparison of two coefficients already aligned to the same exponent.
int compare_aligned(const std::string& a, const std::string& b) noexcept {
    // Neither input has leading zeros, so the longer one is larger; equal lengths compare
    // lexically.
    if (a.size() != b.size()) {
        return a.size() < b.size() ? -1 : 1;
    }
    int c = a.compare(b);
    return (c > 0) - (c < 0);
}

std::string add_magnitudes(const std::string& a, const std::string& b) {
    std::string result;
    result.reserve(std::max(a.size(), b.size()) + 1);
    int carry = 0;
    auto ia = a.rbegin();
    auto ib = b.rbegin();
    // The carry term lets a final carry add a digit: 95 + 7 writes 2 carry 1, then 0 carry 1, then
    // the carry writes 1, giving 102.
    while (ia != a.rend() || ib != b.rend() || carry != 0) {
        int sum = carry;
        if (ia != a.rend())
            sum += *ia++ - '0';
        if (ib != b.rend())
            sum += *ib++ - '0';
        result.push_back(static_cast<char>('0' + sum % 10));
        carry = sum / 10;
    }
    std::reverse(result.begin(), result.end());
    return strip_leading_zeros(std::move(result));
}

// a - b for magnitudes with a >= b.
std::string subtract_magnitudes(const std::string& a, const std::string& b) {
    std::string result;
    result.reserve(a.size());
    int borrow = 0;
    auto ib = b.rbegin();
    for (auto ia = a.rbegin(); ia != a.rend(); ++ia) {
        int difference = (*ia - '0') - borrow;
        if (ib != b.rend())
            difference -= *ib++ - '0';
        borrow = difference < 0 ? 1 : 0;
        // A negative difference borrows ten from the next digit: 40 - 7 gives 10 - 7 = 3 with
        // borrow 1, then 4 - 1 = 3, so 33.
        result.push_back(static_cast<char>('0' + difference + 10 * borrow));
    }
    std::reverse(result.begin(), result.end());
    return strip_leading_zeros(std::move(result));
}

// Reads a run of digits with single underscores between them, starting at `pos`.
// Returns false on a misplaced underscore.
bool read_digits(std::string_view text, std::size_t& pos, std::string& out) {
    while (pos < text.size()) {
        char c = text[pos];
        if (is_digit(c)) {
            out.push_back(c);
        } else if (c == '_') {
            // An underscore is accepted only with a digit on each side, so "1_000" reads as 1000
            // while "_1", "1_", "1__0" and "1._5" fail.
            bool between_digits =
                pos > 0 && is_digit(text[pos - 1]) && pos + 1 < text.size() && is_digit(text[pos + 1]);
            if (!between_digits) {
                return false;
            }
        } else {
            break;
        }
        ++pos;
    }
    return true;
}

}  // namespace

Decimal::Decimal(bool negative, std::string digits, std::int64_t exponent)
    : digits_(strip_leading_zeros(std::move(digits))), exponent_(exponent) {
    negative_ = negative && digits_ != "0";
}

Decimal::Decimal(std::int64_t value) : Decimal(value, 0) {}

Decimal::Decimal(std::int64_t coefficient, std::int64_t exponent) {
    if (exponent > EXPONENT_LIMIT || exponent < -EXPONENT_LIMIT) {
        throw std::out_of_range("decimal exponent out of range");
    }
    // The magnitude of INT64_MIN does not fit an int64, so go through unsigned arithmetic.
    auto magnitude = static_cast<std::uint64_t>(coefficient);
    if (coefficient < 0) {
        magnitude = ~magnitude + 1;
    }
    *this = Decimal(coefficient < 0, std::to_string(magnitude), exponent);
}

std::optional<Decimal> Decimal::parse(std::string_view text) {
    std::size_t pos = 0;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    std::string digits;
    if (!read_digits(text, pos, digits)) {
        return std::nullopt;
    }
    std::size_t fraction_length = 0;
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        std::size_t before = digits.size();
        if (!read_digits(text, pos, digits)) {
            return std::nullopt;
        }
        fraction_length = digits.size() - before;
    }
    // Digits may stand on one side of the point only: ".5" and "5." parse, "." and "+" do not.
    if (digits.empty()) {
        return std::nullopt;
    }
    std::int64_t exponent = 0;
    if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
        ++pos;
        bool exponent_negative = false;
        if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
            exponent_negative = text[pos] == '-';
            ++pos;
        }
        std::string exponent_digits;
        if (!read_digits(text, pos, exponent_digits) || exponent_digits.empty()) {
            return std::nullopt;
        }
        for (char c : exponent_digits) {
            // Saturate instead of overflowing (see EXPONENT_LIMIT): once at the limit, the next
            // digit would take the product past the range of int64.
            exponent = exponent > EXPONENT_LIMIT / 10 ? EXPONENT_LIMIT
                                                      : std::min(exponent * 10 + (c - '0'), EXPONENT_LIMIT);
        }
        if (exponent_negative) {
            exponent = -exponent;
        }
    }
    // Trailing text of any kind, including spaces, makes the whole parse fail.
    if (pos != text.size()) {
        return std::nullopt;
    }
    // The fraction length is folded into the exponent: "1.25e3" reads digits 125 with fraction 2
    // and exponent 3, giving 125 × 10^1 = 1250.
    exponent =
        std::clamp(exponent - static_cast<std::int64_t>(fraction_length), -EXPONENT_LIMIT, EXPONENT_LIMIT);
    return Decimal(negative, std::move(digits), exponent);
}

Decimal Decimal::from_text(std::string_view text) {
    std::optional<Decimal> value = parse(text);
    if (!value) {
        throw std::invalid_argument("not a decimal number: " + std::string(text));
    }
    return *value;
}

std::optional<Decimal> Decimal::from_double(double value) {
    if (!std::isfinite(value)) {
        return std::nullopt;
    }
    std::array<char, 64> buffer{};
    // to_chars without a precision writes the shortest text that reads back to the same double, so
    // 0.1 becomes 1 with exponent -1 rather than its long binary expansion.
    auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    if (ec != std::errc()) {
        return std::nullopt;
    }
    return parse(std::string_view(buffer.data(), static_cast<std::size_t>(end - buffer.data())));
}

std::int64_t Decimal::adjusted() const noexcept {
    // Exponent of the leading digit: 1.50, held as 150 with exponent -2, gives -2 + 3 - 1 = 0.
    return exponent_ + static_cast<std::int64_t>(digits_.size()) - 1;
}

int Decimal::compare(const Decimal& other) const noexcept {
    // Zero is settled first because its coefficient "0" would give a misleading adjusted exponent;
    // zeros of any exponent compare equal.
    if (is_zero() || other.is_zero()) {
        int mine = is_zero() ? 0 : (negative_ ? -1 : 1);
        int theirs = other.is_zero() ? 0 : (other.negative_ ? -1 : 1);
        return (mine > theirs) - (mine < theirs);
    }
    if (negative_ != other.negative_) {
        return negative_ ? -1 : 1;
    }
    int sign = negative_ ? -1 : 1;
    // With equal signs, a larger leading power means a larger magnitude, so the result flips for
    // negatives.
    if (adjusted() != other.adjusted()) {
        return adjusted() < other.adjusted() ? -sign : sign;
    }
    // Same leading power of ten: compare digit by digit, missing trailing digits being zeros.
    std::size_t length = std::max(digits_.size(), other.digits_.size());
    for (std::size_t i = 0; i < length; ++i) {
        char a = i < digits_.size() ? digits_[i] : '0';
        char b = i < other.digits_.size() ? other.digits_[i] : '0';
        if (a != b) {
            return a < b ? -sign : sign;
        }
    }
    return 0;
}

Decimal Decimal::quantize(std::int64_t exponent) const {
    if (exponent > EXPONENT_LIMIT || exponent < -EXPONENT_LIMIT) {
        throw std::out_of_range("decimal exponent out of range");
    }
    // Moving to a smaller exponent only appends zeros and is exact: 2.5 to exponent -2 gives 250
    // with exponent -2.
    if (exponent_ >= exponent) {
        return Decimal(negative_, padded(digits_, exponent_ - exponent), exponent);
    }
    std::int64_t drop = exponent - exponent_;
    auto length = static_cast<std::int64_t>(digits_.size());
    if (drop > length) {
        // Below a tenth of the quantum: rounds to zero.
        return Decimal(false, "0", exponent);
    }
    // Rounding looks only at the first dropped digit and the sign is reapplied afterwards: 2.345
    // to exponent -2 keeps "234", sees "5" and gives 2.35; 0.6 to exponent 0 keeps nothing, so "0"
    // rises to "1".
    auto keep_length = static_cast<std::size_t>(length - drop);
    std::string kept = keep_length == 0 ? std::string("0") : digits_.substr(0, keep_length);
    // QV_PLANTED_FAULT_TRUNCATION is defined only by a test build that proves the billing
    // self-check catches money rounded down instead of half-up; no product target defines it.
#ifdef QV_PLANTED_FAULT_TRUNCATION
    const bool round_up = false;
#else
    const bool round_up = digits_[keep_length] >= '5';
#endif
    if (round_up) {
        kept = increment(std::move(kept));
    }
    return Decimal(negative_, std::move(kept), exponent);
}

std::string Decimal::to_string() const {
    std::string sign = negative_ ? "-" : "";
    auto length = static_cast<std::int64_t>(digits_.size());
    // Zero with a positive exponent is written as a bare "0" rather than with padding zeros.
    if (is_zero() && exponent_ > 0) {
        return "0";
    }
    // Plain form when at most MAX_PLAIN_PADDING zeros are needed: 12 with exponent 3 is "12000",
    // 12345 with exponent -2 is "123.45", 5 with exponent -3 is "0.005"; otherwise scientific, so
    // 123 with exponent 60 is "1.23E+62".
    if (exponent_ >= 0 && exponent_ <= MAX_PLAIN_PADDING) {
        return sign + digits_ + std::string(static_cast<std::size_t>(exponent_), '0');
    }
    if (exponent_ < 0) {
        std::int64_t fraction = -exponent_;
        if (fraction < length) {
            auto point = static_cast<std::size_t>(length - fraction);
            return sign + digits_.substr(0, point) + "." + digits_.substr(point);
        }
        if (fraction - length <= MAX_PLAIN_PADDING) {
            return sign + "0." + std::string(static_cast<std::size_t>(fraction - length), '0') + digits_;
        }
    }
    std::string mantissa = digits_.substr(0, 1);
    if (digits_.size() > 1) {
        mantissa += "." + digits_.substr(1);
    }
    std::int64_t power = adjusted();
    return sign + mantissa + "E" + (power < 0 ? "-" : "+") + std::to_string(power < 0 ? -power : power);
}

double Decimal::to_double() const {
    // Goes through text so from_chars rounds the exact decimal value; when out of range, the
    // leading power picks infinity or zero.
    std::string text = digits_ + "e" + std::to_string(exponent_);
    double value = 0.0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    (void)end;
    if (ec == std::errc::result_out_of_range) {
        value = adjusted() > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    }
    return negative_ ? -value : value;
}

Decimal Decimal::operator-() const {
    return Decimal(!negative_, digits_, exponent_);
}

Decimal operator+(const Decimal& a, const Decimal& b) {
    // Both operands are aligned to the smaller exponent: 1.5 + 0.25 pads 15 to 150 against 25 and
    // sums 175 at exponent -2, giving 1.75.
    std::int64_t exponent = std::min(a.exponent_, b.exponent_);
    std::string x = padded(a.digits_, a.exponent_ - exponent);
    std::string y = padded(b.digits_, b.exponent_ - exponent);
    if (a.negative_ == b.negative_) {
        std::string sum = add_magnitudes(x, y);
        check_length(sum.size());
        return Decimal(a.negative_, std::move(sum), exponent);
    }
    // Opposite signs subtract the smaller magnitude from the larger and keep the larger one's
    // sign; an exact cancellation gives positive zero.
    int order = compare_aligned(x, y);
    if (order == 0) {
        return Decimal(false, "0", exponent);
    }
    return order > 0 ? Decimal(a.negative_, subtract_magnitudes(x, y), exponent)
                     : Decimal(b.negative_, subtract_magnitudes(y, x), exponent);
}

Decimal operator-(const Decimal& a, const Decimal& b) {
    return a + (-b);
}

Decimal operator*(const Decimal& a, const Decimal& b) {
    std::int64_t exponent = a.exponent_ + b.exponent_;
    if (exponent > EXPONENT_LIMIT || exponent < -EXPONENT_LIMIT) {
        throw std::overflow_error("decimal exponent out of range");
    }
    check_length(a.digits_.size() + b.digits_.size());
    std::vector<int> product(a.digits_.size() + b.digits_.size(), 0);
    for (std::size_t i = a.digits_.size(); i-- > 0;) {
        for (std::size_t j = b.digits_.size(); j-- > 0;) {
            // Digit i of a times digit j of b lands at position i + j + 1, counting from the most
            // significant: 12 × 34 collects columns 0, 3, 10, 8, and the carry pass turns them
            // into 0408, whose leading zero the constructor strips.
            product[i + j + 1] += (a.digits_[i] - '0') * (b.digits_[j] - '0');
        }
    }
    for (std::size_t k = product.size(); k-- > 1;) {
        product[k - 1] += product[k] / 10;
        product[k] %= 10;
    }
    std::string digits;
    digits.reserve(product.size());
    for (int d : product) {
        digits.push_back(static_cast<char>('0' + d));
    }
    return Decimal(a.negative_ != b.negative_, std::move(digits), exponent);
}

}  // namespace qv
