// The readers of `netsh advfirewall` output: the active profile, the rule listing and the rule
// check. Any text, no crash; the profile is one of four words; a correct rule is a present one.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "mobile/network/firewall_rule.h"

namespace net = qv::mobile_network;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string profile = net::firewall_profile_from_output(text);
    qv::fuzz::require(profile == "Domain" || profile == "Private" || profile == "Public" || profile == "Unknown",
                      "an unknown profile word");
    (void)net::parse_firewall_rules(text);
    const auto status =
        net::firewall_rule_status_from_output(text, "C:\\Program Files\\Pellamon\\pellamon.exe");
    qv::fuzz::require(!status.correct || status.present, "a correct rule that is not present");
    return 0;
}
