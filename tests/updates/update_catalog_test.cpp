// The catalog and manifest contracts: what passes, how it is normalised, and which sentence each
// broken rule gives, in the order the rules are checked.
#include "updates/update_catalog.h"

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/errors.h"
#include "test_update_service.h"
#include "updates/update_url.h"

using namespace qv::updates;
using namespace qv::testing;
using nlohmann::json;

namespace {

const std::vector<std::string> HOSTS = {"Downloads.Updates.Example"};

std::string outcome(const json& catalog_value, const std::string& environment = "production",
                    const std::string& channel = "production") {
    try {
        validate_update_catalog(catalog_value, environment, channel, HOSTS, test_now());
        return "ok";
    } catch (const qv::UpdateError& e) {
        return std::string("update error: ") + e.what();
    } catch (const qv::ValidationError& e) {
        return e.what();
    }
}

struct Mutation {
    const char* label;
    std::function<void(json&)> change;
    const char* message;
};

json valid_catalog() {
    return catalog(desktop_release("5.1.0"), android_release("4.2.0"));
}

}  // namespace

TEST(UpdateCatalog, AcceptsAValidCatalogAndNormalisesFingerprints) {
    json value = valid_catalog();
    value["desktop"]["sha256"] = std::string(64, 'F');
    const json validated = validate_update_catalog(value, "production", "production", HOSTS, test_now());
    EXPECT_EQ(validated["desktop"]["sha256"], std::string(64, 'f'));
    EXPECT_EQ(validated["desktop"]["signer_certificate_sha256"], std::string(64, 'a'));
    EXPECT_EQ(validated["android"]["android_signing_certificate_sha256"], std::string(64, 'c'));
    EXPECT_EQ(validated["android"]["sha256"], std::string(64, 'b'));
    EXPECT_EQ(validated["catalog_version"], 7);

    EXPECT_EQ(outcome(catalog(nullptr, nullptr)), "ok");
    EXPECT_EQ(outcome(catalog(nullptr, nullptr), "staging", "staging"),
              "Update catalog belongs to another release channel.");
    json staging = catalog(nullptr, nullptr);
    staging["environment"] = "staging";
    staging["channel"] = "staging";
    EXPECT_EQ(outcome(staging, "staging", "staging"), "ok");
    // A build outside the two known environments refuses every catalog.
    EXPECT_EQ(outcome(catalog(nullptr, nullptr), "testing", "production"),
              "update error: This build's update channel is not supported.");
}

