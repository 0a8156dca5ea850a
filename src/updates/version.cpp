/*
 * Parses version texts left to right with one cursor into digit strings and a stability, then
 * orders them field by field. compare_versions, same_release and update_available are all built on
 * parse_version and operator<=>. A version without a label has stability Final, which sorts after
 * every labelled one, so "5.1" is greater than "5.1-rc2".
 */
#include "updates/version.h"

#include <nlohmann/json.hpp>

#include "common/errors.h"
#include "updates/update_text.h"

namespace qv::updates {

namespace {

constexpr const char* NOT_TEXT = "Version must be text.";
constexpr const char* INVALID = "Version format is invalid.";

bool is_digit(char c) noexcept {
    return c >= '0' && c <= '9';
}

bool is_separator(char c) noexcept {
    // Blanks, dots, underscores and hyphens may sit between the numbers and a label, and between a
    // label and its number.
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || c == '.' ||
           c == '_' || c == '-';
}

// Reads one or more digits at `pos`; returns them without leading zeros.
std::string read_digits(std::string_view text, std::size_t& pos) {
    const std::size_t start = pos;
    while (pos < text.size() && is_digit(text[pos])) {
        ++pos;
    }
    if (pos == start) {
        throw ValidationError(INVALID);
    }
    std::string_view digits = text.substr(start, pos - start);
    // Leading zeros are dropped but one digit stays: "007" gives "7", "000" gives "0".
    while (digits.size() > 1 && digits.front() == '0') {
        digits.remove_prefix(1);
    }
    return std::string(digits);
}

bool starts_with_word(std::string_view text, std::size_t pos, std::string_view word) {
    // pos never exceeds text.size() at the calls, so this subtraction cannot wrap.
    if (text.size() - pos < word.size()) {
        return false;
    }
    // The words are passed in lower case, so "BETA" and "Beta" both match.
    return update_text::ascii_lower(text.substr(pos, word.size())) == word;
}

std::strong_ordering compare_numbers(const std::string& left, const std::string& right) {
    // With no leading zeros the longer digit string is the larger number: "10" beats "9"; equal
    // lengths compare byte by byte, which matches numeric order.
    if (left.size() != right.size()) {
        return left.size() <=> right.size();
    }
    return left.compare(right) <=> 0;
}

}  // namespace

std::strong_ordering operator<=>(const Version& left, const Version& right) {
    if (auto c = compare_numbers(left.major, right.major); c != 0) {
        return c;
    }
    if (auto c = compare_numbers(left.minor, right.minor); c != 0) {
        return c;
    }
    if (auto c = compare_numbers(left.patch, right.patch); c != 0) {
        return c;
    }
    // The enum values order Alpha < Beta < ReleaseCandidate < Final.
    if (auto c = static_cast<int>(left.stability) <=> static_cast<int>(right.stability); c != 0) {
        return c;
    }
    // label_number defaults to "0", so "5.1rc" equals "5.1rc0".
    return compare_numbers(left.label_number, right.label_number);
}

Version parse_version(std::string_view input) {
    const std::string_view text = update_text::trim(input);
    std::size_t pos = 0;
    if (pos < text.size() && (text[pos] == 'v' || text[pos] == 'V')) {
        ++pos;
    }
    Version version;
    version.major = read_digits(text, pos);
    // A minor number is required: "5" alone is invalid.
    if (pos >= text.size() || text[pos] != '.') {
        throw ValidationError(INVALID);
    }
    ++pos;
    version.minor = read_digits(text, pos);
    // A dot followed by a digit can only start the patch number; a label never begins with one.
    if (pos + 1 < text.size() && text[pos] == '.' && is_digit(text[pos + 1])) {
        ++pos;
        version.patch = read_digits(text, pos);
    }
    // "v5.0" ends here, keeping the default patch "0" and stability Final.
    if (pos == text.size()) {
        return version;
    }
    // Skips any run of separators, so "5.1 - beta" and "5.1beta" both reach the label.
    while (pos < text.size() && is_separator(text[pos])) {
        ++pos;
    }
    if (starts_with_word(text, pos, "alpha")) {
        version.stability = Stability::Alpha;
        pos += 5;
    } else if (starts_with_word(text, pos, "beta")) {
        version.stability = Stability::Beta;
        pos += 4;
    } else if (starts_with_word(text, pos, "rc")) {
        version.stability = Stability::ReleaseCandidate;
        pos += 2;
    } else {
        throw ValidationError(INVALID);
    }
    // A label without a number keeps label_number "0".
    if (pos == text.size()) {
        return version;
    }
    // Only one separator may precede the number: "5.1 beta 2" parses, "5.1 beta  2" fails in
    // read_digits.
    if (is_separator(text[pos])) {
        ++pos;
    }
    version.label_number = read_digits(text, pos);
    // Anything left after the label number, such as "5.1rc1x", is refused.
    if (pos != text.size()) {
        throw ValidationError(INVALID);
    }
    return version;
}

Version parse_version_value(const nlohmann::json& value) {
    if (!value.is_string()) {
        throw ValidationError(NOT_TEXT);
    }
    return parse_version(value.get_ref<const std::string&>());
}

int compare_versions(std::string_view left, std::string_view right) {
    const auto order = parse_version(left) <=> parse_version(right);
    // Collapses the ordering to -1, 0 or 1; either text failing to parse throws.
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

bool same_release(std::string_view left, std::string_view right) {
    try {
        // An empty text fails in read_digits and so gives false, like any text that does not
        // parse.
        return parse_version(left) == parse_version(right);
    } catch (const ValidationError&) {
        return false;
    }
}

bool update_available(std::string_view current_version, const nlohmann::json& manifest) {
    const auto latest = manifest.find("latest_version");
    // A missing "latest_version" throws the same message as a non-text one; a bad current version
    // throws "Version format is invalid."
    if (latest == manifest.end()) {
        throw ValidationError(NOT_TEXT);
    }
    return parse_version_value(*latest) > parse_version(current_version);
}

}  // namespace qv::updates
