#pragma once
// An exact decimal number for hours and money: sign, coefficient digits and a power-of-ten
// exponent. Values are never held in binary floating point, and a large exponent stays an
// integer (parsing and comparing "1e999999999" costs nothing); only operations that would have
// to write out more than MAX_DIGITS digits refuse with std::overflow_error.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

class Decimal {
public:
    // The longest coefficient an arithmetic or rounding result may have.
    static constexpr std::size_t MAX_DIGITS = 4096;

    // Zero.
    Decimal() = default;
    explicit Decimal(std::int64_t value);
    // coefficient × 10^exponent.
    Decimal(std::int64_t coefficient, std::int64_t exponent);

    // Reads an optional sign, digits with an optional fraction (".5" and "5." are allowed), an
    // optional exponent ("e" or "E", optional sign, digits), with single underscores allowed
    // between digits. No blanks, no infinities or not-a-number values: those give nullopt.
    static std::optional<Decimal> parse(std::string_view text);
    // As parse, for texts known to be valid (constants); throws std::invalid_argument otherwise.
    static Decimal from_text(std::string_view text);
    // The shortest decimal text that reads back as the same double, so 0.1 is exactly 0.1.
    // nullopt for infinities and not-a-number values.
    static std::optional<Decimal> from_double(double value);

    bool is_zero() const noexcept { return digits_ == "0"; }
    bool is_negative() const noexcept { return negative_; }
    // The coefficient's digits without sign or leading zeros ("0" for zero).
    const std::string& coefficient() const noexcept { return digits_; }
    std::int64_t exponent() const noexcept { return exponent_; }

    // Numeric comparison: 2.5 equals 2.50.
    int compare(const Decimal& other) const noexcept;
    friend bool operator==(const Decimal& a, const Decimal& b) noexcept { return a.compare(b) == 0; }
    friend std::strong_ordering operator<=>(const Decimal& a, const Decimal& b) noexcept {
        return a.compare(b) <=> 0;
    }

    // Rounds to a multiple of 10^exponent, halves away from zero; the result has exactly that
    // exponent (2.5 quantized to -2 is 2.50).
    Decimal quantize(std::int64_t exponent) const;
    // Rounds to the exponent of `quantum` (a quantum of 0.01 rounds to two decimals).
    Decimal quantize(const Decimal& quantum) const { return quantize(quantum.exponent_); }

    // Plain notation keeping the exponent's decimals: "2.68", "24.00", "-0.5", "1000000000".
    // Values that would need more than 50 padding zeros use scientific notation ("1E+999999999").
    std::string to_string() const;
    // The nearest double (correctly rounded); overflows to infinity, underflows to zero.
    double to_double() const;

    Decimal operator-() const;
    friend Decimal operator+(const Decimal& a, const Decimal& b);
    friend Decimal operator-(const Decimal& a, const Decimal& b);
    friend Decimal operator*(const Decimal& a, const Decimal& b);
    Decimal& operator+=(const Decimal& other) { return *this = *this + other; }
    Decimal& operator-=(const Decimal& other) { return *this = *this - other; }
    Decimal& operator*=(const Decimal& other) { return *this = *this * other; }

private:
    Decimal(bool negative, std::string digits, std::int64_t exponent);
    // Power of ten of the leading digit: 123.4 -> 2.
    std::int64_t adjusted() const noexcept;

    bool negative_ = false;
    std::string digits_ = "0";
    std::int64_t exponent_ = 0;
};

}  // namespace qv
