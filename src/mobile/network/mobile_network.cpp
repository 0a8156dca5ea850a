/*
 * Decides which network adapters the phone receiver may use and picks one.
 * `adapter_rejection_reason` runs ordered checks on one adapter and returns the first reason that
 * applies, or an empty string. `with_eligibility` stores that reason and sets `eligible` exactly
 * when it is empty. Both listing functions go through `with_eligibility`, so records reaching
 * `select_mobile_adapter` carry these fields.
 */
#include "mobile/network/mobile_network.h"

#include "mobile/network/ipconfig_parser.h"
#include "mobile/network/ipv4_address.h"
#include "mobile/network/network_text.h"

namespace qv::mobile_network {

std::string adapter_rejection_reason(const Adapter& adapter) {
    // Only the first failing check is reported. A disconnected adapter that also has no address
    // reports only that it is disconnected.
    if (!adapter.connected) {
        return std::string(REASON_DISCONNECTED);
    }
    const std::optional<Ipv4> address = parse_ipv4(adapter.ip);
    if (!address) {
        // An empty `ip` is not IPv6 text, so it reports a missing IPv4 address.
        return std::string(is_ipv6_text(adapter.ip) ? REASON_NOT_IPV4 : REASON_MISSING_IPV4);
    }
    if (is_loopback(*address)) {
        return std::string(REASON_LOOPBACK);
    }
    if (is_link_local(*address)) {
        return std::string(REASON_LINK_LOCAL);
    }
    if (!is_private_lan_address(*address)) {
        return std::string(REASON_NOT_PRIVATE);
    }
    // The name and description are joined and lower-cased, and each marker is looked for as a
    // substring of either.
    const std::string label = ascii_lower(adapter.name + " " + adapter.description);
    for (const std::string_view marker : VIRTUAL_MARKERS) {
        if (label.find(marker) != std::string::npos) {
            return std::string(REASON_VIRTUAL);
        }
    }
    if (adapter.gateway.empty()) {
        return std::string(REASON_NO_GATEWAY);
    }
    return {};
}

std::vector<Adapter> with_eligibility(std::vector<Adapter> adapters) {
    for (Adapter& adapter : adapters) {
        adapter.rejection_reason = adapter_rejection_reason(adapter);
        adapter.eligible = adapter.rejection_reason.empty();
    }
    return adapters;
}

std::vector<Adapter> list_mobile_adapters(std::string_view ipconfig_text) {
    return with_eligibility(parse_ipconfig(ipconfig_text));
}

std::vector<Adapter> list_mobile_adapters(AdapterSource& source) {
    return with_eligibility(source.read_adapters());
}

std::optional<Adapter> select_mobile_adapter(const std::vector<Adapter>& adapters,
                                             std::string_view preferred_ip) {
    std::vector<const Adapter*> eligible;
    for (const Adapter& adapter : adapters) {
        if (adapter.eligible) {
            eligible.push_back(&adapter);
        }
    }
    // The preferred address is looked for only among eligible adapters. If it matches none, or is
    // empty, one eligible adapter is still chosen, but two or more give no result.
    if (!preferred_ip.empty()) {
        for (const Adapter* adapter : eligible) {
            if (adapter->ip == preferred_ip) {
                return *adapter;
            }
        }
    }
    if (eligible.size() == 1) {
        return *eligible.front();
    }
    return std::nullopt;
}

}  // namespace qv::mobile_network
