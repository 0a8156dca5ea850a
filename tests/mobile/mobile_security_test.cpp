// Canonical JSON, hashes and signatures against vectors computed independently with Python's
// json, hashlib and hmac (json.dumps(sort_keys=True, separators=(",", ":"), ensure_ascii=False)),
// and the auth field rules with hostile inputs.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "common/base64.h"
#include "common/errors.h"
#include "common/secure_random.h"
#include "mobile/mobile_json.h"
#include "mobile/mobile_security.h"
#include "mobile/mobile_text.h"

namespace qv::mobile_security {
namespace {

// Checks the signing layer the phone must match byte for byte. Canonical JSON and its SHA-256 are
// compared against fixed vectors, and the signing key derivation and request signatures are
// checked for exact hex. The strict parser is tested against inputs it must refuse. Signature
// comparison, auth field validation, strict Base64, pairing secret generation and Unicode trimming
// are each driven with edge cases. Each vector pins an exact byte, so changing the canonical form
// or any rule here breaks compatibility with the phone.
struct CanonicalCase {
    const char* name;
    std::string input;
    std::string canonical;
    std::string sha256;
};

class CanonicalJsonTest : public ::testing::TestWithParam<CanonicalCase> {};

TEST_P(CanonicalJsonTest, MatchesThePhonesBytes) {
    const auto& c = GetParam();
    // The same parsed value feeds both the canonical text and the hash, so the hash covers exactly
    // the canonical bytes.
    const JsonValue value = parse_json(c.input);
    EXPECT_EQ(canonical_json(value), c.canonical);
    EXPECT_EQ(canonical_body_hash(value), c.sha256);
}

INSTANTIATE_TEST_SUITE_P(
    Vectors, CanonicalJsonTest,
    ::testing::Values(
        CanonicalCase{"member_order_and_literals", R"({"b":1,"a":[true,null,"é"]})",
                      R"({"a":[true,null,"é"],"b":1})",
                      "17c8c6f7f948ee1c9b93b1bc35f6edc29cbaf3022bff7d076d1c4831dd8a44a2"},
        CanonicalCase{"upper_case_sorts_first", R"({"b":0,"a":0,"A":0})", R"({"A":0,"a":0,"b":0})",
                      "f1f922e961dfeac99555a96dac4a573d79042f00ab9039aec340184c395a96a1"},
        CanonicalCase{
            "string_escapes", R"(["\u001f","\n","\u007f","é","/","\u2028","\"\\","\b\f\r\t","\u0000"])",
            "[\"\\u001f\",\"\\n\",\"\x7f\",\"é\",\"/\",\"\xe2\x80\xa8\",\"\\\"\\\\\",\"\\b\\f\\r\\t\","
            "\"\\u0000\"]",
            "7962d3f328ce704bf31f390aee9f09b1fc1addaf54d5b9600d9ac438f00f6d61"},
        CanonicalCase{
            "number_forms",
            "[100,1E2,1.50,1e16,1.5e300,0.00001,0.0001,-0.0,-0,1e15,123456789012345678901234567890,"
            "-98765432109876543210,9999999999999998.0,0.1,1e-7,123.456e5,5e-324,1.7976931348623157e308]",
            "[100,100.0,1.5,1e+16,1.5e+300,1e-05,0.0001,-0.0,0,1000000000000000.0,"
            "123456789012345678901234567890,-98765432109876543210,9999999999999998.0,0.1,1e-07,"
            "12345600.0,5e-324,1.7976931348623157e+308]",
            "24d82defef3eb01d284b5f489c5787da30f5a810c8d488c95086e1f23044a590"},
        CanonicalCase{"keys_by_code_point", R"({"é":1,"z":2,"😀":3,"～":4})", R"({"z":2,"é":1,"～":4,"😀":3})",
                      "8b4649fac260301d97cbc424a27be9bfdb2779dec8d62d80023096a6b122a3c5"},
        CanonicalCase{"nested_and_empty", R"({"nested":{"y":[{"b":2,"a":1}],"x":{}},"empty":[]})",
                      R"({"empty":[],"nested":{"x":{},"y":[{"a":1,"b":2}]}})",
                      "d47269f3d66253b5822d892628d41fd3301fe55642a825202fc12e3fa515644f"},
        CanonicalCase{"connection_test_body", R"({ "purpose" : "connection-test" })",
                      R"({"purpose":"connection-test"})",
                      "6e5fc061c03ac54e147f8319e77ac6bd574209ec58dbc5994716c049069d6c54"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(CanonicalJson, RefusesWhatIsNotStrictJson) {
    // The refused inputs are: empty input, an unclosed object, a trailing comma, trailing text,
    // NaN, Infinity, a number beyond double range, single quotes, a leading zero, an invalid UTF-8
    // byte and a lone surrogate escape.
    for (const char* text : {"", "{", "[1,]", "{\"a\":1} x", "NaN", "[Infinity]", "1e400", "'a'", "[01]",
                             "\"\xff\"", "\"\\ud800\""}) {
        EXPECT_THROW(parse_json(text), PayloadError) << text;
    }
    // 64 levels of nesting are the most accepted, and 65 are refused.
    const std::string deep = std::string(65, '[') + std::string(65, ']');
    EXPECT_THROW(parse_json(deep), PayloadError);
    EXPECT_NO_THROW(parse_json(std::string(64, '[') + std::string(64, ']')));
}

TEST(CanonicalJson, RepeatedKeyKeepsTheLastValue) {
    // The later a replaces the earlier value but keeps the first position, so the output is still
    // ordered a, b.
    EXPECT_EQ(canonical_json(parse_json(R"({"a":1,"b":2,"a":3})")), R"({"a":3,"b":2})");
}

TEST(CanonicalJson, RefusesARawNulWhereverItStands) {
    using namespace std::string_literals;
    // A raw NUL is refused inside a string, before the value and even after a complete value.
    for (const std::string& text : {"{\"a\":1}\0 this is not JSON {{{"s, "{\"a\":\"x\0y\"}"s, "\0{}"s,
                                    "{\"a\":1}\0"s}) {
        EXPECT_THROW(parse_json(text), PayloadError) << text.size();
    }
    EXPECT_EQ(parse_json(R"(["x\u0000y"])").items.at(0).text, "x\0y"s);
}

// A body of many distinct keys was once parsed in time quadratic in their number before any
// field was checked; bounds here are loose, they catch that, not a slow machine.
TEST(CanonicalJson, ReadsLargeObjectsInLinearTime) {
    std::string keys = "{\"k0\":0";
    for (int i = 1; i < 26000; ++i) {
        keys += ",\"k" + std::to_string(i) + "\":0";
    }
    keys += "}";
    // 26000 members spread over the 15 keys k0 to k14. The last i with i % 15 == 0 is 25995, so k0
    // ends up holding 25995.
    std::string repeats = "{";
    for (int i = 0; i < 26000; ++i) {
        repeats += (i == 0 ? "\"k" : ",\"k") + std::to_string(i % 15) + "\":" + std::to_string(i);
    }
    repeats += "}";
    const auto started = std::chrono::steady_clock::now();
    EXPECT_THROW(parse_json(keys), PayloadError);
    const JsonValue fifteen = parse_json(repeats);
    const auto took = std::chrono::steady_clock::now() - started;
    // Both parses together must finish in under 100 ms.
    EXPECT_LT(took, std::chrono::milliseconds(100));
    // Fifteen distinct keys fit exactly, which shows MAX_OBJECT_MEMBERS is 15.
    ASSERT_EQ(fifteen.members.size(), MAX_OBJECT_MEMBERS);
    EXPECT_EQ(fifteen.find("k0")->text, "25995");  // the last value at the first place
    EXPECT_EQ(fifteen.members.front().first, "k0");

    std::string sixteen = "{";
    for (int i = 0; i < 16; ++i) {
        sixteen += (i == 0 ? "\"k" : ",\"k") + std::to_string(i) + "\":0";
    }
    // Sixteen distinct keys are one more than the limit.
    EXPECT_THROW(parse_json(sixteen + "}"), PayloadError);
}

TEST(Signing, MatchesIndependentlyComputedSignatures) {
    const std::string pairing_secret = "pairing-secret-for-tests-0123456789abcdefABC";
    const std::string device = "pixel-8.a_1";
    const std::string device_secret = derive_device_secret(pairing_secret, device);
    EXPECT_EQ(to_hex_lower(device_secret),
              "5c4af1cfb687dcbc07bd8a8d6a7fb1a18d0ca558027612e880bb4772dada982e");

    // A pairing request is signed with the pairing secret itself, while later requests use the
    // derived device secret.
    EXPECT_EQ(sign_request(pairing_secret, device, 1700000000, "0123456789abcdef0123456789abcdef",
                           parse_json(R"({"device_name":"Phone"})")),
              "f00f82bdecf80ff0c7dbfbc2a9a91c493c6f8c3440613a5e20acf0979f03f041");
    // A negative timestamp is signed like any other integer, since validation happens elsewhere.
    EXPECT_EQ(sign_request(device_secret, device, -5, "ffffffffffffffffffffffffffffffff",
                           parse_json(R"({"purpose":"connection-test"})")),
              "e15df713610da7cee9b3addfccc751cdced83bf7fef8482e5240acf951a94dc6");
    EXPECT_EQ(sign_request(device_secret, device, 1800000000, "abcdefabcdefabcdefabcdefabcdefab",
                           parse_json(R"([{"external_id":"x1","source":"sms","duration":1.50,)"
                                      R"("n":12345678901234567890123}])")),
              "7e3e3247e8dd0d0a8504084f4f2ce622c1a3f2fc280d95e2982bade391317046");
    // The signed message is the device id, timestamp, nonce and body hash joined by single
    // newlines, with no trailing newline.
    EXPECT_EQ(signing_message("dev", -12, "n", "h"), "dev\n-12\nn\nh");
}

TEST(Signing, VerificationRefusesEveryOtherForm) {
    const std::string key = "k";
    const JsonValue body = parse_json(R"({"purpose":"connection-test"})");
    const std::string good = sign_request(key, "device-1", 100, std::string(32, 'a'), body);
    EXPECT_TRUE(
        signature_matches(key, JsonValue::string_value(good), "device-1", 100, std::string(32, 'a'), body));

    // Only the exact lower-case hex text matches. Upper case, a trailing newline, one extra or
    // missing character, a changed digit and non-string values are all refused.
    std::string upper = good;
    for (auto& c : upper) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    std::string flipped = good;
    flipped[10] = flipped[10] == '0' ? '1' : '0';
    for (const JsonValue& wrong :
         {JsonValue::string_value(upper), JsonValue::string_value(good + "\n"),
          JsonValue::string_value(good + "0"), JsonValue::string_value(good.substr(1)),
          JsonValue::string_value(flipped), parse_json("12"), parse_json("null")}) {
        EXPECT_FALSE(signature_matches(key, wrong, "device-1", 100, std::string(32, 'a'), body));
    }
    // Another timestamp, nonce or body: another signature.
    EXPECT_FALSE(
        signature_matches(key, JsonValue::string_value(good), "device-1", 101, std::string(32, 'a'), body));
    EXPECT_FALSE(
        signature_matches(key, JsonValue::string_value(good), "device-1", 100, std::string(32, 'b'), body));
    EXPECT_FALSE(signature_matches(key, JsonValue::string_value(good), "device-1", 100, std::string(32, 'a'),
                                   parse_json(R"({"purpose":"other"})")));
}

struct AuthCase {
    const char* name;
    std::string device_id;  // JSON
    std::string timestamp;  // JSON
    std::string nonce;      // JSON
    // Expected: the returned timestamp, or the message.
    std::int64_t value;
    const char* message;
};

constexpr std::int64_t NOW = 1'700'000'000;
const std::string NONCE = "\"0123456789abcdef0123456789abcdef\"";
const std::string DEVICE = "\"phone-1\"";

class AuthFieldsTest : public ::testing::TestWithParam<AuthCase> {};

TEST_P(AuthFieldsTest, ConvertsOrRefuses) {
    const auto& c = GetParam();
    // Each of the three fields is parsed from its JSON text, so cases can supply any JSON type.
    const auto run = [&]() {
        return validate_auth_fields(parse_json(c.device_id), parse_json(c.timestamp), parse_json(c.nonce),
                                    NOW);
    };
    // A null message means the case must be accepted with exactly the expected timestamp.
    if (c.message == nullptr) {
        EXPECT_EQ(run(), c.value);
        return;
    }
    try {
        run();
        ADD_FAILURE() << "accepted";
    } catch (const ValidationError& e) {
        // The exception text must match exactly, which tells expired apart from invalid.
        EXPECT_STREQ(e.what(), c.message);
    }
}

constexpr const char* INVALID = "Invalid authentication request.";
constexpr const char* EXPIRED = "Authentication request expired.";

// The window is inclusive: 1699999700 (NOW − 300) passes and 1699999699 expires. Fractions
// truncate toward zero, so 1700000300.9 gives NOW + 300 instead of rounding to 301. Text with
// white space and a sign converts, while exponent text is invalid. Values far outside the range,
// even beyond int64, expire rather than being invalid. Device ids may be up to 128 characters and
// must not start with a point. Nonces must be exactly 32 lower-case hex characters.
INSTANTIATE_TEST_SUITE_P(
    Table, AuthFieldsTest,
    ::testing::Values(
        AuthCase{"integer", DEVICE, "1700000000", NONCE, NOW, nullptr},
        AuthCase{"window_edge_past", DEVICE, "1699999700", NONCE, NOW - 300, nullptr},
        AuthCase{"window_edge_future", DEVICE, "1700000300", NONCE, NOW + 300, nullptr},
        AuthCase{"beyond_past", DEVICE, "1699999699", NONCE, 0, EXPIRED},
        AuthCase{"beyond_future", DEVICE, "1700000301", NONCE, 0, EXPIRED},
        AuthCase{"digits_as_text", DEVICE, "\"1700000000\"", NONCE, NOW, nullptr},
        AuthCase{"text_with_white_space_and_sign", DEVICE, "\" +1700000001\\n\"", NONCE, NOW + 1, nullptr},
        AuthCase{"float_truncated", DEVICE, "1700000000.9", NONCE, NOW, nullptr},
        AuthCase{"float_truncated_not_rounded", DEVICE, "1700000300.9", NONCE, NOW + 300, nullptr},
        AuthCase{"exponent_text", DEVICE, "\"17e8\"", NONCE, 0, INVALID},
        AuthCase{"boolean", DEVICE, "true", NONCE, 0, INVALID},
        AuthCase{"null", DEVICE, "null", NONCE, 0, INVALID},
        AuthCase{"array", DEVICE, "[1700000000]", NONCE, 0, INVALID},
        AuthCase{"empty_text", DEVICE, "\"\"", NONCE, 0, INVALID},
        AuthCase{"huge_float", DEVICE, "1e300", NONCE, 0, EXPIRED},
        AuthCase{"twenty_digit_text", DEVICE, "\"99999999999999999999\"", NONCE, 0, EXPIRED},
        AuthCase{"int64_max", DEVICE, "9223372036854775807", NONCE, 0, EXPIRED},
        AuthCase{"int64_min", DEVICE, "-9223372036854775808", NONCE, 0, EXPIRED},
        AuthCase{"beyond_int64", DEVICE, "-99999999999999999999999", NONCE, 0, EXPIRED},
        AuthCase{"two_character_device", "\"ab\"", "1700000000", NONCE, 0, INVALID},
        AuthCase{"leading_point_device", "\".abc\"", "1700000000", NONCE, 0, INVALID},
        AuthCase{"device_128", "\"" + std::string(128, 'd') + "\"", "1700000000", NONCE, NOW, nullptr},
        AuthCase{"device_129", "\"" + std::string(129, 'd') + "\"", "1700000000", NONCE, 0, INVALID},
        AuthCase{"device_trailing_newline", "\"phone-1\\n\"", "1700000000", NONCE, 0, INVALID},
        AuthCase{"device_not_text", "12345", "1700000000", NONCE, 0, INVALID},
        AuthCase{"nonce_upper_case", DEVICE, "1700000000", "\"0123456789ABCDEF0123456789abcdef\"", 0,
                 INVALID},
        AuthCase{"nonce_trailing_newline", DEVICE, "1700000000", "\"0123456789abcdef0123456789abcdef\\n\"", 0,
                 INVALID},
        AuthCase{"nonce_short", DEVICE, "1700000000", "\"0123456789abcdef0123456789abcde\"", 0, INVALID},
        // The device id is checked before the timestamp.
        AuthCase{"bad_device_and_expired", "\"a\"", "1", NONCE, 0, INVALID}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(Base64, DecodesOnlyTheStrictForm) {
    EXPECT_EQ(base64::encode("f"), "Zg==");
    EXPECT_EQ(base64::encode("fo"), "Zm8=");
    EXPECT_EQ(base64::encode("foo"), "Zm9v");
    EXPECT_EQ(base64::encode_url_unpadded("\xfb\xff"), "-_8");
    // Each accepted form re-encodes to itself, so decoding accepts exactly one spelling per value.
    for (const char* good : {"", "Zg==", "Zm8=", "Zm9v", "+/+/"}) {
        const auto decoded = base64::decode_strict(good);
        ASSERT_TRUE(decoded.has_value()) << good;
        EXPECT_EQ(base64::encode(*decoded), good);
    }
    // Refused: missing or extra padding, non-zero leftover bits ('h' in Zh== and '9' in Zm9= leave
    // bits set), embedded or trailing white space, misplaced '=', the URL-safe characters - and _,
    // and data after padding.
    for (const char* bad : {"Zg", "Zg=", "Zg===", "Zh==", "Zm9=", "Zm 9v", "Zm9v\n",
                            "Z=g=", "=Zg=", "-_8=", "Zm9v====", "Zg==Zg=="}) {
        EXPECT_FALSE(base64::decode_strict(bad).has_value()) << bad;
    }
}

TEST(PairingSecret, NewSecretIsUrlSafeAndUnpadded) {
    const std::string a = new_pairing_secret();
    // 43 unpadded characters are what 32 bytes encode to (32 × 4 / 3 rounded up).
    EXPECT_EQ(a.size(), 43u);
    EXPECT_EQ(a.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos);
    // Two calls give different secrets.
    EXPECT_NE(a, new_pairing_secret());
}

TEST(MobileText, TrimsUnicodeWhiteSpaceAndCountsCodePoints) {
    EXPECT_EQ(mobile_text::trim("  Phone  "), "Phone");
    // No-break space, ideographic space, line separator and tab are trimmed from the ends, while
    // the inner space stays.
    EXPECT_EQ(mobile_text::trim("\xc2\xa0\xe3\x80\x80Ph one\xe2\x80\xa8\t"), "Ph one");
    // Not White_Space: the zero-width space and the information separators stay.
    EXPECT_EQ(mobile_text::trim("\xe2\x80\x8bX\x1f"), "\xe2\x80\x8bX\x1f");
    EXPECT_EQ(mobile_text::trim(" \n "), "");
    // "Bürö😀" is 10 UTF-8 bytes but 5 code points.
    EXPECT_EQ(mobile_text::code_point_count("Bürö😀"), 5u);
}

}  // namespace
}  // namespace qv::mobile_security
