#pragma once
// Cryptographically secure random bytes (OpenSSL's generator).
#include <cstddef>
#include <string>

namespace qv {

// `count` random bytes; throws OsError when the generator fails.
std::string secure_random_bytes(std::size_t count);

// Upper-case hexadecimal of the bytes.
std::string to_hex_upper(const std::string& bytes);
std::string to_hex_lower(const std::string& bytes);

}  // namespace qv
