#pragma once
// The Windows Firewall side of the phone receiver: the active profile, whether the application's
// inbound rule exists and is exactly right, and its replacement by an elevated repair. Everything
// goes through the command runner and reads the English output of `netsh`; where the commands do
// not exist (this system) the profile is "Unknown", the rule neither present nor correct, and the
// repair refuses before running anything because the program is not "pellamon.exe".
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/constants.h"

namespace qv::platform {
class CommandRunner;
}

namespace qv::mobile_network {

inline constexpr std::chrono::seconds NETSH_TIMEOUT{10};
inline constexpr std::chrono::seconds FIREWALL_REPAIR_TIMEOUT{180};
inline constexpr std::string_view PACKAGED_EXECUTABLE_NAME = "pellamon.exe";

struct FirewallRuleStatus {
    bool present = false;
    bool correct = false;
    bool operator==(const FirewallRuleStatus&) const = default;
};

// "Domain", "Private", "Public" or "Unknown" (also when netsh cannot run or times out).
std::string current_firewall_profile(platform::CommandRunner& runner);
std::string firewall_profile_from_output(std::string_view netsh_output);

// One rule of `netsh advfirewall firewall show rule ... verbose`: lower-cased labels ("rule name",
// "profiles", ...) to trimmed values.
using FirewallRuleFields = std::map<std::string, std::string>;
std::vector<FirewallRuleFields> parse_firewall_rules(std::string_view netsh_output);

// Present: a rule of that name is listed. Correct: at least one such rule, and every rule of that
// name is enabled, inbound, for the private profile only, allowing TCP on exactly `port` for
// exactly this program (a rule that also opens another profile or port is not correct). Both
// false when netsh cannot run or times out.
FirewallRuleStatus firewall_rule_status(platform::CommandRunner& runner,
                                        const std::filesystem::path& executable, int port = MOBILE_SYNC_PORT);
FirewallRuleStatus firewall_rule_status_from_output(std::string_view netsh_output,
                                                    const std::filesystem::path& executable,
                                                    int port = MOBILE_SYNC_PORT);

// The PowerShell script of the repair: two deletes and one add, each run through an elevated
// command interpreter, one after the other. Single quotes in the path (C:\Users\O'Brien) are
// doubled for PowerShell. Throws ValidationError for anything that cannot be placed in it safely:
// a program other than "pellamon.exe", a path with double quotes, percent signs or shell
// characters, an address that is not a private LAN address, a port outside 1-65535.
std::string firewall_repair_script(const std::filesystem::path& executable, const std::string& local_ip,
                                   int port = MOBILE_SYNC_PORT);

// Runs the repair (Windows asks for approval of each elevated command) and reports success from
// the rule read back afterwards: correct, and scoped to `local_ip`. Throws ValidationError as
// above, OsError when PowerShell cannot start or runs longer than 180 s.
bool repair_firewall_rule(platform::CommandRunner& runner, const std::filesystem::path& executable,
                          const std::string& local_ip, int port = MOBILE_SYNC_PORT);

}  // namespace qv::mobile_network
