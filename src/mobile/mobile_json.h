#pragma once
// Phone request bodies as received. Signatures are made over a canonical text of the body that
// must match the phone's byte for byte, so numbers keep the form they were read in: an integer
// keeps its exact decimal digits (of any size), a floating-point number is kept as the double it
// denotes and written back in its shortest form. nlohmann::json alone would turn large integers
// into doubles; its SAX interface gives the raw text instead.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace qv::mobile_security {

// Deeper bodies are refused; the request boundary refuses them earlier.
inline constexpr std::size_t MAX_BODY_NESTING = 64;
// No phone object has more keys than a sync item may carry (15); an object with more distinct
// keys is refused while it is read.
inline constexpr std::size_t MAX_OBJECT_MEMBERS = 15;

struct JsonValue {
    enum class Kind { Null, Boolean, Integer, Float, String, Array, Object };
    // Defined out of line, where the type is complete: clang instantiates the members' special
    // functions early and cannot do so inside this definition, which holds itself in a pair.
    JsonValue();
    ~JsonValue();
    JsonValue(const JsonValue&);
    JsonValue(JsonValue&&) noexcept;
    JsonValue& operator=(const JsonValue&);
    JsonValue& operator=(JsonValue&&) noexcept;

    Kind kind = Kind::Null;
    bool boolean = false;
    // Integer: its decimal digits with "-" for negatives ("0" for -0). String: the UTF-8 text.
    std::string text;
    double number = 0.0;  // Float
    std::vector<JsonValue> items;
    // Object members in received order; a repeated key keeps its last value at its first place.
    std::vector<std::pair<std::string, JsonValue>> members;

    bool is_object() const { return kind == Kind::Object; }
    bool is_string() const { return kind == Kind::String; }
    bool is_array() const { return kind == Kind::Array; }
    // The member of that key, or null when absent or not an object.
    const JsonValue* find(std::string_view key) const;

    static JsonValue string_value(std::string text);
    static JsonValue object_value(std::vector<std::pair<std::string, JsonValue>> members);
};

// Strict JSON (RFC 8259, UTF-8) into a JsonValue; throws PayloadError for anything else, for
// trailing content, a raw NUL byte anywhere, an object of more than MAX_OBJECT_MEMBERS distinct
// keys and nesting deeper than MAX_BODY_NESTING. Linear in the length of the text.
JsonValue parse_json(std::string_view text);

// The same value as nlohmann::json for field checks. Integers beyond 64 bits become doubles
// there; only the canonical text needs them exact.
nlohmann::json to_nlohmann(const JsonValue& value);

// Compact canonical text: members sorted by key in code-point order, no white space, the
// escapes below, integers in plain decimal, floats in their shortest round-trip form
// (positional for 1e-4 <= |x| < 1e16 with at least one fractional digit, else d.ddde+XX).
std::string canonical_json(const JsonValue& value);

// A float as the canonical text writes it ("100.0", "1e+16", "-0.0", "NaN", "Infinity").
std::string canonical_float(double value);

}  // namespace qv::mobile_security
