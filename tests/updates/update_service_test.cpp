// The update service client, the catalog fetch and the plain manifest fetch against a real
// HTTPS server on loopback whose certificate comes from a test CA.
#include "updates/update_service.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "common/errors.h"
#include "support/temp_app_data.h"
#include "test_update_service.h"

using namespace qv::updates;
using namespace qv::testing;
using nlohmann::json;

namespace {

// Each test gets a fresh temporary directory, a loopback service rooted in it, and a client aimed
// at that service's API root using its HTTPS options, which trust the test CA. Members are built
// in declaration order, so dir must come before service, and service before client, which reads
// service.config() and service.https().
class UpdateServiceTest : public ::testing::Test {
protected:
    TempDir dir;
    TestUpdateService service{dir.path()};
    UpdateServiceClient client{service.config().api_root, service.https()};

    // Runs the full catalog fetch as desktop "v5.0" and Android "4.0.0" on the production
    // channels, allowing only TEST_DOWNLOAD_HOST, and returns "ok" or the UpdateError message.
    // Only UpdateError is caught, so a failure of any other type fails the test rather than
    // matching a message.
    std::string fetch_outcome() {
        try {
            fetch_update_catalog(client, "v5.0", std::string("4.0.0"), "production", "production",
                                 {TEST_DOWNLOAD_HOST}, test_now());
            return "ok";
        } catch (const qv::UpdateError& e) {
            return e.what();
        }
    }

    // The failure of one request: its kind, status and code.
    std::string failure(const std::string& path = "/updates/check") {
        try {
            // The path is relative to the API root, so the default path reaches
            // /api/v1/updates/check, the path the replies are registered under.
            client.request("POST", path, json::object());
            return "no failure";
        } catch (const ServiceClientError& e) {
            // Indexed by the integer value of ServiceFailure, so this order must follow the
            // enumerators' order. An empty code still leaves its leading space, so a protocol
            // failure on 400 reads "protocol 400 ". The request id and its space are added only
            // when present, as in "api 403 TOKEN_REVOKED r-1".
            const char* kinds[] = {"invalid-argument", "network", "tls", "protocol", "api"};
            return std::string(kinds[static_cast<int>(e.kind())]) + " " + std::to_string(e.status()) + " " +
                   e.code() + (e.request_id().empty() ? "" : " " + e.request_id());
        }
    }
};

}  // namespace

TEST_F(UpdateServiceTest, ChecksForUpdatesAndValidatesTheCatalog) {
    // The reply is keyed by the full path, so check_updates must join the API root and
    // /updates/check. The Date header is where server_time is read from, as the 10:00:05 check
    // below shows.
    service.set_reply("POST", "/api/v1/updates/check",
                      Reply{200,
                            catalog(desktop_release("5.1.0"), android_release("4.2.0")).dump(),
                            "application/json",
                            {{"Date", "Wed, 12 Aug 2026 10:00:05 GMT"}}});
    const ServiceResponse answer = client.check_updates("v5.0", std::nullopt, "production");
    EXPECT_EQ(answer.body["catalog_version"], 7);
    ASSERT_TRUE(answer.server_time.has_value());
    EXPECT_EQ(qv::iso8601::format_utc_z(*answer.server_time), "2026-08-12T10:00:05Z");

    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/api/v1/updates/check");
    // A missing Android version is sent as JSON null. The body is compared byte for byte, so key
    // order and the absence of spaces both matter.
    EXPECT_EQ(requests[0].body,
              R"({"android_version":null,"channel":"production","desktop_version":"v5.0"})");
    EXPECT_EQ(requests[0].headers.at("accept"), "application/json");
    EXPECT_EQ(requests[0].headers.at("user-agent"), "Quorvane/5.0");
    EXPECT_EQ(requests[0].headers.at("content-type"), "application/json");

    // The catalog fetch goes through the same endpoint with the reply registered above, and this
    // time it sends the Android version it was given.
    const json validated = fetch_update_catalog(client, "v5.0", std::string("4.0.0"), "production",
                                                "production", {TEST_DOWNLOAD_HOST}, test_now());
    EXPECT_EQ(validated["desktop"]["signer_certificate_sha256"], std::string(64, 'a'));
    EXPECT_EQ(service.requests().back().body,
              R"({"android_version":"4.0.0","channel":"production","desktop_version":"v5.0"})");
}

