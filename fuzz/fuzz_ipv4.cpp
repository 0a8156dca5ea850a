// Strict IPv4 addresses, differentially against the C library's inet_pton, which takes exactly
// the dotted quad of decimal numbers 0-255 without leading zeros; an accepted address written
// back is the same text. The IPv6 test runs on the same text for crashes.
#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "mobile/network/ipv4_address.h"

namespace net = qv::mobile_network;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto address = net::parse_ipv4(text);
    (void)net::is_ipv6_text(text);
    if (address) {
        const std::string written = std::to_string((*address)[0]) + "." + std::to_string((*address)[1]) + "." +
                                    std::to_string((*address)[2]) + "." + std::to_string((*address)[3]);
        qv::fuzz::require(written == text, "an accepted address is not written back as received");
        (void)net::is_private_lan_address(*address);
    }
    if (text.find('\0') == std::string_view::npos) {
        const std::string copy(text);
        unsigned char buffer[4];
        const bool libc = ::inet_pton(AF_INET, copy.c_str(), buffer) == 1;
        qv::fuzz::require(libc == address.has_value(), "parse_ipv4 and inet_pton disagree");
        if (libc) {
            qv::fuzz::require(std::memcmp(buffer, address->data(), 4) == 0, "parse_ipv4 and inet_pton read other octets");
        }
    }
    return 0;
}
