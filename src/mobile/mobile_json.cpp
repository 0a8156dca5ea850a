/*
 * Parses request bodies into JsonValue trees and writes them back in one canonical text form.
 * parse_json drives nlohmann's SAX parser into Builder, which enforces the nesting and member
 * limits, keeps integers as their digits and lets a repeated key's last value win. canonical_json
 * writes a tree with object keys sorted by bytes, integers as kept and floats through
 * canonical_float, so equal trees give equal text. to_nlohmann converts a tree for code that works
 * with nlohmann::json.
 */
#include "mobile/mobile_json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <system_error>
#include <unordered_map>

#include "common/errors.h"
#include "common/json_string.h"

namespace qv::mobile_security {

namespace {

// One message covers every parse, limit and depth failure, so the reply does not say which rule
// failed.
constexpr const char* UNREADABLE = "The request body is not valid JSON.";

// Builds JsonValue trees from nlohmann's SAX events with an explicit stack (no recursion on
// the input's depth).
class Builder final : public nlohmann::json::json_sax_t {
public:
    bool null() override { return put(JsonValue{}); }
    bool boolean(bool value) override {
        JsonValue v;
        v.kind = JsonValue::Kind::Boolean;
        v.boolean = value;
        return put(std::move(v));
    }
    // Integers keep their decimal text, so canonical output repeats them digit for digit.
    bool number_integer(number_integer_t value) override { return integer(std::to_string(value)); }
    bool number_unsigned(number_unsigned_t value) override { return integer(std::to_string(value)); }
    bool number_float(number_float_t value, const string_t& raw) override {
        // An integer too large for 64 bits arrives here with its digits intact.
        if (raw.find_first_of(".eE") == std::string::npos) {
            std::string digits = raw;
            // A negative zero written without fraction or exponent, such as "-0", is stored as
            // "0".
            if (digits.size() > 1 && digits.front() == '-' &&
                digits.find_first_not_of('0', 1) == std::string::npos) {
                digits = "0";
            }
            return integer(std::move(digits));
        }
        JsonValue v;
        v.kind = JsonValue::Kind::Float;
        v.number = value;
        return put(std::move(v));
    }
    bool string(string_t& value) override { return put(JsonValue::string_value(std::move(value))); }
    // Binary values cannot come from JSON text; returning false ends the parse.
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override { return open(JsonValue::Kind::Object); }
    bool key(string_t& value) override {
        // The key is held until its value arrives. open copies it into the new frame because keys
        // inside that container overwrite it.
        pending_key_ = std::move(value);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(JsonValue::Kind::Array); }
    bool end_array() override { return close(); }
    // Returning false stops parsing; sax_parse then returns false and parse_json throws.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

    // A root alone is not enough, because an unclosed container leaves frames on the stack.
    bool done() const { return has_root_ && stack_.empty(); }
    JsonValue take() { return std::move(root_); }

private:
    struct Frame {
        JsonValue value;
        std::string key;  // the key this container goes under in its parent object
        // An object's keys and their places in `members`, so a repeated key is found at once.
        std::unordered_map<std::string, std::size_t> places;
    };

    bool integer(std::string digits) {
        JsonValue v;
        v.kind = JsonValue::Kind::Integer;
        v.text = std::move(digits);
        return put(std::move(v));
    }

    // A value with no open container becomes the root. Otherwise it goes into the innermost open
    // container under the pending key, which arrays ignore.
    bool put(JsonValue value) {
        if (stack_.empty()) {
            root_ = std::move(value);
            has_root_ = true;
            return true;
        }
        return insert(stack_.back(), pending_key_, std::move(value));
    }

    static bool insert(Frame& frame, const std::string& key, JsonValue value) {
        JsonValue& parent = frame.value;
        if (parent.kind == JsonValue::Kind::Array) {
            parent.items.push_back(std::move(value));
            return true;
        }
        // A repeated key replaces the earlier value at its first position and does not count again
        // toward MAX_OBJECT_MEMBERS. Example: {"a":1,"b":2,"a":3} keeps a=3 and b=2, in that
        // order.
        const auto [place, added] = frame.places.try_emplace(key, parent.members.size());
        if (!added) {
            parent.members[place->second].second = std::move(value);
            return true;
        }
        // Only new keys are limited; array items have no count limit here.
        if (parent.members.size() == MAX_OBJECT_MEMBERS) {
            return false;
        }
        parent.members.emplace_back(key, std::move(value));
        return true;
    }

