#pragma once
// Which network adapter the phone receiver may listen on: every adapter gets a rejection reason
// or is eligible, and the selection takes the user's preferred address or the only eligible
// adapter, never a guess between several.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mobile/network/adapter.h"

namespace qv::mobile_network {

inline constexpr std::string_view FIREWALL_RULE_NAME = "Pellamon Desk Mobile Sync";
// A rule of earlier releases; only ever deleted.
inline constexpr std::string_view OBSOLETE_FIREWALL_RULE_NAME = "Pellamon Desk Setup";

inline constexpr std::array<std::string_view, 13> VIRTUAL_MARKERS = {
    "virtual", "vpn",    "nord", "tap",      "tunnel",    "wsl",          "hyper-v",
    "docker",  "vmware", "vbox", "loopback", "bluetooth", "wi-fi direct",
};

// Rejection reasons, in the order the rules test them.
inline constexpr std::string_view REASON_DISCONNECTED = "disconnected";
inline constexpr std::string_view REASON_MISSING_IPV4 = "missing IPv4 address";
inline constexpr std::string_view REASON_NOT_IPV4 = "not IPv4";
inline constexpr std::string_view REASON_LOOPBACK = "loopback";
inline constexpr std::string_view REASON_LINK_LOCAL = "APIPA/link-local";
inline constexpr std::string_view REASON_NOT_PRIVATE = "not a private LAN address";
inline constexpr std::string_view REASON_VIRTUAL = "virtual or VPN adapter";
inline constexpr std::string_view REASON_NO_GATEWAY = "no default gateway";

// The first rule the adapter fails, or empty when it is eligible.
std::string adapter_rejection_reason(const Adapter& adapter);

// The adapters with their rejection reasons and eligibility filled in.
std::vector<Adapter> with_eligibility(std::vector<Adapter> adapters);
// Parses recorded `ipconfig /all` text.
std::vector<Adapter> list_mobile_adapters(std::string_view ipconfig_text);
// Reads the adapters from the source (the system's by default); its OsError propagates.
std::vector<Adapter> list_mobile_adapters(AdapterSource& source);

// Among the eligible adapters, in order: the one at the preferred address when given and
// present, else the only eligible adapter, else none.
std::optional<Adapter> select_mobile_adapter(const std::vector<Adapter>& adapters,
                                             std::string_view preferred_ip = {});

}  // namespace qv::mobile_network
