#pragma once
// Base64 as peers must agree on it (RFC 4648). Decoding is strict: lenient decoders accept
// stray characters, missing or misplaced padding and non-zero trailing bits, which would let
// two different texts stand for one secret.
#include <optional>
#include <string>
#include <string_view>

namespace qv::base64 {

// Standard alphabet with "=" padding, no line breaks.
std::string encode(std::string_view bytes);
// URL-safe alphabet ("-", "_") without padding.
std::string encode_url_unpadded(std::string_view bytes);

// Standard alphabet with padding exactly as `encode` writes it: a length that is a multiple of
// four, "=" only as the last one or two characters, unused bits zero. Anything else: nullopt.
std::optional<std::string> decode_strict(std::string_view text);

}  // namespace qv::base64