    bool open(JsonValue::Kind kind) {
        // The check comes before the push, so at most MAX_BODY_NESTING containers are open at
        // once.
        if (stack_.size() >= MAX_BODY_NESTING) {
            return false;
        }
        Frame frame;
        frame.value.kind = kind;
        frame.key = pending_key_;
        stack_.push_back(std::move(frame));
        return true;
    }

    bool close() {
        Frame frame = std::move(stack_.back());
        stack_.pop_back();
        // Restores the key this container was opened under, so put places it correctly in its
        // parent.
        pending_key_ = frame.key;
        return put(std::move(frame.value));
    }

    std::vector<Frame> stack_;
    std::string pending_key_;
    JsonValue root_;
    bool has_root_ = false;
};

void write_value(std::string& out, const JsonValue& value, std::size_t depth) {
    // Depth counts the containers above a value, which bounds the recursion even for trees not
    // built by the parser.
    if (depth > MAX_BODY_NESTING) {
        throw PayloadError(UNREADABLE);
    }
    switch (value.kind) {
        case JsonValue::Kind::Null:
            out += "null";
            break;
        case JsonValue::Kind::Boolean:
            out += value.boolean ? "true" : "false";
            break;
        case JsonValue::Kind::Integer:
            out += value.text;
            break;
        case JsonValue::Kind::Float:
            out += canonical_float(value.number);
            break;
        case JsonValue::Kind::String:
            json_string::append_quoted(out, value.text, json_string::Escapes::ControlsOnly);
            break;
        case JsonValue::Kind::Array: {
            out += '[';
            bool first = true;
            for (const auto& item : value.items) {
                if (!first) {
                    out += ',';
                }
                first = false;
                write_value(out, item, depth + 1);
            }
            out += ']';
            break;
        }
        case JsonValue::Kind::Object: {
            // UTF-8 byte order is code-point order.
            std::vector<const std::pair<std::string, JsonValue>*> sorted;
            sorted.reserve(value.members.size());
            for (const auto& member : value.members) {
                sorted.push_back(&member);
            }
            // Sorting pointers leaves the tree's own member order untouched.
            std::sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) {
                return std::string_view(a->first) < std::string_view(b->first);
            });
            out += '{';
            bool first = true;
            for (const auto* member : sorted) {
                if (!first) {
                    out += ',';
                }
                first = false;
                json_string::append_quoted(out, member->first, json_string::Escapes::ControlsOnly);
                out += ':';
                write_value(out, member->second, depth + 1);
            }
            out += '}';
            break;
        }
    }
}

}  // namespace

// A linear scan in member order that returns the first match; anything but an object has no
// members.
const JsonValue* JsonValue::find(std::string_view key) const {
    if (kind != Kind::Object) {
        return nullptr;
    }
    for (const auto& [name, value] : members) {
        if (name == key) {
            return &value;
        }
    }
    return nullptr;
}

JsonValue JsonValue::string_value(std::string text) {
    JsonValue v;
    v.kind = Kind::String;
    v.text = std::move(text);
    return v;
}

JsonValue JsonValue::object_value(std::vector<std::pair<std::string, JsonValue>> members) {
    JsonValue v;
    v.kind = Kind::Object;
    v.members = std::move(members);
    return v;
}

JsonValue parse_json(std::string_view text) {
    // The JSON reader would take a raw NUL for the end of the input and ignore what follows;
    // no valid body holds one (inside a string it must be escaped).
    if (text.find('\0') != std::string_view::npos) {
        throw PayloadError(UNREADABLE);
    }
    Builder builder;
    bool ok = false;
    try {
        // With strict set to true, content after the value makes the parse fail.
        ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder,
                                       nlohmann::json::input_format_t::json, true);
    } catch (const nlohmann::json::exception&) {
        ok = false;
    }
    if (!ok || !builder.done()) {
        throw PayloadError(UNREADABLE);
    }
    return builder.take();
}

