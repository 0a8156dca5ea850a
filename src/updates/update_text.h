#pragma once
// Small strict text rules shared by the update code: trimming, character counts, fingerprints,
// artifact identities, zoned time stamps and JSON bodies read with a nesting bound.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "common/iso8601.h"

namespace qv::update_text {

// `text` (UTF-8) without leading and trailing Unicode white space.
std::string_view trim(std::string_view text) noexcept;

// Unicode characters in UTF-8 text (continuation bytes are not counted).
std::size_t character_count(std::string_view text) noexcept;

// ASCII letters in lower case; other bytes unchanged.
std::string ascii_lower(std::string_view text);

// Exactly 64 hexadecimal digits, either case.
bool is_sha256_hex(std::string_view text) noexcept;

// 8 to 240 characters from A-Z a-z 0-9 . _ / - without "..".
bool is_artifact_id(std::string_view text) noexcept;

// Every byte printable ASCII without the space (0x21 to 0x7E): safe in a header value.
bool is_visible_ascii(std::string_view text) noexcept;

// An ISO-8601 date-time once every "Z" is read as "+00:00"; nullopt when it does not parse.
std::optional<iso8601::DateTime> parse_zoned_time(std::string_view text);

// Deepest nesting of arrays and objects a service body may have.
inline constexpr int MAX_JSON_DEPTH = 32;

// Parses UTF-8 JSON after checking that arrays and objects nest at most MAX_JSON_DEPTH deep, so
// nothing recurses deeply on outside data. nullopt for malformed, non-UTF-8 or too deep text.
std::optional<nlohmann::json> parse_bounded_json(std::string_view text);

}  // namespace qv::update_text
