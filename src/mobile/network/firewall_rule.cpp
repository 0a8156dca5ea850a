/*
 * Reads and repairs the application's inbound Windows Firewall rule through `netsh`. Verbose rule
 * output is split into maps from label to value. The maps named after the rule are checked field
 * by field against the resolved program path and the port. The repair builds a PowerShell script
 * of elevated `cmd` commands, runs it, and judges success only by reading the rule back with the
 * same check. The check and the add command both take the program path from `resolved_executable`,
 * so the two texts can match.
 */
#include "mobile/network/firewall_rule.h"

#include <QString>

#include "common/errors.h"
#include "common/path_text.h"
#include "mobile/network/ipv4_address.h"
#include "mobile/network/mobile_network.h"
#include "mobile/network/network_text.h"
#include "platform/command_runner.h"

namespace qv::mobile_network {

namespace {

// `firewall_profile_from_output` checks every line against these headings, so the first heading
// found in the output decides the result.
constexpr std::string_view PROFILES[] = {"Domain", "Private", "Public"};

// Command output is lower-cased as Unicode text, so that program paths compare as Windows does.
std::string unicode_lower(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toLower().toStdString();
}

// The path is made absolute, then canonical as far as it exists. If canonicalisation fails, the
// absolute path is normalised lexically. If `absolute` fails, the path is used as given.
std::string resolved_executable(const std::filesystem::path& executable) {
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(executable, ec);
    if (ec) {
        absolute = executable;
    }
    std::filesystem::path resolved = std::filesystem::weakly_canonical(absolute, ec);
    return path_text::to_utf8(ec ? absolute.lexically_normal() : resolved);
}

std::optional<std::string> run_netsh(platform::CommandRunner& runner,
                                     const std::vector<std::string>& arguments) {
    // Only a failure to start or a timeout counts as no output. The exit code is not looked at, so
    // any error text netsh prints is still parsed.
    const platform::CommandResult result = runner.run("netsh", arguments, NETSH_TIMEOUT);
    if (!result.started || result.timed_out) {
        return std::nullopt;
    }
    return decode_utf8_lossy(result.output);
}

std::vector<FirewallRuleFields> rules_named(std::string_view netsh_output) {
    const std::string wanted = unicode_lower(FIREWALL_RULE_NAME);
    std::vector<FirewallRuleFields> named;
    for (FirewallRuleFields& rule : parse_firewall_rules(netsh_output)) {
        // `parse_firewall_rules` opens every map with a "rule name" entry, so this lookup finds
        // it. Names are compared after Unicode lower-casing.
        if (unicode_lower(rule["rule name"]) == wanted) {
            named.push_back(std::move(rule));
        }
    }
    return named;
}

bool rule_is_correct(const FirewallRuleFields& rule, const std::string& program, int port) {
    const auto field = [&rule](const char* label) {
        const auto found = rule.find(label);
        return found == rule.end() ? std::string() : unicode_lower(found->second);
    };
    // A missing field compares as an empty string and fails. The "profiles" value must be exactly
    // "private", so "Private,Public" fails. The port is compared as text, so port 80 needs "80"
    // and not "80-90".
    return field("enabled") == "yes" && field("direction") == "in" && field("profiles") == "private" &&
           field("action") == "allow" && field("protocol") == "tcp" &&
           field("localport") == std::to_string(port) && field("program") == unicode_lower(program);
}

// PowerShell's single quotes: the ASCII one and the typographic ones it takes as the same.
constexpr std::string_view POWERSHELL_SINGLE_QUOTES[] = {"'", "\u2018", "\u2019", "\u201A", "\u201B"};

// Characters that would end or alter the quoted program path inside the cmd.exe command line or
// the single-quoted PowerShell argument and cannot be escaped for both: double quotes (PowerShell
// also takes the typographic ones), cmd's variable and escape characters, its operators, and
// control characters. Single quotes (C:\Users\O'Brien) are doubled instead, see elevated().
bool safe_for_elevated_command(const std::string& text) {
    // Any byte of a multi-byte UTF-8 sequence is 0x80 or above, so this loop only refuses ASCII
    // control characters, DEL and the listed characters.
    static constexpr std::string_view REFUSED = "\"%!^&|<>`$;";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || REFUSED.find(c) != std::string_view::npos) {
            return false;
        }
    }
    // The typographic double quotes are matched as whole UTF-8 byte sequences, which the byte loop
    // above cannot see.
    for (const std::string_view quote : {"\u201C", "\u201D", "\u201E"}) {
        if (text.find(quote) != std::string::npos) {
            return false;
        }
    }
    return is_valid_utf8(text);
}