TEST(UpdateCatalog, RefusesEachBrokenRuleWithItsSentence) {
    const std::vector<Mutation> mutations = {
        {"extra key", [](json& c) { c["extra"] = 1; }, "Update catalog contract is invalid."},
        {"missing key", [](json& c) { c.erase("android"); }, "Update catalog contract is invalid."},
        {"not an object", [](json& c) { c = json::array(); }, "Update catalog contract is invalid."},
        {"ok false", [](json& c) { c["ok"] = false; }, "Update catalog schema is unsupported."},
        {"ok as 1", [](json& c) { c["ok"] = 1; }, "Update catalog schema is unsupported."},
        {"schema 2", [](json& c) { c["schema_version"] = 2; }, "Update catalog schema is unsupported."},
        {"schema 1.0", [](json& c) { c["schema_version"] = 1.0; }, "Update catalog schema is unsupported."},
        {"other channel", [](json& c) { c["channel"] = "staging"; },
         "Update catalog belongs to another release channel."},
        {"other environment", [](json& c) { c["environment"] = "Production"; },
         "Update catalog belongs to another release channel."},
        {"catalog 0", [](json& c) { c["catalog_version"] = 0; }, "Update catalog version is invalid."},
        {"catalog negative", [](json& c) { c["catalog_version"] = -3; },
         "Update catalog version is invalid."},
        {"catalog text", [](json& c) { c["catalog_version"] = "7"; }, "Update catalog version is invalid."},
        {"catalog beyond 64 bits", [](json& c) { c["catalog_version"] = std::uint64_t{1} << 63; },
         "Update catalog version is invalid."},
        {"release extra key", [](json& c) { c["desktop"]["notes"] = ""; },
         "Update release contract is invalid."},
        {"desktop with android keys", [](json& c) { c["desktop"] = android_release("5.1.0"); },
         "Update release contract is invalid."},
        {"wrong platform", [](json& c) { c["desktop"]["platform"] = "windows-arm64"; },
         "Update release contract is invalid."},
        {"release not object", [](json& c) { c["android"] = "4.2.0"; },
         "Update release contract is invalid."},
        {"version number", [](json& c) { c["desktop"]["version"] = 5.1; }, "Version must be text."},
        {"version syntax", [](json& c) { c["desktop"]["version"] = "5.1.0.1"; },
         "Version format is invalid."},
        {"minimum syntax", [](json& c) { c["desktop"]["minimum_version"] = "five"; },
         "Version format is invalid."},
        {"artifact short", [](json& c) { c["desktop"]["artifact_id"] = "a.exe"; },
         "Artifact identity is invalid."},
        {"artifact dots", [](json& c) { c["desktop"]["artifact_id"] = "desktop/../x.exe"; },
         "Artifact identity is invalid."},
        {"artifact blank", [](json& c) { c["desktop"]["artifact_id"] = "desktop/a b.exe"; },
         "Artifact identity is invalid."},
        {"android minimum desktop", [](json& c) { c["android"]["minimum_desktop_version"] = "5"; },
         "Version format is invalid."},
        {"android package", [](json& c) { c["android"]["package_name"] = "com.example.other"; },
         "Android package identity is invalid."},
        {"android fingerprint", [](json& c) { c["android"]["android_signing_certificate_sha256"] = "ab"; },
         "Android signing fingerprint is invalid."},
        {"http",
         [](json& c) {
             c["desktop"]["download_url"] =
                 "http://downloads.updates.example/updates/artifacts/desktop/quorvane-5.1.0.exe";
         },
         "Artifact URL must use HTTPS."},
        {"user info",
         [](json& c) {
             c["desktop"]["download_url"] =
                 "https://me@downloads.updates.example/updates/artifacts/desktop/quorvane-5.1.0.exe";
         },
         "Artifact URL must use HTTPS."},
        {"empty user info",
         [](json& c) {
             c["desktop"]["download_url"] =
                 "https://@downloads.updates.example/updates/artifacts/desktop/quorvane-5.1.0.exe";
         },
         "Artifact URL must use HTTPS."},
        {"fragment",
         [](json& c) {
             c["desktop"]["download_url"] =
                 "https://downloads.updates.example/updates/artifacts/desktop/quorvane-5.1.0.exe#";
         },
         "Artifact URL must use HTTPS."},
        {"no host",
         [](json& c) {
             c["desktop"]["download_url"] = "https:///updates/artifacts/desktop/quorvane-5.1.0.exe";
         },
         "Artifact URL must use HTTPS."},
        {"url number", [](json& c) { c["desktop"]["download_url"] = 7; }, "Artifact URL must use HTTPS."},
        {"other host",
         [](json& c) {
             c["desktop"]["download_url"] =
                 "https://evil.example/updates/artifacts/desktop/quorvane-5.1.0.exe";
         },
         "Artifact URL is not on the approved HTTPS origin."},
        {"wrong ending",
         [](json& c) {
             c["desktop"]["artifact_id"] = "desktop/quorvane.apk";
             c["desktop"]["download_url"] =
                 "https://downloads.updates.example/updates/artifacts/desktop/quorvane.apk";
         },
         "Artifact URL is not on the approved HTTPS origin."},
        {"explicit 443",
         [](json& c) {
             c["desktop"]["download_url"] =
                 "https://downloads.updates.example:443/updates/artifacts/desktop/quorvane-5.1.0.exe";
         },
         "Artifact URL contains unsupported routing data."},
        {"empty port",
         [](json& c) {
             c["desktop"]["download_url"] =
                 "https://downloads.updates.example:/updates/artifacts/desktop/quorvane-5.1.0.exe";
         },
         "Artifact URL contains unsupported routing data."},
        {"query",
         [](json& c) {
             c["desktop"]["download_url"] =
                 "https://downloads.updates.example/updates/artifacts/desktop/quorvane-5.1.0.exe?x=1";
         },
         "Artifact URL contains unsupported routing data."},
        {"other artifact",
         [](json& c) {
             c["desktop"]["download_url"] = "https://downloads.updates.example/updates/artifacts/other.exe";
         },
         "Artifact URL does not match its immutable identity."},
        {"dot segments",
         [](json& c) {
             c["desktop"]["download_url"] =
                 "https://downloads.updates.example/updates/x/../artifacts/desktop/quorvane-5.1.0.exe";
         },
         "Artifact URL does not match its immutable identity."},
        {"sha short", [](json& c) { c["desktop"]["sha256"] = std::string(63, 'a'); },
         "Artifact SHA-256 is invalid."},
        {"sha not hex", [](json& c) { c["desktop"]["sha256"] = std::string(64, 'g'); },
         "Artifact SHA-256 is invalid."},
        {"notes too long", [](json& c) { c["desktop"]["release_notes"] = std::string(20001, 'n'); },
         "Release notes are invalid."},
        {"notes null", [](json& c) { c["desktop"]["release_notes"] = nullptr; },
         "Release notes are invalid."},
        {"published garbage", [](json& c) { c["desktop"]["published_at"] = "yesterday"; },
         "Publication time is invalid."},
        {"published too long",
         [](json& c) { c["desktop"]["published_at"] = "2026-08-10T09:00:00.0000000000000000000000+00:00"; },
         "Publication time is invalid."},
        {"published naive", [](json& c) { c["desktop"]["published_at"] = "2026-08-10T09:00:00"; },
         "Publication time requires a timezone."},
        {"expiry naive", [](json& c) { c["desktop"]["token_expires_at"] = "2026-08-12T11:00:00"; },
         "Authorization expiry requires a timezone."},
        {"expiry garbage", [](json& c) { c["desktop"]["token_expires_at"] = 5; },
         "Authorization expiry is invalid."},
        {"expired one second ago", [](json& c) { c["desktop"]["token_expires_at"] = "2026-08-12T09:59:59Z"; },
         "Artifact authorization has expired."},
        {"expires now", [](json& c) { c["desktop"]["token_expires_at"] = "2026-08-12T12:00:00+02:00"; },
         "Artifact authorization has expired."},
        {"token 39", [](json& c) { c["desktop"]["artifact_token"] = std::string(39, 't'); },
         "Artifact authorization is invalid."},
        {"token 1801", [](json& c) { c["desktop"]["artifact_token"] = std::string(1801, 't'); },
         "Artifact authorization is invalid."},
        {"companion token 513", [](json& c) { c["android"]["artifact_token"] = std::string(513, 't'); },
         "Artifact authorization is invalid."},
        {"token line break",
         [](json& c) { c["desktop"]["artifact_token"] = std::string(40, 't') + "\r\nX-Evil: 1"; },
         "Artifact authorization is invalid."},
        {"signature policy", [](json& c) { c["desktop"]["signature_required"] = "yes"; },
         "Artifact signature policy is invalid."},
        {"signer", [](json& c) { c["desktop"]["signer_certificate_sha256"] = ""; },
         "Windows signer fingerprint is invalid."},
        // Rules are checked in order: the version wins over the later URL rule.
        {"first rule wins",
         [](json& c) {
             c["desktop"]["version"] = "x";
             c["desktop"]["download_url"] = "ftp://x";
         },
         "Version format is invalid."},
    };
    for (const Mutation& m : mutations) {
        json value = valid_catalog();
        m.change(value);
        EXPECT_EQ(outcome(value), m.message) << m.label;
    }
}

