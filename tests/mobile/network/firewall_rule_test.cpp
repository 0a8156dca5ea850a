// The firewall profile, the rule status and the repair on recorded English `netsh` outputs, and
// what happens on this system where neither netsh nor PowerShell exists.
#include <gtest/gtest.h>

#include <map>

#include "common/errors.h"
#include "fake_command_runner.h"
#include "mobile/network/firewall_rule.h"
#include "platform/command_runner.h"

namespace qv::mobile_network {
namespace {

using testing::FakeCommandRunner;

// The path contains spaces and parentheses, which repair must accept, and ends in the ".exe" name
// that the packaged-application check requires.
const std::string EXECUTABLE = "/opt/Pellamon Desk (x86)/pellamon.exe";

// A recorded English profile report. Only its first "... Profile Settings:" heading decides the
// profile; the settings below it are ignored.
const char* const PRIVATE_PROFILE_OUTPUT =
    "\r\nPrivate Profile Settings: \r\n"
    "----------------------------------------------------------------------\r\n"
    "State                                 ON\r\n"
    "Firewall Policy                       BlockInbound,AllowOutbound\r\n"
    "LocalFirewallRules                    N/A (GPO-store only)\r\n"
    "InboundUserNotification               Enable\r\n"
    "\r\nLogging:\r\n"
    "LogAllowedConnections                 Disable\r\n"
    "FileName                              %systemroot%\\system32\\LogFiles\\Firewall\\pfirewall.log\r\n"
    "\r\nOk.\r\n\r\n";

// What netsh prints when no rule has the asked name. Both the status check and the read-back after
// repair must treat this as no rule at all.
const char* const NO_RULE_OUTPUT = "No rules match the specified criteria. \r\n";

// One rule as `netsh advfirewall firewall show rule name=... verbose` prints it: each label with
// its colon padded to 38 characters. `changes` replaces fields of the correct rule.
std::string rule_block(const std::map<std::string, std::string>& changes = {}) {
    // Fields in netsh's order. The empty label stands for the dashed separator under the rule
    // name. The default values are the rule that the repair script adds: inbound, allow, TCP port
    // 5057, Private profile only, limited to EXECUTABLE.
    const std::vector<std::pair<std::string, std::string>> fields = {
        {"Rule Name", "Pellamon Desk Mobile Sync"},
        {"", ""},
        {"Description", ""},
        {"Enabled", "Yes"},
        {"Direction", "In"},
        {"Profiles", "Private"},
        {"Grouping", ""},
        {"LocalIP", "192.168.1.20/32"},
        {"RemoteIP", "Any"},
        {"Protocol", "TCP"},
        {"LocalPort", "5057"},
        {"RemotePort", "Any"},
        {"Edge traversal", "No"},
        {"Program", EXECUTABLE},
        {"InterfaceTypes", "Any"},
        {"Security", "NotRequired"},
        {"Rule source", "Local Setting"},
        {"Action", "Allow"},
    };
    // Each block starts with a blank line, so concatenated blocks stay separated as they are in
    // netsh's output for several rules.
    std::string text = "\r\n";
    for (const auto& [label, value] : fields) {
        if (label.empty()) {
            text += std::string(70, '-') + "\r\n";
            continue;
        }
        // Changes are looked up by exact label; a key that matches no label has no effect, so a
        // misspelt label leaves the correct value in place.
        const auto changed = changes.find(label);
        std::string line = label + ":";
        // For example, "Enabled:" is 8 characters and gains 30 spaces, so every value starts in
        // column 39.
        line.resize(38, ' ');
        text += line + (changed == changes.end() ? value : changed->second) + "\r\n";
    }
    return text;
}

// Joins the rule blocks and appends the closing "Ok." that netsh prints after a listing.
std::string rule_output(const std::vector<std::string>& blocks) {
    std::string text;
    for (const auto& block : blocks) {
        text += block;
    }
    return text + "\r\nOk.\r\n\r\n";
}

// Only a heading at the very start of a line, with a known English profile word, counts. The first
// such heading wins: Domain over a later Public. Leading spaces, another language, an unknown word
// such as "Standard", or empty output give "Unknown".
TEST(FirewallProfile, FirstProfileHeadingOrUnknown) {
    const std::pair<std::string, std::string> cases[] = {
        {PRIVATE_PROFILE_OUTPUT, "Private"},
        {"\r\nDomain Profile Settings: \r\n---\r\nState ON\r\n\r\nPublic Profile Settings: \r\n", "Domain"},
        {"Public Profile Settings:\n", "Public"},
        {"  Private Profile Settings:\r\n", "Unknown"},
        {"Privates Profil Einstellungen:\r\n", "Unknown"},
        {"Standard Profile Settings:\r\n", "Unknown"},
        {"", "Unknown"},
    };
    for (const auto& [output, expected] : cases) {
        EXPECT_EQ(firewall_profile_from_output(output), expected) << output;
    }

    // The command, its arguments and the 10-second timeout are checked. A runner that cannot start
    // or times out yields "Unknown" instead of an exception, which differs from the adapter
    // listing, where the same failures throw OsError.
    FakeCommandRunner runner;
    runner.answer(PRIVATE_PROFILE_OUTPUT, 0);
    EXPECT_EQ(current_firewall_profile(runner), "Private");
    ASSERT_EQ(runner.calls.size(), 1u);
    EXPECT_EQ(runner.calls[0].program, "netsh");
    EXPECT_EQ(runner.calls[0].arguments, (std::vector<std::string>{"advfirewall", "show", "currentprofile"}));
    EXPECT_EQ(runner.calls[0].timeout, std::chrono::seconds(10));
    runner.answer_not_started();
    EXPECT_EQ(current_firewall_profile(runner), "Unknown");
    runner.answer_timed_out();
    EXPECT_EQ(current_firewall_profile(runner), "Unknown");
}

// The status is a pair of flags: the first is set when a rule with the fixed name exists, the
// second only when every listed rule with that name is exactly right. The program path and the
// values compare regardless of case. LocalIP is not checked. The port must be exactly the asked
// one, so a list or a range fails. One wrong rule next to a correct one makes the status present
// only, while two identical correct rules stay correct. No rule, or only a rule of another name,
// gives both flags false.
TEST(FirewallRuleStatusTest, CorrectOnlyWhenEveryFieldHasExactlyTheWantedValue) {
    struct Case {
        const char* label;
        std::string output;
        int port;
        FirewallRuleStatus expected;
    };
    const FirewallRuleStatus correct{true, true};
    const FirewallRuleStatus present_only{true, false};
    const Case cases[] = {
        {"the repaired rule", rule_output({rule_block()}), 5057, correct},
        {"program and values in other case",
         rule_output(
             {rule_block({{"Program", "/OPT/PELLAMON DESK (X86)/Pellamon.EXE"}, {"Action", "ALLOW"}})}),
         5057, correct},
        {"another local address is not checked", rule_output({rule_block({{"LocalIP", "10.0.0.9/32"}})}),
         5057, correct},
        {"another port asked for", rule_output({rule_block({{"LocalPort", "8080"}})}), 8080, correct},
        {"private and public", rule_output({rule_block({{"Profiles", "Private,Public"}})}), 5057,
         present_only},
        {"domain", rule_output({rule_block({{"Profiles", "Domain"}})}), 5057, present_only},
        {"two ports", rule_output({rule_block({{"LocalPort", "5057,8080"}})}), 5057, present_only},
        {"port range", rule_output({rule_block({{"LocalPort", "5000-6000"}})}), 5057, present_only},
        {"disabled", rule_output({rule_block({{"Enabled", "No"}})}), 5057, present_only},
        {"outbound", rule_output({rule_block({{"Direction", "Out"}})}), 5057, present_only},
        {"blocking", rule_output({rule_block({{"Action", "Block"}})}), 5057, present_only},
        {"UDP", rule_output({rule_block({{"Protocol", "UDP"}})}), 5057, present_only},
        {"any protocol", rule_output({rule_block({{"Protocol", "Any"}})}), 5057, present_only},
        {"another program", rule_output({rule_block({{"Program", "/opt/Other/pellamon.exe"}})}), 5057,
         present_only},
        {"a longer program path", rule_output({rule_block({{"Program", EXECUTABLE + ".old"}})}), 5057,
         present_only},
        {"any program", rule_output({rule_block({{"Program", "Any"}})}), 5057, present_only},
        {"a correct rule beside one that opens public networks",
         rule_output({rule_block(), rule_block({{"Profiles", "Public"}})}), 5057, present_only},
        {"two identical correct rules", rule_output({rule_block(), rule_block()}), 5057, correct},
        {"no rule", NO_RULE_OUTPUT, 5057, {}},
        {"only a rule of another name",
         rule_output({rule_block({{"Rule Name", "Pellamon Desk Setup"}})}),
         5057,
         {}},
        {"empty output", "", 5057, {}},
    };
    // The port is passed explicitly; the 8080 case shows that the wanted port comes from this
    // argument and not from a constant.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(firewall_rule_status_from_output(c.output, EXECUTABLE, c.port), c.expected);
    }
}

// Called without a port, the correct 5057 block is reported correct, so the default port is 5057.
// It fails closed: a command that cannot start or times out reports neither present nor correct.
TEST(FirewallRuleStatusTest, AsksNetshForTheRuleAndFailsClosed) {
    FakeCommandRunner runner;
    runner.answer(rule_output({rule_block()}), 0);
    EXPECT_EQ(firewall_rule_status(runner, EXECUTABLE), (FirewallRuleStatus{true, true}));
    ASSERT_EQ(runner.calls.size(), 1u);
    EXPECT_EQ(runner.calls[0].program, "netsh");
    EXPECT_EQ(runner.calls[0].arguments,
              (std::vector<std::string>{"advfirewall", "firewall", "show", "rule",
                                        "name=Pellamon Desk Mobile Sync", "verbose"}));
    EXPECT_EQ(runner.calls[0].timeout, std::chrono::seconds(10));

    runner.answer_not_started();
    EXPECT_EQ(firewall_rule_status(runner, EXECUTABLE), FirewallRuleStatus{});
    runner.answer_timed_out();
    EXPECT_EQ(firewall_rule_status(runner, EXECUTABLE), FirewallRuleStatus{});
}

// The script runs three elevated, waited-for cmd.exe calls: it deletes the rule with the current
// name, deletes the rule named "... Setup", and then adds one rule. That rule is limited to the
// program, TCP, one local port, one local address and the private profile, with edge traversal
// off. Deleting both names first leaves only the new rule, which matters because the status test
// shows that any wrong same-named rule spoils a correct one.
TEST(FirewallRepair, ScriptDeletesBothRulesAndAddsTheScopedOne) {
    const std::string elevated =
        "Start-Process -FilePath cmd.exe -Verb RunAs -Wait -WindowStyle Hidden -ArgumentList '/c ";
    const std::string expected =
        elevated + "netsh advfirewall firewall delete rule name=\"Pellamon Desk Mobile Sync\"'; " + elevated +
        "netsh advfirewall firewall delete rule name=\"Pellamon Desk Setup\"'; " + elevated +
        "netsh advfirewall firewall add rule name=\"Pellamon Desk Mobile Sync\" dir=in action=allow "
        "program=\"/opt/Pellamon Desk (x86)/pellamon.exe\" protocol=TCP localport=5057 localip=192.168.1.20 "
        "profile=private enable=yes edge=no'";
    EXPECT_EQ(firewall_repair_script(EXECUTABLE, "192.168.1.20"), expected);
    // The path is resolved first.
    EXPECT_NE(firewall_repair_script("/opt/Pellamon Desk (x86)/bin/../PELLAMON.EXE", "10.0.0.15", 5058)
                  .find("program=\"/opt/Pellamon Desk (x86)/PELLAMON.EXE\" protocol=TCP localport=5058 "
                        "localip=10.0.0.15 "),
              std::string::npos);
}

// repair_firewall_rule refuses bad input with a ValidationError and an exact message before
// anything runs. The executable must have the packaged name ending in ".exe". The address must be
// a strict private IPv4 address, so a leading zero, appended shell text or an empty string fails.
// The port must lie between 1 and 65535. The path must avoid quotes, percent signs, shell
// characters, control bytes and the two multi-byte sequences at the end of the fragment list.
TEST(FirewallRepair, RefusesWhatCannotBePlacedSafelyInTheElevatedCommand) {
    struct Case {
        std::string executable;
        std::string ip;
        int port;
        std::string message;
    };
    const std::string packaged = "Firewall repair is available only in the packaged application.";
    const std::string unsafe =
        "Firewall repair cannot use a program path that contains quotes, percent signs or shell characters.";
    const std::string address = "Firewall repair needs a private LAN address.";
    std::vector<Case> cases = {
        {"/opt/Pellamon/pellamon", "192.168.1.20", 5057, packaged},
        {"/opt/Pellamon/quorvane.exe", "192.168.1.20", 5057, packaged},
        {"/opt/Pellamon/pellamon.exe.lnk", "192.168.1.20", 5057, packaged},
        {EXECUTABLE, "127.0.0.1", 5057, address},
        {EXECUTABLE, "169.254.3.4", 5057, address},
        {EXECUTABLE, "8.8.8.8", 5057, address},
        {EXECUTABLE, "0.0.0.0", 5057, address},
        {EXECUTABLE, "192.168.1.020", 5057, address},
        {EXECUTABLE, "192.168.1.20 & calc", 5057, address},
        {EXECUTABLE, "", 5057, address},
        {EXECUTABLE, "192.168.1.20", 0, "Firewall repair needs a port from 1 to 65535."},
        {EXECUTABLE, "192.168.1.20", 65536, "Firewall repair needs a port from 1 to 65535."},
    };
    // Each fragment goes into one directory name of an otherwise valid path, so that fragment
    // alone can cause the refusal.
    for (const char* fragment :
         {"\"", "%", "!", "^", "&", "|", "<", ">", "`", "$", ";", "\n", "\x01", "\xE2\x80\x9C", "\xE2\x80\x9E"}) {
        cases.push_back({"/opt/a" + std::string(fragment) + "b/pellamon.exe", "192.168.1.20", 5057, unsafe});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.executable + " " + c.ip + " " + std::to_string(c.port));
        FakeCommandRunner runner;
        // try/catch is used instead of EXPECT_THROW so the message can be compared. An accepted
        // input is recorded as a failure, and the loop goes on to the next case.
        try {
            repair_firewall_rule(runner, c.executable, c.ip, c.port);
            ADD_FAILURE() << "accepted";
        } catch (const ValidationError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
        // Validation has to finish before any command runs, so the fresh runner must have recorded
        // no call, even after a refusal.
        EXPECT_TRUE(runner.calls.empty()) << "nothing may run";
    }
}

// The single-quoted strings after each "-ArgumentList" of a script, read the way PowerShell reads
// them: a single quote (ASCII or typographic) ends the string unless the same one follows.
std::vector<std::string> powershell_argument_lists(const std::string& script) {
    // The ASCII single quote followed by the four multi-byte forms that the comment above calls
    // typographic. All of them end a single-quoted PowerShell string.
    static const std::string quotes[] = {"'", "\xE2\x80\x98", "\xE2\x80\x99", "\xE2\x80\x9A", "\xE2\x80\x9B"};
    // Returns the byte length of a quote form starting at i, or 0 when none starts there.
    const auto quote_at = [&](std::size_t i) -> std::size_t {
        for (const std::string& q : quotes) {
            if (script.compare(i, q.size(), q) == 0) {
                return q.size();
            }
        }
        return 0;
    };
    std::vector<std::string> lists;
    const std::string marker = "-ArgumentList '";
    // Each search resumes where the previous string ended, so marker text inside an already read
    // string is not counted as a new list.
    for (std::size_t at = script.find(marker); at != std::string::npos; at = script.find(marker, at)) {
        std::string text;
        std::size_t i = at + marker.size();
        while (i < script.size()) {
            const std::size_t q = quote_at(i);
            if (q == 0) {
                text += script[i++];
            } else if (script.compare(i + q, q, script, i, q) == 0) {
                text.append(script, i, q);
                i += 2 * q;
            } else {
                // Any other quote ends the string. A string without a closing quote runs to the
                // end of the script.
                break;
            }
        }
        lists.push_back(text);
        at = i;
    }
    return lists;
}

// The path sits inside a single-quoted -ArgumentList, so every single quote form in it must be
// doubled. The second answer is "no rule", so the repair returns false, but the PowerShell call is
// still recorded for inspection. Index 4 of its arguments is the script that follows "-Command".
TEST(FirewallRepair, SingleQuotesInThePathAreDoubledForPowerShell) {
    const struct {
        const char* executable;
        const char* in_command;  // the program path as the recorded PowerShell command holds it
    } cases[] = {
        {"/home/O'Brien/Pellamon/pellamon.exe", "program=\"/home/O''Brien/Pellamon/pellamon.exe\""},
        {"/home/O\xE2\x80\x99" "Brien/'x'/pellamon.exe", "program=\"/home/O\xE2\x80\x99\xE2\x80\x99" "Brien/''x''/pellamon.exe\""},
        {"/home/\xE2\x80\x98\xE2\x80\x9A\xE2\x80\x9B/pellamon.exe",
         "program=\"/home/\xE2\x80\x98\xE2\x80\x98\xE2\x80\x9A\xE2\x80\x9A\xE2\x80\x9B\xE2\x80\x9B/pellamon.exe\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.executable);
        FakeCommandRunner runner;
        runner.answer("", 0);
        runner.answer(NO_RULE_OUTPUT, 0);
        EXPECT_FALSE(repair_firewall_rule(runner, c.executable, "192.168.1.20"));
        ASSERT_EQ(runner.calls.size(), 2u);
        const std::string& command = runner.calls[0].arguments.at(4);
        EXPECT_NE(command.find(c.in_command), std::string::npos) << command;
        // Read back as PowerShell does, the third argument list holds the path exactly as given.
        const std::vector<std::string> arguments = powershell_argument_lists(command);
        ASSERT_EQ(arguments.size(), 3u);
        EXPECT_NE(arguments[2].find(std::string("program=\"") + c.executable + "\" protocol=TCP"), std::string::npos)
            << arguments[2];
        // An rfind at position 0 is a starts-with test; the third list must be the add-rule
        // command.
        EXPECT_EQ(arguments[2].rfind("/c netsh advfirewall firewall add rule ", 0), 0u) << arguments[2];
    }
}

TEST(FirewallRepair, SuccessIsTheRuleReadBackNotTheExitCode) {
    struct Case {
        const char* label;
        int powershell_exit;
        std::string rule_after;
        bool expected;
    };
    const Case cases[] = {
        {"rule in place although PowerShell reported failure", 1, rule_output({rule_block()}), true},
        {"address shown without prefix", 0, rule_output({rule_block({{"LocalIP", "192.168.1.20"}})}), true},
        {"approval declined: no rule", 0, NO_RULE_OUTPUT, false},
        {"a rule for another address", 0, rule_output({rule_block({{"LocalIP", "192.168.1.21/32"}})}), false},
        {"a rule that is not correct", 0, rule_output({rule_block({{"Profiles", "Private,Public"}})}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FakeCommandRunner runner;
        runner.answer("", c.powershell_exit);
        runner.answer(c.rule_after, 0);
        EXPECT_EQ(repair_firewall_rule(runner, EXECUTABLE, "192.168.1.20"), c.expected);
        ASSERT_EQ(runner.calls.size(), 2u);
        EXPECT_EQ(runner.calls[0].program, "powershell");
        EXPECT_EQ(runner.calls[0].arguments,
                  (std::vector<std::string>{"-NoProfile", "-ExecutionPolicy", "Bypass", "-Command",
                                            firewall_repair_script(EXECUTABLE, "192.168.1.20")}));
        // PowerShell gets 180 seconds, compared with 10 seconds for each netsh query.
        EXPECT_EQ(runner.calls[0].timeout, std::chrono::seconds(180));
        EXPECT_EQ(runner.calls[1].program, "netsh");
    }

    // A PowerShell call that cannot start or times out throws OsError, unlike the status check,
    // which quietly reports no rule.
    FakeCommandRunner runner;
    runner.answer_not_started();
    EXPECT_THROW(repair_firewall_rule(runner, EXECUTABLE, "192.168.1.20"), OsError);
    runner.answer_timed_out();
    EXPECT_THROW(repair_firewall_rule(runner, EXECUTABLE, "192.168.1.20"), OsError);
}

// The real ProcessCommandRunner is used here. The two read-only queries degrade to "Unknown" and
// an empty status. Repair either fails validation or throws OsError, so nothing can be reported as
// open.
TEST(FirewallOnThisSystem, CommandsAreMissingSoNothingIsReportedOpen) {
    platform::ProcessCommandRunner runner;
    EXPECT_EQ(current_firewall_profile(runner), "Unknown");
    EXPECT_EQ(firewall_rule_status(runner, EXECUTABLE), FirewallRuleStatus{});
    // The application's own executable here is not the packaged one.
    EXPECT_THROW(repair_firewall_rule(runner, "/usr/local/bin/pellamon", "192.168.1.20"), ValidationError);
    // A packaged name gets as far as PowerShell, which cannot start.
    EXPECT_THROW(repair_firewall_rule(runner, EXECUTABLE, "192.168.1.20"), OsError);
}

}  // namespace
}  // namespace qv::mobile_network