// Inside a single-quoted PowerShell string a single quote is written twice; cmd.exe and netsh
// take the apostrophe inside the double-quoted program path as an ordinary character.
std::string powershell_single_quoted_body(const std::string& text) {
    std::string out;
    // When a single-quote form starts at `i`, it is appended here and then again by the append
    // below. So "O'Brien" becomes "O''Brien". Multi-byte quotes are copied whole, so no UTF-8
    // sequence is split.
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = 1;
        for (const std::string_view quote : POWERSHELL_SINGLE_QUOTES) {
            if (text.compare(i, quote.size(), quote) == 0) {
                length = quote.size();
                out.append(quote);  // doubled below
                break;
            }
        }
        out.append(text, i, length);
        i += length;
    }
    return out;
}

std::string elevated(const std::string& command) {
    // With -Wait, each elevated `cmd` finishes before the next `Start-Process` in the script
    // starts.
    return "Start-Process -FilePath cmd.exe -Verb RunAs -Wait -WindowStyle Hidden -ArgumentList '/c " +
           powershell_single_quoted_body(command) + "'";
}

}  // namespace

std::string firewall_profile_from_output(std::string_view netsh_output) {
    for (const std::string_view line : split_lines(netsh_output)) {
        for (const std::string_view profile : PROFILES) {
            const std::string heading = std::string(profile) + " Profile Settings";
            if (line.substr(0, heading.size()) == heading) {
                return std::string(profile);
            }
        }
    }
    return "Unknown";
}

std::string current_firewall_profile(platform::CommandRunner& runner) {
    const auto output = run_netsh(runner, {"advfirewall", "show", "currentprofile"});
    return output ? firewall_profile_from_output(*output) : "Unknown";
}

std::vector<FirewallRuleFields> parse_firewall_rules(std::string_view netsh_output) {
    std::vector<FirewallRuleFields> rules;
    // Lines without a colon are skipped. Lines before the first "rule name" are dropped. A
    // repeated label inside one rule keeps its last value. Labels are lower-cased, but values keep
    // their case.
    for (const std::string_view line : split_lines(netsh_output)) {
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) {
            continue;
        }
        const std::string label = ascii_lower(trim_white_space(line.substr(0, colon)));
        const std::string value = trim_white_space(line.substr(colon + 1));
        if (label == "rule name") {
            rules.emplace_back();
        }
        if (!rules.empty()) {
            rules.back()[label] = value;
        }
    }
    return rules;
}

FirewallRuleStatus firewall_rule_status_from_output(std::string_view netsh_output,
                                                    const std::filesystem::path& executable, int port) {
    // Output that is not valid UTF-8 is decoded with replacement first, so that `unicode_lower`
    // and `rules_named` get valid text.
    const std::string text =
        is_valid_utf8(netsh_output) ? std::string(netsh_output) : decode_utf8_lossy(netsh_output);
    FirewallRuleStatus status;
    // Output containing "no rules match" returns both flags false without parsing.
    if (unicode_lower(text).find("no rules match") != std::string::npos) {
        return status;
    }
    const std::vector<FirewallRuleFields> rules = rules_named(text);
    status.present = !rules.empty();
    const std::string program = resolved_executable(executable);
    // `correct` starts as `present` and is combined with AND over every rule of the name. One
    // wrong duplicate makes it false, and no rules keep it false.
    status.correct = status.present;
    for (const FirewallRuleFields& rule : rules) {
        status.correct = status.correct && rule_is_correct(rule, program, port);
    }
    return status;
}