nlohmann::json to_nlohmann(const JsonValue& value) {
    switch (value.kind) {
        case JsonValue::Kind::Null:
            return nullptr;
        case JsonValue::Kind::Boolean:
            return value.boolean;
        case JsonValue::Kind::Integer: {
            std::int64_t signed_value = 0;
            const char* end = value.text.data() + value.text.size();
            // Integer text is tried as int64, then as uint64; only text beyond both becomes the
            // nearest double through strtod. Example: "18446744073709551616" fits neither type and
            // becomes a double.
            if (auto [ptr, ec] = std::from_chars(value.text.data(), end, signed_value);
                ec == std::errc() && ptr == end) {
                return signed_value;
            }
            std::uint64_t unsigned_value = 0;
            if (auto [ptr, ec] = std::from_chars(value.text.data(), end, unsigned_value);
                ec == std::errc() && ptr == end) {
                return unsigned_value;
            }
            return std::strtod(value.text.c_str(), nullptr);
        }
        case JsonValue::Kind::Float:
            return value.number;
        case JsonValue::Kind::String:
            return value.text;
        case JsonValue::Kind::Array: {
            nlohmann::json out = nlohmann::json::array();
            for (const auto& item : value.items) {
                out.push_back(to_nlohmann(item));
            }
            return out;
        }
        case JsonValue::Kind::Object: {
            nlohmann::json out = nlohmann::json::object();
            for (const auto& [name, member] : value.members) {
                // Builder keeps keys unique, so assignment here drops no members of a parsed tree.
                out[name] = to_nlohmann(member);
            }
            return out;
        }
    }
    return nullptr;
}

std::string canonical_json(const JsonValue& value) {
    std::string out;
    write_value(out, value, 0);
    return out;
}

std::string canonical_float(double value) {
    // Non-finite values and zeros get fixed spellings, so the digit handling below only sees
    // finite non-zero values.
    if (std::isnan(value)) {
        return "NaN";
    }
    if (std::isinf(value)) {
        return value > 0 ? "Infinity" : "-Infinity";
    }
    if (value == 0.0) {
        return std::signbit(value) ? "-0.0" : "0.0";
    }
    // Shortest round-trip digits in scientific form: [-]d[.ddd]e(+|-)XX.
    char buffer[64];
    // to_chars gives the shortest digits that read back to the same double.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string_view sci(buffer, static_cast<std::size_t>(result.ptr - buffer));
    const std::size_t e_pos = sci.find('e');
    std::string_view mantissa = sci.substr(0, e_pos);
    const bool negative = !mantissa.empty() && mantissa.front() == '-';
    if (negative) {
        mantissa.remove_prefix(1);
    }
    int exponent = 0;
    std::string_view exponent_text = sci.substr(e_pos + 1);
    // from_chars does not accept a leading '+', so it is stripped first.
    if (!exponent_text.empty() && exponent_text.front() == '+') {
        exponent_text.remove_prefix(1);
    }
    std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);
    std::string digits;
    for (const char c : mantissa) {
        if (c != '.') {
            digits += c;
        }
    }

    std::string out = negative ? "-" : "";
    // Exponents from -4 to 15 print positionally; all others stay scientific. Examples: 1.5 gives
    // digits "15" with point 1 and prints "1.5". 100.0 arrives as "1e+02" with point 3 and prints
    // "100.0". 0.00012 arrives as "1.2e-04" with point -3 and prints "0.00012".
    if (exponent >= -4 && exponent < 16) {
        const int point = exponent + 1;  // digits before the decimal point
        if (point <= 0) {
            out += "0.";
            out.append(static_cast<std::size_t>(-point), '0');
            out += digits;
        } else if (static_cast<std::size_t>(point) >= digits.size()) {
            out += digits;
            out.append(static_cast<std::size_t>(point) - digits.size(), '0');
            out += ".0";
        } else {
            out += digits.substr(0, static_cast<std::size_t>(point));
            out += '.';
            out += digits.substr(static_cast<std::size_t>(point));
        }
        return out;
    }
    // Example: 1e16 prints "1e+16" and 1.25e-5 prints "1.25e-05". The exponent always has at least
    // two digits.
    out += digits.substr(0, 1);
    if (digits.size() > 1) {
        out += '.';
        out += digits.substr(1);
    }
    out += exponent < 0 ? "e-" : "e+";
    const int magnitude = exponent < 0 ? -exponent : exponent;
    if (magnitude < 10) {
        out += '0';
    }
    out += std::to_string(magnitude);
    return out;
}

}  // namespace qv::mobile_security
