// The adapter rules on recorded `ipconfig /all` outputs and on single adapters: parsing, the
// rejection reasons and their order, strict addresses, and the selection.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "adapter_printer.h"
#include "common/errors.h"
#include "fake_command_runner.h"
#include "mobile/network/ipconfig_parser.h"
#include "mobile/network/ipv4_address.h"
#include "mobile/network/mobile_network.h"

namespace qv::mobile_network {
namespace {

// Reads one recorded output from the directory named by the QV_MOBILE_NETWORK_FIXTURES macro. The
// emptiness check is non-fatal: a missing or unreadable file is reported with its name, and the
// caller then gets an empty string, so its own assertions fail too.
std::string fixture(const std::string& name) {
    // Binary mode keeps the "\r\n" line ends exactly as recorded, which the fixture test checks
    // for before it parses.
    std::ifstream in(std::string(QV_MOBILE_NETWORK_FIXTURES) + "/" + name, std::ios::binary);
    std::ostringstream content;
    // Streaming rdbuf() copies the whole file in one step; a stream that failed to open
    // contributes nothing, and the next check catches that.
    content << in.rdbuf();
    EXPECT_FALSE(content.str().empty()) << name;
    return content.str();
}

// Builds an expected Adapter. Eligibility is derived from the reason instead of being passed in,
// so every expected adapter with an empty reason is eligible.
Adapter adapter(std::string name, std::string description, std::string ip, std::string gateway,
                bool connected = true, std::string reason = {}) {
    Adapter a;
    a.name = std::move(name);
    a.description = std::move(description);
    a.ip = std::move(ip);
    a.gateway = std::move(gateway);
    a.connected = connected;
    a.rejection_reason = std::move(reason);
    a.eligible = a.rejection_reason.empty();
    return a;
}

// Turns a REASON_* constant into the std::string that the rejection_reason field holds, so it can
// be passed to adapter().
std::string reason(std::string_view r) {
    return std::string(r);
}

// One recorded file and the adapters, in the order ipconfig printed them, that
// list_mobile_adapters must return for it.
struct FixtureCase {
    const char* file;
    std::vector<Adapter> expected;
};

// Each fixture is checked twice. list_mobile_adapters must return the adapters with reasons and
// eligibility filled in. parse_ipconfig alone must return the same count and addresses with no
// reason set, which shows that the rules are applied after parsing and not inside it.
TEST(IpconfigFixtures, ParseIntoAdaptersWithTheirReasons) {
    const FixtureCase cases[] = {
        {"ipconfig_office_laptop.txt",
         {
             adapter("Ethernet", "Intel(R) Ethernet Connection (7) I219-LM", "", "", false,
                     reason(REASON_DISCONNECTED)),
             adapter("VirtualBox Host-Only Network", "VirtualBox Host-Only Ethernet Adapter", "192.168.56.1",
                     "", true, reason(REASON_VIRTUAL)),
             adapter("Local Area Connection* 1", "Microsoft Wi-Fi Direct Virtual Adapter", "", "", false,
                     reason(REASON_DISCONNECTED)),
             adapter("Wi-Fi", "Intel(R) Wi-Fi 6 AX201 160MHz", "192.168.1.20", "192.168.1.1"),
             adapter("Bluetooth Network Connection", "Bluetooth Device (Personal Area Network)", "", "",
                     false, reason(REASON_DISCONNECTED)),
         }},
        {"ipconfig_office_desktop.txt",
         {
             adapter("NordLynx", "NordLynx Tunnel", "10.5.0.2", "0.0.0.0", true, reason(REASON_VIRTUAL)),
             adapter("Ethernet 2", "TAP-Windows Adapter V9", "10.8.0.6", "", true, reason(REASON_VIRTUAL)),
             adapter("Ethernet", "Realtek PCIe GbE Family Controller", "10.0.0.15", "10.0.0.1"),
             // Windows prints the IPv6 gateway first; its zone suffix is dropped and it counts.
             adapter("Wi-Fi", "Qualcomm Atheros QCA61x4A Wireless Network Adapter", "192.168.0.34",
                     "fe80::1"),
             adapter("vEthernet (Default Switch)", "Hyper-V Virtual Ethernet Adapter", "172.29.96.1", "",
                     true, reason(REASON_VIRTUAL)),
             adapter("vEthernet (WSL)", "Hyper-V Virtual Ethernet Adapter #2", "172.20.112.1", "", true,
                     reason(REASON_VIRTUAL)),
         }},
        {"ipconfig_unusual_addresses.txt",
         {
             adapter("Ethernet", "Intel(R) Ethernet Controller I225-V", "169.254.3.4", "", true,
                     reason(REASON_LINK_LOCAL)),
             adapter("Wi-Fi", "MediaTek Wi-Fi 6 MT7921 Wireless LAN Card", "100.64.10.2", "100.64.0.1", true,
                     reason(REASON_NOT_PRIVATE)),
             adapter("Ethernet 3", "ASIX AX88179 USB 3.0 to Gigabit Ethernet Adapter", "", "fe80::1", true,
                     reason(REASON_MISSING_IPV4)),
             // The gateway printed only on the unlabelled continuation line is not read.
             adapter("Ethernet 4", "Realtek USB GbE Family Controller", "192.168.10.5", "", true,
                     reason(REASON_NO_GATEWAY)),
         }},
    };
    for (const FixtureCase& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string text = fixture(c.file);
        // ASSERT leaves the whole test function, not just this iteration. A fixture saved with
        // converted line ends would exercise different input, so the test stops rather than
        // passing on it.
        ASSERT_NE(text.find("\r\n"), std::string::npos) << "fixtures keep Windows line ends";
        EXPECT_EQ(list_mobile_adapters(text), c.expected);

        std::vector<Adapter> parsed = parse_ipconfig(text);
        ASSERT_EQ(parsed.size(), c.expected.size());
        // Fields are compared one by one instead of comparing whole adapters, because the parser
        // leaves eligibility false (see the parser test below), while the expected adapters with
        // an empty reason are eligible.
        for (std::size_t i = 0; i < parsed.size(); ++i) {
            EXPECT_TRUE(parsed[i].rejection_reason.empty());
            EXPECT_EQ(parsed[i].ip, c.expected[i].ip);
        }
    }
}

// Feeds raw text to parse_ipconfig alone and checks how it splits lines, finds headers and reads
// labelled values.
TEST(IpconfigParser, LineEndsHeadersAndOddLines) {
    struct Case {
        const char* label;
        std::string text;
        std::vector<Adapter> expected;
    };
    const Case cases[] = {
        {"line feeds only, header in capitals, trailing blanks",
         "   Description . . . : before any adapter\n"
         "ETHERNET ADAPTER Office LAN:   \n"
         "   Description . . . : First\n"
         "   Description . . . : Second  \n"
         "   IPv4 Address. . . : 10.1.2.3(Preferred)\n"
         "   IPv4 Address. . . : 10.1.2.4\n"
         "   Default Gateway . : 10.1.2.1%3\n"
         "   Default Gateway . :\n",
         {adapter("Office LAN", "Second", "10.1.2.4", "10.1.2.1", true, "")}},
        {"carriage returns only, disconnected in any case",
         "Wireless LAN adapter Wi-Fi:\r   Media State . . . : Media DISCONNECTED\r"
         "   IPv4 Address. . . : 192.168.1.5\r",
         {adapter("Wi-Fi", "", "192.168.1.5", "", false, "")}},
        {"no colon gives an empty value; the name may contain colons",
         "Ethernet adapter Link: A:\r\n   Description\r\n   IPv4 Address\r\n",
         {adapter("Link: A", "", "", "", true, "")}},
        {"undecodable bytes become replacement characters",
         "Ethernet adapter Ethernet:\n   Description . . . : Caf\xE9 NIC\n",
         {adapter("Ethernet", "Caf\xEF\xBF\xBD NIC", "", "", true, "")}},
        {"header forms: the last ' adapter ' before any colon; labelled values are not headers",
         "adapter Lonely:\n"
         "Ethernet adapter VPN adapter 2:\n"
         "   Description . . . : Realtek adapter Foo:\n"
         "PPP adapter :\n"
         "Tunnel adapter isatap.{6A1B2C3D-1111-2222-3333-444455556666}:\n",
         {adapter("2", "Realtek adapter Foo:", "", "", true, ""),
          adapter("isatap.{6A1B2C3D-1111-2222-3333-444455556666}", "", "", "", true, "")}},
        {"a very long line",
         "Ethernet adapter " + std::string(1 << 20, 'x') + ":\n",
         {adapter(std::string(1 << 20, 'x'), "", "", "", true, "")}},
        {"nothing but the preamble", "\r\nWindows IP Configuration\r\n\r\n   Host Name . . . : PC\r\n", {}},
    };
    // The parser never marks adapters eligible. Eligibility is therefore cleared here once for
    // every expected adapter, instead of passing a reason in each case, because adapter() marks
    // every empty-reason adapter eligible.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A copy is needed because cases is const and the eligibility flags are changed.
        std::vector<Adapter> expected = c.expected;
        for (Adapter& a : expected) {
            a.eligible = false;
        }
        EXPECT_EQ(parse_ipconfig(c.text), expected);
    }
}

// Each case goes straight to adapter_rejection_reason, where an empty expected view means the
// adapter is accepted. The cases show the order of checks. A disconnected adapter is reported as
// disconnected even with a loopback address. A missing address or one that is not a strict dotted
// quad (leading zeros, three parts, hex) is MISSING_IPV4, and IPv6 text is NOT_IPV4. Loopback,
// link-local and non-private addresses come next. A virtual adapter, matched by name or by
// description in any case, is rejected as virtual even with gateway "x". NO_GATEWAY applies only
// to an otherwise acceptable adapter.
TEST(AdapterRules, FirstFailingRuleGivesTheReason) {
    struct Case {
        Adapter input;
        std::string_view expected;
    };
    const Case cases[] = {
        {adapter("Ethernet", "Intel", "192.168.1.20", "192.168.1.1"), ""},
        {adapter("Ethernet", "Intel", "127.0.0.1", "", false), REASON_DISCONNECTED},
        {adapter("Ethernet", "Intel", "", "192.168.1.1"), REASON_MISSING_IPV4},
        {adapter("Ethernet", "Intel", "192.168.001.020", "192.168.1.1"), REASON_MISSING_IPV4},
        {adapter("Ethernet", "Intel", "192.168.1", "192.168.1.1"), REASON_MISSING_IPV4},
        {adapter("Ethernet", "Intel", "0x0a.0.0.1", "192.168.1.1"), REASON_MISSING_IPV4},
        {adapter("Ethernet", "Intel", "fe80::1", "fe80::2"), REASON_NOT_IPV4},
        {adapter("Ethernet", "Intel", "127.5.0.1", "192.168.1.1"), REASON_LOOPBACK},
        {adapter("Ethernet", "Intel", "169.254.3.4", "192.168.1.1"), REASON_LINK_LOCAL},
        {adapter("Ethernet", "Intel", "100.64.10.2", "100.64.0.1"), REASON_NOT_PRIVATE},
        {adapter("Ethernet", "Intel", "8.8.8.8", "8.8.8.1"), REASON_NOT_PRIVATE},
        {adapter("Ethernet", "Intel", "172.32.0.1", "172.32.0.254"), REASON_NOT_PRIVATE},
        {adapter("Ethernet", "Intel", "192.0.0.9", "192.0.0.1"), REASON_NOT_PRIVATE},
        // Not globally reachable, yet a listener on them would serve every interface or none.
        {adapter("Ethernet", "Intel", "0.0.0.0", "192.168.1.1"), REASON_NOT_PRIVATE},
        {adapter("Ethernet", "Intel", "240.0.0.7", "192.168.1.1"), REASON_NOT_PRIVATE},
        {adapter("Ethernet", "Intel", "255.255.255.255", "192.168.1.1"), REASON_NOT_PRIVATE},
        {adapter("Ethernet", "Intel", "172.31.255.254", "172.31.0.1"), ""},
        {adapter("Ethernet", "Intel", "192.0.0.170", "192.0.0.171"), ""},
        {adapter("Ethernet", "Intel", "198.19.4.2", "198.19.4.1"), ""},
        {adapter("Ethernet 2", "TAP-Windows Adapter V9", "10.8.0.6", "10.8.0.1"), REASON_VIRTUAL},
        {adapter("Office VPN", "Intel", "10.8.0.6", "10.8.0.1"), REASON_VIRTUAL},
        {adapter("Local Area Connection* 2", "Microsoft WI-FI DIRECT Adapter", "192.168.137.1", "x"),
         REASON_VIRTUAL},
        {adapter("Ethernet", "Intel", "192.168.1.20", ""), REASON_NO_GATEWAY},
    };
    for (const Case& c : cases) {
        // The trace combines name, description and address, because most cases share the name
        // "Ethernet" and the description "Intel" and differ only in the address.
        SCOPED_TRACE(c.input.name + " / " + c.input.description + " / " + c.input.ip);
        EXPECT_EQ(adapter_rejection_reason(c.input), c.expected);
    }
}

TEST(Ipv4Address, OnlyPlainDottedQuadsParse) {
    const std::pair<const char*, bool> cases[] = {
        {"192.168.1.20", true},    {"0.0.0.0", true},
        {"255.255.255.255", true}, {"10.0.0.1 ", false},
        {" 10.0.0.1", false},      {"10.0.0.01", false},
        {"010.0.0.1", false},      {"10.0.1", false},
        {"10.0.0.0.1", false},     {"10.0.0.256", false},
        {"1e1.0.0.1", false},      {"10..0.1", false},
        {"10.0.0.", false},        {"+1.0.0.1", false},
        {"1234.0.0.1", false},     {"", false},
        {"10.0.0.1\n", false},     {"\xEF\xBC\x91.0.0.1", false},
    };
    for (const auto& [text, valid] : cases) {
        EXPECT_EQ(parse_ipv4(text).has_value(), valid) << text;
    }
    // Beyond validity, the four parts must come out in text order.
    EXPECT_EQ(parse_ipv4("192.168.1.20"), (Ipv4{192, 168, 1, 20}));
}

TEST(AdapterSelection, PreferredEligibleAddressOrTheOnlyEligibleAdapter) {
    const std::vector<Adapter> desktop = list_mobile_adapters(fixture("ipconfig_office_desktop.txt"));
    const std::vector<Adapter> laptop = list_mobile_adapters(fixture("ipconfig_office_laptop.txt"));
    struct Case {
        const char* label;
        const std::vector<Adapter>* adapters;
        const char* preferred;
        std::optional<std::string> expected_ip;
    };
    const Case cases[] = {
        {"two eligible, no preference", &desktop, "", std::nullopt},
        {"two eligible, preference names one", &desktop, "192.168.0.34", "192.168.0.34"},
        {"two eligible, preference is a rejected adapter", &desktop, "172.29.96.1", std::nullopt},
        {"two eligible, preference is unknown", &desktop, "192.168.9.9", std::nullopt},
        {"one eligible, no preference", &laptop, "", "192.168.1.20"},
        {"one eligible, preference no longer eligible", &laptop, "192.168.56.1", "192.168.1.20"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::optional<Adapter> selected = select_mobile_adapter(*c.adapters, c.preferred);
        EXPECT_EQ(selected ? std::optional<std::string>(selected->ip) : std::nullopt, c.expected_ip);
    }
    // An empty list gives no selection.
    EXPECT_FALSE(select_mobile_adapter({}, "").has_value());
}

// The runner is injected, so the source's command can be checked without Windows. Each
// list_mobile_adapters call runs the command once and takes one queued answer. This is why each
// failure answer is queued just before the call that must see it.
TEST(IpconfigAdapterSource, RunsIpconfigAllAndFailsWhenItCannotRun) {
    testing::FakeCommandRunner runner;
    // Exit code 1 still produces the five laptop adapters, so only a failure to start or a timeout
    // makes the listing fail.
    runner.answer(fixture("ipconfig_office_laptop.txt"), 1);  // the exit code is ignored
    IpconfigAdapterSource source(runner);
    const std::vector<Adapter> adapters = list_mobile_adapters(source);
    ASSERT_EQ(runner.calls.size(), 1u);
    EXPECT_EQ(runner.calls[0].program, "ipconfig");
    EXPECT_EQ(runner.calls[0].arguments, std::vector<std::string>{"/all"});
    EXPECT_EQ(runner.calls[0].timeout, std::chrono::seconds(10));
    ASSERT_EQ(adapters.size(), 5u);
    // Called without a preference, the laptop's single eligible adapter, Wi-Fi, is chosen.
    EXPECT_EQ(select_mobile_adapter(adapters)->name, "Wi-Fi");

    // A command that never started and one that timed out are both raised as OsError, not returned
    // as an empty adapter list.
    runner.answer_not_started();
    EXPECT_THROW(list_mobile_adapters(source), OsError);
    runner.answer_timed_out();
    EXPECT_THROW(list_mobile_adapters(source), OsError);
}

}  // namespace
}  // namespace qv::mobile_network