TEST_F(UpdateServiceTest, ServiceFailuresAreTypedByWhatWentWrong) {
    struct Case {
        const char* label;
        Reply reply;
        const char* expected;
    };
    // A body of exactly this many bytes is the largest accepted, so each case that adds to big
    // goes over the limit by those extra bytes.
    const std::string big(MAX_SERVICE_RESPONSE_BYTES, ' ');
    // An error status with a readable JSON error body becomes an Api failure carrying its code and
    // request id. When that body is unreadable or too large, the code falls back to
    // REQUEST_FAILED. An error body with other keys or ok:true, and any malformed or oversized
    // success reply, is a Protocol failure with no code. 201 is not accepted, and the 302 redirect
    // is not followed.
    const std::vector<Case> cases = {
        {"API error body",
         {403, R"({"ok":false,"error":"TOKEN_REVOKED","message":"no","request_id":"r-1"})",
          "application/json"},
         "api 403 TOKEN_REVOKED r-1"},
        {"API error without code", {503, R"({"ok":false})", "application/json"}, "api 503 REQUEST_FAILED"},
        {"unreadable error body", {500, "<html>oops</html>", "text/html"}, "api 500 REQUEST_FAILED"},
        {"error body too large", {500, "{\"ok\":false}" + big, "application/json"}, "api 500 REQUEST_FAILED"},
        {"error body with other keys",
         {400, R"({"ok":false,"detail":"x"})", "application/json"},
         "protocol 400 "},
        {"error body claiming success", {400, R"({"ok":true})", "application/json"}, "protocol 400 "},
        {"not JSON", {200, "catalog", "text/plain"}, "protocol 200 "},
        {"JSON array", {200, "[1]", "application/json"}, "protocol 200 "},
        {"deep nesting",
         {200, std::string(5000, '[') + std::string(5000, ']'), "application/json"},
         "protocol 200 "},
        {"not UTF-8", {200, "{\"a\":\"\xFF\"}", "application/json"}, "protocol 200 "},
        {"declared too large",
         {200, "{}", "application/json", {}, Reply::Framing::Declared, MAX_SERVICE_RESPONSE_BYTES + 1},
         "protocol 200 "},
        {"streamed too large",
         {200, "{\"a\":\"" + big + "\"}", "application/json", {}, Reply::Framing::Chunked},
         "protocol 200 "},
        {"length not a number",
         {200, "{}", "application/json", {{"Content-Length", "2.0"}}},
         "protocol 200 "},
        {"unexpected success status", {201, "{}", "application/json"}, "protocol 201 "},
        {"redirect",
         {302, "{}", "application/json", {{"Location", "https://api.updates.example/api/v1/other"}}},
         "protocol 302 "},
    };
    // Each case replaces the previous reply on the same path, and its label is printed when the
    // expectation fails.
    for (const Case& c : cases) {
        service.set_reply("POST", "/api/v1/updates/check", c.reply);
        EXPECT_EQ(failure(), c.expected) << c.label;
    }
    // Exactly 262144 bytes is within the limit.
    service.set_reply("POST", "/api/v1/updates/check",
                      Reply{200, "{\"a\":\"" + std::string(MAX_SERVICE_RESPONSE_BYTES - 8, 'x') + "\"}",
                            "application/json"});
    // The body is 6 bytes of {"a":" plus MAX_SERVICE_RESPONSE_BYTES - 8 x's plus 2 bytes of "}.
    // That totals the limit exactly, just below the too-large cases above.
    EXPECT_EQ(failure(), "no failure");

    // A query, a missing leading slash or a fragment in the path is refused before any request is
    // made, so the status stays 0 and there is no code.
    EXPECT_EQ(failure("/updates/check?x=1"), "invalid-argument 0 ");
    EXPECT_EQ(failure("updates/check"), "invalid-argument 0 ");
    EXPECT_EQ(failure("/updates/check#top"), "invalid-argument 0 ");
    // An API root with a trailing slash or an http scheme is refused as an invalid argument. The
    // constructor and the call share one try, so either may be the one that throws.
    for (const char* root : {"https://api.updates.example/api/v1/", "http://api.updates.example/api/v1"}) {
        try {
            UpdateServiceClient(root, service.https()).check_updates("v5.0", std::nullopt, "production");
            ADD_FAILURE() << root;
        } catch (const ServiceClientError& e) {
            EXPECT_EQ(e.kind(), ServiceFailure::InvalidArgument) << root;
        }
    }
}

