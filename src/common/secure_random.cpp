/*
 * secure_random_bytes fills a string with OpenSSL's RAND_bytes and turns a failure into OsError.
 * to_hex writes two digits per byte, high nibble first, taken from the table each public variant
 * passes in.
 */
#include "common/secure_random.h"

#include <openssl/rand.h>

#include "common/errors.h"

namespace qv {

std::string secure_random_bytes(std::size_t count) {
    std::string bytes(count, '\0');
    // A count of zero returns an empty string without calling the generator.
    if (count > 0 &&
        RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count)) != 1) {
        throw OsError("The secure random source is unavailable.");
    }
    return bytes;
}

namespace {
std::string to_hex(const std::string& bytes, const char* digits) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        // Byte 0xA7 gives "A7" upper-case or "a7" lower-case.
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 0x0f]);
    }
    return out;
}
}  // namespace

std::string to_hex_upper(const std::string& bytes) { return to_hex(bytes, "0123456789ABCDEF"); }
std::string to_hex_lower(const std::string& bytes) { return to_hex(bytes, "0123456789abcdef"); }

}  // namespace qv
