// The exact decimal reader against two references: the grammar written out again here, and the
// C library's correctly rounded strtod for the value. Properties: both accept the same texts;
// to_double() is strtod's double; the written form reads back as the same number with the same
// decimals (below the saturation bound); rounding to cents gives exponent -2 or refuses with
// overflow_error.
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/decimal.h"
#include "fuzz_support.h"

namespace {

bool digit(char c) {
    return c >= '0' && c <= '9';
}

// digits ("_" digits)*: advances past them; false when there is no digit at `at`.
bool digit_run(std::string_view text, std::size_t& at) {
    if (at >= text.size() || !digit(text[at])) {
        return false;
    }
    while (at < text.size() && digit(text[at])) {
        ++at;
        if (at + 1 < text.size() && text[at] == '_' && digit(text[at + 1])) {
            ++at;
        }
    }
    return true;
}

// [+-] (digits [. [digits]] | . digits) [(e|E) [+-] digits], underscores only between digits.
bool grammar_accepts(std::string_view text) {
    std::size_t at = 0;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        ++at;
    }
    const bool whole = digit_run(text, at);
    bool fraction = false;
    if (at < text.size() && text[at] == '.') {
        ++at;
        fraction = digit_run(text, at);
    }
    if (!whole && !fraction) {
        return false;
    }
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
            ++at;
        }
        if (!digit_run(text, at)) {
            return false;
        }
    }
    return at == text.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto value = qv::Decimal::parse(text);
    qv::fuzz::require(value.has_value() == grammar_accepts(text), "the reader and the grammar disagree");
    if (!value) {
        return 0;
    }
    // strtod reads the same grammar without underscores; long texts are left out, where its
    // arbitrary-precision path is slow.
    if (size <= 1000) {
        std::string plain;
        for (const char c : text) {
            if (c != '_') {
                plain += c;
            }
        }
        errno = 0;
        char* end = nullptr;
        const double expected = std::strtod(plain.c_str(), &end);
        qv::fuzz::require(end == plain.c_str() + plain.size(), "strtod did not read the whole number");
        const double got = value->to_double();
        // Zero has no sign here ("-0" is zero), so only its value is compared.
        qv::fuzz::require(got == expected && (got == 0 || std::signbit(got) == std::signbit(expected)),
                          "to_double() is not the correctly rounded double");
    }
    // Exponents read past the reader's bound (4e18) saturate there, keeping only their order
    // against ordinary values; such values are left out of the round trip.
    constexpr std::int64_t SATURATED = 3'000'000'000'000'000'000;
    if (value->exponent() < SATURATED && value->exponent() > -SATURATED) {
        const std::string written = value->to_string();
        const auto again = qv::Decimal::parse(written);
        // Decimals are kept ("2.50"); a positive exponent may be written out as zeros.
        qv::fuzz::require(again && *again == *value &&
                              (value->exponent() > 0 || again->exponent() == value->exponent()),
                          "the written form does not read back");
    }
    try {
        const qv::Decimal cents = value->quantize(-2);
        qv::fuzz::require(cents.exponent() == -2, "rounding to cents gave another exponent");
    } catch (const std::overflow_error&) {
    }
    return 0;
}
