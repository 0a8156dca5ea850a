// The companion install code: its payload rules in order, and the URL that carries it.
#include "updates/mobile_update.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <functional>
#include <nlohmann/json.hpp>

#include "test_update_service.h"
#include "updates/update_catalog.h"

using namespace qv::updates;
using namespace qv::testing;
using nlohmann::json;

namespace {

// The list includes a mixed-case spelling of the download host.
const std::vector<std::string> QR_HOSTS = {TEST_STAGING_HOST, "Downloads.Updates.Example"};

json validated_android() {
    // The release is validated for Android against the download host at the fixed test time, so
    // each payload starts from a release that passes.
    return validate_release(android_release("4.2.0"), "android", {TEST_DOWNLOAD_HOST}, test_now());
}

// Returns "ok" or the refusal's message, so each case compares one string; size refusals come as
// their own exception type.
std::string outcome(const json& payload, qv::iso8601::UtcTime now = test_now()) {
    try {
        validate_mobile_update_payload(payload, now, QR_HOSTS);
        return "ok";
    } catch (const qv::ValidationError& e) {
        return e.what();
    } catch (const MobileQrTooLarge& e) {
        return e.what();
    }
}

}  // namespace

TEST(MobileUpdate, PayloadCarriesExactlyTheReleaseFields) {
    const json payload = mobile_update_payload(validated_android());
    // The payload has exactly these eleven keys; no other release field is carried.
    EXPECT_EQ(payload,
              (json{{"schema", "quorvane-mobile-update"},
                    {"version", 1},
                    {"app_version", "4.2.0"},
                    {"download_url",
                     "https://downloads.updates.example/updates/artifacts/android/capture-4.2.0.apk"},
                    {"sha256", std::string(64, 'b')},
                    {"artifact_token", "mobile-" + std::string(40, 'z')},
                    {"artifact_id", "android/capture-4.2.0.apk"},
                    {"expires_at", "2026-08-12T10:15:00Z"},
                    {"package_name", "com.example.vantrel_capture"},
                    {"signing_certificate_sha256", std::string(64, 'c')},
                    {"minimum_desktop_version", "v5.0"}}));
    EXPECT_EQ(outcome(payload), "ok");
}

TEST(MobileUpdate, RefusesEachBrokenRuleWithItsSentence) {
    struct Case {
        const char* label;
        std::function<void(json&)> change;
        const char* message;
    };
    const std::string url = "https://downloads.updates.example/updates/artifacts/android/capture-4.2.0.apk";
    // Each case breaks one rule in an otherwise valid payload; the sentence shows which check
    // caught it, so "version true" counts as a schema refusal even though true is a JSON boolean.
    const std::vector<Case> cases = {
        {"extra key", [](json& p) { p["device"] = "x"; }, "Mobile update QR fields are invalid."},
        {"missing key", [](json& p) { p.erase("minimum_desktop_version"); },
         "Mobile update QR fields are invalid."},
        {"schema", [](json& p) { p["schema"] = "quorvane-pairing"; },
         "Mobile update QR schema is unsupported."},
        {"version 2", [](json& p) { p["version"] = 2; }, "Mobile update QR schema is unsupported."},
        {"version true", [](json& p) { p["version"] = true; }, "Mobile update QR schema is unsupported."},
        {"http", [&](json& p) { p["download_url"] = "http" + url.substr(5); },
         "Mobile update URL is not approved."},
        {"unapproved host",
         [](json& p) {
             p["download_url"] = "https://cdn.example/updates/artifacts/android/capture-4.2.0.apk";
         },
         "Mobile update URL is not approved."},
        {"port",
         [](json& p) {
             // Even the default port 443, when written out, is refused.
             p["download_url"] =
                 "https://downloads.updates.example:443/updates/artifacts/android/capture-4.2.0.apk";
         },
         "Mobile update URL is not approved."},
        {"query", [&](json& p) { p["download_url"] = url + "?a=1"; }, "Mobile update URL is not approved."},
        {"fragment", [&](json& p) { p["download_url"] = url + "#"; }, "Mobile update URL is not approved."},
        {"user",
         [](json& p) {
             // User info in the URL is refused.
             p["download_url"] =
                 "https://u@downloads.updates.example/updates/artifacts/android/capture-4.2.0.apk";
         },
         "Mobile update URL is not approved."},
        {"exe",
         [](json& p) {
             // An .exe on the Android path is refused.
             p["download_url"] = "https://downloads.updates.example/updates/artifacts/android/capture.exe";
         },
         "Mobile update URL is not approved."},
        {"sha", [](json& p) { p["sha256"] = "b"; }, "Mobile update integrity metadata is invalid."},
        {"signing", [](json& p) { p["signing_certificate_sha256"] = nullptr; },
         "Mobile update integrity metadata is invalid."},
        {"package", [](json& p) { p["package_name"] = "com.example.vantrel"; },
         "Mobile package identity is invalid."},
        {"token short", [](json& p) { p["artifact_token"] = std::string(39, 'm'); },
         "Mobile update authorization is invalid."},
        {"artifact", [](json& p) { p["artifact_id"] = "android/../x.apk"; },
         "Mobile update artifact identity is invalid."},
        {"artifact mismatch", [](json& p) { p["artifact_id"] = "android/other-4.2.0.apk"; },
         "Mobile update URL does not match its artifact identity."},
        {"expiry garbage", [](json& p) { p["expires_at"] = "soon"; },
         "Mobile update authorization expiry is invalid."},
        {"expiry naive", [](json& p) { p["expires_at"] = "2026-08-12T11:00:00"; },
         "Mobile update authorization has expired."},
        {"expired", [](json& p) { p["expires_at"] = "2026-08-12T09:00:00Z"; },
         "Mobile update authorization has expired."},
        {"token over what a scannable code holds", [](json& p) { p["artifact_token"] = std::string(513, 'm'); },
         "Mobile update authorization is invalid."},
        {"too large",
         [](json& p) {
             // 512 is the longest token accepted; the 2400 control bytes each dump as a
             // six-character escape, 14400 characters, so the payload fails the size check rather
             // than the token check.
             p["artifact_token"] = std::string(512, 'm');
             p["minimum_desktop_version"] = std::string(2400, '\x01');
         },
         "Mobile update QR is too large."},
        {"token mentions a case", [](json& p) { p["artifact_token"] = "abcCASE" + std::string(40, 'm'); },
         "Mobile update QR contains forbidden data."},
        {"invoice anywhere", [](json& p) { p["app_version"] = "4.2.0-Invoice"; },
         "Mobile update QR contains forbidden data."},
        {"access token", [](json& p) { p["artifact_token"] = std::string(40, 'm') + "access_token"; },
         "Mobile update QR contains forbidden data."},
    };
    // A fresh valid payload for each case, so changes never build up across cases.
    for (const Case& c : cases) {
        json payload = mobile_update_payload(validated_android());
        c.change(payload);
        EXPECT_EQ(outcome(payload), c.message) << c.label;
    }
}