TEST_F(UpdateServiceTest, TransportFailuresAreTlsOrNetwork) {
    // The reply itself is valid, so each failure below comes from the connection.
    service.set_json("POST", "/api/v1/updates/check", catalog(nullptr, nullptr));
    // Without the test CA the server's certificate cannot be verified.
    HttpsOptions untrusted = service.https();
    untrusted.ca_file.clear();
    try {
        UpdateServiceClient(service.config().api_root, untrusted)
            .check_updates("v5.0", std::nullopt, "production");
        ADD_FAILURE() << "an unverified server was trusted";
    } catch (const ServiceClientError& e) {
        EXPECT_EQ(e.kind(), ServiceFailure::Tls);
    }
    // A host name the certificate does not carry fails the same way.
    HttpsOptions other_name = service.https();
    // This entry routes other.example port 443 to the loopback server. The handshake therefore
    // reaches the real server, but its certificate does not name that host.
    other_name.connect_to.push_back("other.example:443:127.0.0.1:" + std::to_string(service.port()));
    try {
        UpdateServiceClient("https://other.example/api/v1", other_name)
            .check_updates("v5.0", std::nullopt, "production");
        ADD_FAILURE() << "a certificate for other names was accepted";
    } catch (const ServiceClientError& e) {
        EXPECT_EQ(e.kind(), ServiceFailure::Tls);
    }
    // A second server is started in this block and destroyed at its end. The test relies on that
    // server's port then refusing connections.
    int closed_port = 0;
    {
        TempDir other;
        TestUpdateService stopped(other.path());
        closed_port = stopped.port();
    }
    HttpsOptions nobody = service.https();
    // Assigning rather than appending replaces any mapping that service.https() had for
    // TEST_API_HOST, so the request can only go to the closed port.
    nobody.connect_to = {std::string(TEST_API_HOST) + ":443:127.0.0.1:" + std::to_string(closed_port)};
    try {
        UpdateServiceClient(service.config().api_root, nobody)
            .check_updates("v5.0", std::nullopt, "production");
        ADD_FAILURE() << "a closed port answered";
    } catch (const ServiceClientError& e) {
        EXPECT_EQ(e.kind(), ServiceFailure::Network);
    }
}

// A reply lacking the "android" key is reported the same way as an error status: unavailable or
// refused. A catalog that arrives but fails its checks is reported as malformed. Here that means
// one built with 0 as catalog's third argument, or one whose desktop token_expires_at the fetch
// rejects.
TEST_F(UpdateServiceTest, CatalogFetchWrapsEveryFailureAsAnUpdateError) {
    service.set_json("POST", "/api/v1/updates/check", catalog(desktop_release("5.1.0"), nullptr));
    EXPECT_EQ(fetch_outcome(), "ok");
    json missing = catalog(nullptr, nullptr);
    missing.erase("android");
    service.set_json("POST", "/api/v1/updates/check", missing);
    EXPECT_EQ(fetch_outcome(), "The update service is unavailable or refused access.");
    service.set_json("POST", "/api/v1/updates/check", {{"ok", false}, {"error", "CHANNEL_CLOSED"}}, 410);
    EXPECT_EQ(fetch_outcome(), "The update service is unavailable or refused access.");
    json old = catalog(desktop_release("5.1.0"), nullptr, 0);
    service.set_json("POST", "/api/v1/updates/check", old);
    EXPECT_EQ(fetch_outcome(), "The update catalog is malformed.");
    json expired = catalog(desktop_release("5.1.0"), nullptr);
    expired["desktop"]["token_expires_at"] = "2026-08-12T09:59:59Z";
    service.set_json("POST", "/api/v1/updates/check", expired);
    EXPECT_EQ(fetch_outcome(), "The update catalog is malformed.");
}

