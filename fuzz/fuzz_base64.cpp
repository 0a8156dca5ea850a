// Strict Base64. Properties: a text it decodes is exactly what encode() writes for those bytes
// (one text per secret), and any bytes encode and decode back unchanged.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/base64.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto decoded = qv::base64::decode_strict(text)) {
        qv::fuzz::require(qv::base64::encode(*decoded) == text, "decoded a text encode() would not write");
    }
    const std::string encoded = qv::base64::encode(text);
    const auto back = qv::base64::decode_strict(encoded);
    qv::fuzz::require(back && *back == text, "encoded bytes do not decode back");
    const std::string url = qv::base64::encode_url_unpadded(text);
    qv::fuzz::require(url.find_first_of("+/=") == std::string::npos, "URL-safe text with a plain character");
    return 0;
}