TEST(MobileUpdate, QrUrlCarriesThePayloadOnlyInTheFragment) {
    const json release = validated_android();
    // The payload travels only in the fragment, which clients do not send to the server in HTTP
    // requests.
    const std::string url = mobile_install_qr_url(release, test_now(), QR_HOSTS);
    const std::string prefix = "https://downloads.updates.example/mobile/install/#";
    ASSERT_TRUE(url.starts_with(prefix)) << url;
    const std::string encoded = url.substr(prefix.size());
    // The encoding is base64url without padding: none of +, / or = appear.
    EXPECT_EQ(encoded.find_first_of("+/="), std::string::npos);
    const QByteArray decoded =
        QByteArray::fromBase64(QByteArray::fromStdString(encoded),
                               QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    // Compact, keys sorted.
    EXPECT_EQ(decoded.toStdString(), mobile_update_payload(release).dump());
    EXPECT_TRUE(decoded.startsWith("{\"app_version\":\"4.2.0\",\"artifact_id\":"));

    // Built a second before the authorization expires it works; at the expiry it does not.
    const auto expiry = qv::iso8601::to_utc(*qv::iso8601::parse_datetime("2026-08-12T10:15:00+00:00"));
    EXPECT_NO_THROW(mobile_install_qr_url(release, expiry - std::chrono::seconds(1), QR_HOSTS));
    // At the exact expiry instant the authorization already counts as expired.
    EXPECT_THROW(mobile_install_qr_url(release, expiry, QR_HOSTS), qv::ValidationError);

    // A payload within 4096 bytes can still give a URL beyond them.
    json long_token = release;
    // A 512-character token and a 2602-character version keep the JSON payload within 4096 bytes,
    // but base64 adds a third, so the URL grows past 4096.
    long_token["artifact_token"] = std::string(512, 'm');
    long_token["release_notes"] = "";
    long_token["minimum_desktop_version"] = "5." + std::string(2600, '1');
    try {
        mobile_install_qr_url(long_token, test_now(), QR_HOSTS);
        ADD_FAILURE() << "a URL over 4096 bytes was built";
    } catch (const MobileQrTooLarge& e) {
        // The URL size refusal has its own sentence, naming the installation QR rather than the
        // payload.
        EXPECT_STREQ(e.what(), "Mobile installation QR is too large.");
    }
}
