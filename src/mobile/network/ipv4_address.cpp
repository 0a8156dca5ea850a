/*
 * Parses strict dotted-quad IPv4 text and sorts addresses into classes by matching them against
 * CIDR blocks, each held as a network address and a prefix length. `is_private` matches the
 * private blocks after ruling out the listed globally reachable exceptions.
 * `is_private_lan_address` combines it with the unusable blocks. IPv6 text is only recognised,
 * through the platform's `inet_pton`.
 */
#include "mobile/network/ipv4_address.h"

#ifdef _WIN32
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#endif

namespace qv::mobile_network {

namespace {

struct Block {
    Ipv4 network;
    int prefix;
};

bool in_block(const Ipv4& address, const Block& block) {
    const auto as_number = [](const Ipv4& a) {
        return (std::uint32_t{a[0]} << 24) | (std::uint32_t{a[1]} << 16) | (std::uint32_t{a[2]} << 8) | a[3];
    };
    const std::uint32_t mask = block.prefix == 0 ? 0 : ~std::uint32_t{0} << (32 - block.prefix);
    return (as_number(address) & mask) == (as_number(block.network) & mask);
}

constexpr Block PRIVATE_BLOCKS[] = {
    {{0, 0, 0, 0}, 8},      {{10, 0, 0, 0}, 8},         {{127, 0, 0, 0}, 8},     {{169, 254, 0, 0}, 16},
    {{172, 16, 0, 0}, 12},  {{192, 0, 0, 0}, 24},       {{192, 0, 0, 170}, 31},  {{192, 0, 2, 0}, 24},
    {{192, 168, 0, 0}, 16}, {{198, 18, 0, 0}, 15},      {{198, 51, 100, 0}, 24}, {{203, 0, 113, 0}, 24},
    {{240, 0, 0, 0}, 4},    {{255, 255, 255, 255}, 32},
};

// Globally reachable exceptions inside 192.0.0.0/24.
constexpr Block GLOBAL_EXCEPTIONS[] = {{{192, 0, 0, 9}, 32}, {{192, 0, 0, 10}, 32}};

constexpr Block UNUSABLE_BLOCKS[] = {{{0, 0, 0, 0}, 8}, {{240, 0, 0, 0}, 4}, {{255, 255, 255, 255}, 32}};

}  // namespace

std::optional<Ipv4> parse_ipv4(std::string_view text) {
    Ipv4 result{};
    std::size_t pos = 0;
    // "1.2.3.4.5" fails the final length check and "1.2.3" fails for a missing dot. The text
    // "1234" stops after three digits and then fails where a dot is required.
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (pos >= text.size() || text[pos] != '.') {
                return std::nullopt;
            }
            ++pos;
        }
        const std::size_t start = pos;
        unsigned value = 0;
        // At most three digits are read, so the value stays at 999 or below and cannot overflow
        // before the check against 255.
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && pos - start < 3) {
            value = value * 10 + static_cast<unsigned>(text[pos] - '0');
            ++pos;
        }
        const std::size_t digits = pos - start;
        // A part longer than one digit that starts with '0', such as "01", is refused, as are
        // empty parts and values above 255.
        if (digits == 0 || value > 255 || (digits > 1 && text[start] == '0')) {
            return std::nullopt;
        }
        result[static_cast<std::size_t>(part)] = static_cast<std::uint8_t>(value);
    }
    if (pos != text.size()) {
        return std::nullopt;
    }
    return result;
}

bool is_ipv6_text(std::string_view text) {
    if (text.empty() || text.size() > 45) {
        return false;
    }
    // `inet_pton` needs NUL-terminated text, which a `string_view` does not promise, hence the
    // copy. The 45-character cap keeps overlong input away from it.
    const std::string copy(text);
    unsigned char buffer[16];
    return ::inet_pton(AF_INET6, copy.c_str(), buffer) == 1;
}

bool is_loopback(const Ipv4& address) {
    return address[0] == 127;
}

bool is_link_local(const Ipv4& address) {
    return address[0] == 169 && address[1] == 254;
}

bool is_private(const Ipv4& address) {
    for (const Block& exception : GLOBAL_EXCEPTIONS) {
        if (in_block(address, exception)) {
            return false;
        }
    }
    for (const Block& block : PRIVATE_BLOCKS) {
        if (in_block(address, block)) {
            return true;
        }
    }
    return false;
}

bool is_unusable_for_binding(const Ipv4& address) {
    for (const Block& block : UNUSABLE_BLOCKS) {
        if (in_block(address, block)) {
            return true;
        }
    }
    return false;
}

bool is_private_lan_address(const Ipv4& address) {
    return is_private(address) && !is_unusable_for_binding(address);
}

}  // namespace qv::mobile_network