// The plain manifest fetch is a GET on the given URL. The downloads host reaches the loopback
// server through service.https(), so the service records the request.
TEST_F(UpdateServiceTest, PlainManifestFetch) {
    const json manifest = {{"latest_version", "5.2.0"},
                           {"minimum_supported", "5.0.0"},
                           {"installer_url", "https://downloads.updates.example/Setup.exe"},
                           {"sha256", std::string(64, 'E')},
                           {"release_notes", "Notes"},
                           {"published", "2026-08-01"}};
    service.set_json("GET", "/manifest.json", manifest);
    const json fetched =
        fetch_update_manifest("https://downloads.updates.example/manifest.json?ring=&x=a%20b", "v5.0",
                              std::chrono::seconds(8), service.https());
    // The sha256 is served in upper case and comes back in lower case.
    EXPECT_EQ(fetched["sha256"], std::string(64, 'e'));
    const auto request = service.requests().back();
    // The URL's query is kept as written, including its empty value and percent escape, and
    // current_version is appended after an ampersand.
    EXPECT_EQ(request.path, "/manifest.json?ring=&x=a%20b&current_version=v5.0");
    EXPECT_EQ(request.headers.at("user-agent"), "Quorvane/v5.0");

    // Same pattern as fetch_outcome: the UpdateError message, or "ok".
    auto outcome = [&](const std::string& url) {
        try {
            fetch_update_manifest(url, "v5.0", std::chrono::seconds(8), service.https());
            return std::string("ok");
        } catch (const qv::UpdateError& e) {
            return std::string(e.what());
        }
    };
    // A redirect to another HTTPS URL is followed through to the manifest. A redirect to http
    // fails as unavailable, while an http URL given directly is refused with its own message.
    service.set_reply(
        "GET", "/moved.json",
        Reply{302, "", "text/plain", {{"Location", "https://downloads.updates.example/manifest.json"}}});
    EXPECT_EQ(outcome("https://downloads.updates.example/moved.json"), "ok");
    service.set_reply(
        "GET", "/insecure.json",
        Reply{302, "", "text/plain", {{"Location", "http://downloads.updates.example/manifest.json"}}});
    EXPECT_EQ(outcome("https://downloads.updates.example/insecure.json"),
              "The update service is unavailable.");
    EXPECT_EQ(outcome("http://downloads.updates.example/manifest.json"),
              "Update manifest URL must use HTTPS.");
    // No reply is registered for this path, and that is reported as unavailable.
    EXPECT_EQ(outcome("https://downloads.updates.example/missing.json"),
              "The update service is unavailable.");
    // One byte over the limit gives the size message, even though the body would not parse as JSON
    // either.
    service.set_reply("GET", "/big.json", Reply{200, std::string(MAX_SERVICE_RESPONSE_BYTES + 1, ' ')});
    EXPECT_EQ(outcome("https://downloads.updates.example/big.json"), "Update manifest is too large.");
    // A Content-Length that is not a plain number makes the response malformed. That is a
    // different message from an invalid manifest.
    service.set_reply("GET", "/odd.json",
                      Reply{200, "{}", "application/json", {{"Content-Length", "2 bytes"}}});
    EXPECT_EQ(outcome("https://downloads.updates.example/odd.json"),
              "Update manifest response is malformed.");
    json broken = manifest;
    // Only the installer URL changes, so its .zip ending alone makes the manifest invalid.
    broken["installer_url"] = "https://downloads.updates.example/Setup.zip";
    service.set_json("GET", "/broken.json", broken);
    EXPECT_EQ(outcome("https://downloads.updates.example/broken.json"), "The update manifest is malformed.");
}
