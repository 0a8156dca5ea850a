// The three JSON texts the phone side shares with others, each read by a peer that compares
// bytes or by earlier versions of this application: the canonical text signatures are made
// over (controls escaped, everything else as it is), the pairing payload (every non-ASCII
// character escaped, U+007F as it is) and the network settings file (everything outside
// printable ASCII escaped). One table of characters, each writer's exact bytes.
#include <gtest/gtest.h>

#include <string>

#include "mobile/mobile_json.h"
#include "mobile/mobile_pairing_payload.h"
#include "mobile/network/network_settings.h"

namespace qv {
namespace {

struct EscapeCase {
    const char* name;
    std::string text;
    std::string canonical;  // phone canonical JSON
    std::string pairing;    // pairing payload
    std::string settings;   // network settings file
};

class JsonStringEscapes : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(JsonStringEscapes, EachWriterKeepsItsBytes) {
    const EscapeCase& c = GetParam();
    EXPECT_EQ(mobile_security::canonical_json(mobile_security::JsonValue::string_value(c.text)),
              '"' + c.canonical + '"');

    const mobile_receiver::PairingPayload payload =
        mobile_receiver::get_mobile_pairing_payload("https://192.0.2.7:5057/sync", "c2VjcmV0", c.text);
    EXPECT_EQ(mobile_receiver::pairing_payload_text(payload),
              R"({"schema":"vantrel-pairing","version":2,"endpoint":"https://192.0.2.7:5057/sync",)"
              R"("pairing_secret":"c2VjcmV0","desktop_name":")" +
                  c.pairing + "\"}");

    mobile_network::NetworkSettings settings;
    settings.last_pairing_endpoint = c.text;
    EXPECT_EQ(mobile_network::network_settings_json(settings),
              "{\n  \"preferred_ip\": \"\",\n  \"last_pairing_endpoint\": \"" + c.settings + "\"\n}");
}

INSTANTIATE_TEST_SUITE_P(
    Characters, JsonStringEscapes,
    ::testing::Values(
        EscapeCase{"plain", "Office-PC 2/B", "Office-PC 2/B", "Office-PC 2/B", "Office-PC 2/B"},
        EscapeCase{"quote_and_backslash", "a\"b\\c", "a\\\"b\\\\c", "a\\\"b\\\\c", "a\\\"b\\\\c"},
        EscapeCase{"short_controls", "\b\f\n\r\t", "\\b\\f\\n\\r\\t", "\\b\\f\\n\\r\\t", "\\b\\f\\n\\r\\t"},
        EscapeCase{"other_controls", std::string("\0\x01\x1b\x1f", 4), "\\u0000\\u0001\\u001b\\u001f",
                   "\\u0000\\u0001\\u001b\\u001f", "\\u0000\\u0001\\u001b\\u001f"},
        EscapeCase{"delete", "a\x7f", "a\x7f", "a\x7f", "a\\u007f"},
        EscapeCase{"two_byte", "Caf\xc3\xa9 \xc2\xa0", "Caf\xc3\xa9 \xc2\xa0", "Caf\\u00e9 \\u00a0",
                   "Caf\\u00e9 \\u00a0"},
        EscapeCase{"three_byte", "\xe2\x82\xac\xef\xbf\xbf", "\xe2\x82\xac\xef\xbf\xbf", "\\u20ac\\uffff",
                   "\\u20ac\\uffff"},
        EscapeCase{"beyond_the_basic_plane", "\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf", "\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf",
                   "\\ud83d\\ude00\\udbff\\udfff", "\\ud83d\\ude00\\udbff\\udfff"},
        EscapeCase{"c1_control", "\xc2\x85", "\xc2\x85", "\\u0085", "\\u0085"}),
    [](const ::testing::TestParamInfo<EscapeCase>& named) { return std::string(named.param.name); });

}  // namespace
}  // namespace qv