FirewallRuleStatus firewall_rule_status(platform::CommandRunner& runner,
                                        const std::filesystem::path& executable, int port) {
    const auto output = run_netsh(runner, {"advfirewall", "firewall", "show", "rule",
                                           "name=" + std::string(FIREWALL_RULE_NAME), "verbose"});
    return output ? firewall_rule_status_from_output(*output, executable, port) : FirewallRuleStatus{};
}

std::string firewall_repair_script(const std::filesystem::path& executable, const std::string& local_ip,
                                   int port) {
    const std::string program = resolved_executable(executable);
    // The file name is compared lower-cased, so "Pellamon.EXE" passes.
    const std::string file_name = path_text::to_utf8(path_text::from_utf8(program).filename());
    if (unicode_lower(file_name) != PACKAGED_EXECUTABLE_NAME) {
        throw ValidationError("Firewall repair is available only in the packaged application.");
    }
    if (!safe_for_elevated_command(program)) {
        throw ValidationError(
            "Firewall repair cannot use a program path that contains quotes, percent signs or shell "
            "characters.");
    }
    const std::optional<Ipv4> address = parse_ipv4(local_ip);
    if (!address || is_loopback(*address) || is_link_local(*address) || !is_private_lan_address(*address)) {
        throw ValidationError("Firewall repair needs a private LAN address.");
    }
    if (port < 1 || port > 65535) {
        throw ValidationError("Firewall repair needs a port from 1 to 65535.");
    }
    const std::string rule = std::string(FIREWALL_RULE_NAME);
    // Both names are deleted before the add, so that no older rule stays beside the new one. An
    // older rule would fail the every-rule check in `firewall_rule_status_from_output`.
    const std::string commands[] = {
        "netsh advfirewall firewall delete rule name=\"" + rule + "\"",
        "netsh advfirewall firewall delete rule name=\"" + std::string(OBSOLETE_FIREWALL_RULE_NAME) + "\"",
        "netsh advfirewall firewall add rule name=\"" + rule + "\" dir=in action=allow program=\"" + program +
            "\" protocol=TCP localport=" + std::to_string(port) + " localip=" + local_ip +
            " profile=private enable=yes edge=no",
    };
    std::string script;
    for (const std::string& command : commands) {
        // The elevated calls are joined with "; ", so PowerShell runs them in order in one
        // `-Command` string.
        script += (script.empty() ? "" : "; ") + elevated(command);
    }
    return script;
}

bool repair_firewall_rule(platform::CommandRunner& runner, const std::filesystem::path& executable,
                          const std::string& local_ip, int port) {
    const std::string script = firewall_repair_script(executable, local_ip, port);
    const platform::CommandResult result =
        runner.run("powershell", {"-NoProfile", "-ExecutionPolicy", "Bypass", "-Command", script},
                   FIREWALL_REPAIR_TIMEOUT);
    if (!result.started) {
        throw OsError("Firewall repair could not start PowerShell.");
    }
    if (result.timed_out) {
        throw OsError("Firewall repair did not finish in time.");
    }
    // PowerShell's exit code says nothing about the elevated commands (a declined approval still
    // exits 0), so the rule is read back instead.
    const auto output = run_netsh(runner, {"advfirewall", "firewall", "show", "rule",
                                           "name=" + std::string(FIREWALL_RULE_NAME), "verbose"});
    // A missing read-back counts as failure, as does a rule that fails the field check.
    if (!output || !firewall_rule_status_from_output(*output, executable, port).correct) {
        return false;
    }
    // The scope is checked for each rule of the name. A rule whose `localip` is "Any", or another
    // address, makes the repair report false.
    for (const FirewallRuleFields& rule : rules_named(*output)) {
        const auto found = rule.find("localip");
        // netsh shows a single address as "a.b.c.d/32".
        if (found == rule.end() || (found->second != local_ip && found->second != local_ip + "/32")) {
            return false;
        }
    }
    return true;
}

}  // namespace qv::mobile_network