TEST(UpdateCatalog, AcceptsTheEdgesOfEachRule) {
    const std::vector<Mutation> accepted = {
        {"token 40", [](json& c) { c["desktop"]["artifact_token"] = std::string(40, 't'); }, "ok"},
        {"token 1800", [](json& c) { c["desktop"]["artifact_token"] = std::string(1800, 't'); }, "ok"},
        {"companion token 512", [](json& c) { c["android"]["artifact_token"] = std::string(512, 't'); }, "ok"},
        {"notes 20000 characters",
         [](json& c) {
             std::string notes;
             for (int i = 0; i < 20000; ++i)
                 notes += "\xC3\xA9";
             c["desktop"]["release_notes"] = notes;
         },
         "ok"},
        {"upper-case scheme and ending",
         [](json& c) {
             c["desktop"]["artifact_id"] = "desktop/Q.EXE";
             c["desktop"]["download_url"] =
                 "HTTPS://DOWNLOADS.updates.example/updates/artifacts/desktop/Q.EXE";
         },
         "ok"},
        {"signer null", [](json& c) { c["desktop"]["signer_certificate_sha256"] = nullptr; }, "ok"},
        {"minimum desktop null", [](json& c) { c["android"]["minimum_desktop_version"] = nullptr; }, "ok"},
        {"expiry a second ahead", [](json& c) { c["desktop"]["token_expires_at"] = "2026-08-12T10:00:01Z"; },
         "ok"},
    };
    for (const Mutation& m : accepted) {
        json value = valid_catalog();
        m.change(value);
        EXPECT_EQ(outcome(value), m.message) << m.label;
    }
}

