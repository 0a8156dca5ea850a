#pragma once
// Strict IPv4 addresses and the address classes the adapter rules and the local receiver test
// use. Only the dotted-quad form of four decimal numbers 0-255 without leading zeros is an
// address: octal, hexadecimal, short ("10.1") and padded forms are refused, so the address we
// check is the one the listener binds and the phone dials.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv::mobile_network {

using Ipv4 = std::array<std::uint8_t, 4>;

std::optional<Ipv4> parse_ipv4(std::string_view text);

// A textual IPv6 address (no zone suffix), as the adapter rules tell "not IPv4" from no address.
bool is_ipv6_text(std::string_view text);

bool is_loopback(const Ipv4& address);    // 127.0.0.0/8
bool is_link_local(const Ipv4& address);  // 169.254.0.0/16

// The blocks that the IANA special-purpose registry marks as not globally reachable (10/8,
// 172.16/12, 192.168/16, the documentation and benchmarking nets, ...). 100.64.0.0/10 is not
// among them.
bool is_private(const Ipv4& address);

// 0.0.0.0/8, 240.0.0.0/4 and 255.255.255.255: "not globally reachable" in the registry, yet a
// listener bound to them would serve every interface or none, so they are never a LAN address.
bool is_unusable_for_binding(const Ipv4& address);

// Private and usable for a listener: the addresses the phone receiver may bind or be tested on.
bool is_private_lan_address(const Ipv4& address);

}  // namespace qv::mobile_network