TEST(UpdateManifest, ValidatesAndNormalises) {
    const json manifest = {{"latest_version", " 5.1.0 "},
                           {"minimum_supported", "v5.0"},
                           {"installer_url", "https://downloads.updates.example/q/Setup.EXE?build=7"},
                           {"sha256", std::string(64, 'D')},
                           {"release_notes", ""},
                           {"published", "  12 August 2026 "}};
    const json validated = validate_update_manifest(manifest);
    EXPECT_EQ(validated["latest_version"], "5.1.0");
    EXPECT_EQ(validated["sha256"], std::string(64, 'd'));
    EXPECT_EQ(validated["published"], "12 August 2026");
    EXPECT_EQ(validated.size(), 6u);

    const std::vector<Mutation> refusals = {
        {"extra", [](json& m) { m["artifact_token"] = "x"; },
         "Update manifest contains unsupported or missing fields."},
        {"missing", [](json& m) { m.erase("published"); },
         "Update manifest contains unsupported or missing fields."},
        {"version", [](json& m) { m["latest_version"] = "5"; }, "Version format is invalid."},
        {"minimum", [](json& m) { m["minimum_supported"] = nullptr; }, "Version must be text."},
        {"http", [](json& m) { m["installer_url"] = "http://downloads.updates.example/q/Setup.exe"; },
         "Installer URL must be a credential-free HTTPS .exe URL."},
        {"password",
         [](json& m) { m["installer_url"] = "https://u:p@downloads.updates.example/q/Setup.exe"; },
         "Installer URL must be a credential-free HTTPS .exe URL."},
        {"msi", [](json& m) { m["installer_url"] = "https://downloads.updates.example/q/Setup.msi"; },
         "Installer URL must be a credential-free HTTPS .exe URL."},
        {"sha", [](json& m) { m["sha256"] = "abc"; }, "Installer SHA-256 is invalid."},
        {"notes", [](json& m) { m["release_notes"] = json::array(); }, "Release notes are invalid."},
        {"published blank", [](json& m) { m["published"] = "   "; }, "Published date is invalid."},
        {"published long", [](json& m) { m["published"] = std::string(81, 'p'); },
         "Published date is invalid."},
    };
    for (const Mutation& m : refusals) {
        json value = manifest;
        m.change(value);
        try {
            validate_update_manifest(value);
            ADD_FAILURE() << m.label << " was accepted";
        } catch (const qv::ValidationError& e) {
            EXPECT_STREQ(e.what(), m.message) << m.label;
        }
    }
}

TEST(UpdateManifest, ComesFromACatalogReleaseWithTheDownloadAuthorization) {
    const json release =
        validate_update_catalog(valid_catalog(), "production", "production", HOSTS, test_now())["desktop"];
    const json manifest = catalog_release_to_manifest(release);
    EXPECT_EQ(manifest.size(), 10u);
    EXPECT_EQ(manifest["latest_version"], "5.1.0");
    EXPECT_EQ(manifest["minimum_supported"], "5.0.0");
    EXPECT_EQ(manifest["installer_url"], release["download_url"]);
    EXPECT_EQ(manifest["published"], "2026-08-10T09:00:00Z");
    EXPECT_EQ(manifest["artifact_token"], release["artifact_token"]);
    EXPECT_EQ(manifest["artifact_id"], "desktop/quorvane-5.1.0.exe");
    EXPECT_EQ(manifest["signature_required"], true);
    EXPECT_EQ(manifest["signer_certificate_sha256"], std::string(64, 'a'));
}

TEST(UpdateUrl, SeesEveryPartAsWritten) {
    UrlParts parts = split_url("HTTPS://Host.Example:443/a/../B.exe?#");
    EXPECT_TRUE(parts.parsed);
    EXPECT_EQ(parts.scheme, "https");
    EXPECT_EQ(parts.host, "host.example");
    EXPECT_TRUE(parts.has_port);
    EXPECT_TRUE(parts.has_query);
    EXPECT_TRUE(parts.has_fragment);
    EXPECT_EQ(parts.path, "/a/../B.exe");
    EXPECT_FALSE(split_url("https:/host.example/x").parsed);
    EXPECT_FALSE(split_url("https://host.example\\x").parsed);
    EXPECT_FALSE(split_url("https://host example/x").parsed);
    EXPECT_TRUE(split_url("https://[::1]/x").parsed);
    EXPECT_FALSE(split_url("https://[::1]/x").has_port);
    EXPECT_TRUE(split_url("https://[::1]:8443/x").has_port);
}
