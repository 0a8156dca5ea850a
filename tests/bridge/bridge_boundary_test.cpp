// The request boundary and the header step on every listener, called with a real HTTP client:
// answers by listener, origin, method and content type, automatic OPTIONS and HEAD answers, the
// LAN rate limit, static files, framing rules, and the server's own "/health".
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/rate_limiter.h"
#include "bridge_server_fixture.h"

namespace qv::bridge::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Which cross-origin headers a case expects. None means no Access-Control-Allow-Origin, Vary or
// Access-Control-Allow-Methods. Simple means the request's own Origin is echoed with "Vary:
// Origin" but no method list. Preflight adds the fixed methods, headers and max age.
enum class Cors { None, Simple, Preflight };

// Each case is sent once through the fixture's call() to one listener. The answer is checked for
// status, security headers, body form and cross-origin headers, so one table covers origin,
// preflight, content type, routing and listener rules together.
TEST_F(BridgeServerTest, BoundaryAnswersEachRequestByItsListenerOriginMethodAndType) {
    using K = ListenerKind;
    const std::string json_body = R"({"sender": "a"})";
    // Builds preflight headers. A nullptr argument leaves that header out, which lets the cases
    // below send a preflight missing its Origin, its requested method or its requested headers.
    auto preflight = [](const char* origin, const char* method, const char* headers) {
        httplib::Headers h;
        if (origin != nullptr) {
            h.emplace("Origin", origin);
        }
        if (method != nullptr) {
            h.emplace("Access-Control-Request-Method", method);
        }
        if (headers != nullptr) {
            h.emplace("Access-Control-Request-Headers", headers);
        }
        return h;
    };
    struct Case {
        const char* name;
        ListenerKind listener;
        Call call;
        int status;
        std::string error;  // empty: not an error envelope
        // Defaults to None, so every case that omits it also asserts that no cross-origin headers
        // came back.
        Cors cors = Cors::None;
    };
    // The order of checks shows in these rows. A foreign origin gets 403 even with a plain-text
    // body, so the origin is judged before the content type. An allowed origin with plain text
    // gets 415 and still carries Simple headers. A refused preflight from an allowed origin
    // carries full Preflight headers. Dot segments are not part of this table, but "/health/" does
    // not match "/health".
    const std::vector<Case> cases = {
        // Origins on the loopback HTTP listener's API paths.
        {"foreign origin",
         K::LoopbackHttp,
         {"POST", "/email-context", {{"Origin", FOREIGN_ORIGIN}}, json_body, "application/json"},
         403,
         "Origin not allowed."},
        {"origin with trailing slash",
         K::LoopbackHttp,
         {"POST", "/email-context", {{"Origin", "https://localhost:5056/"}}, json_body, "application/json"},
         403,
         "Origin not allowed."},
        {"foreign origin before content type",
         K::LoopbackHttp,
         {"POST", "/email-context", {{"Origin", FOREIGN_ORIGIN}}, "x", "text/plain"},
         403,
         "Origin not allowed."},
        {"allowed origin",
         K::LoopbackHttp,
         {"POST", "/email-context", {{"Origin", OTHER_ORIGIN}}, json_body, "application/json"},
         200,
         "",
         Cors::Simple},
        {"no origin",
         K::LoopbackHttp,
         {"POST", "/email-context", {}, json_body, "application/json"},
         200,
         ""},
        {"allowed origin, plain text",
         K::LoopbackHttp,
         {"POST", "/email-context", {{"Origin", ALLOWED_ORIGIN}}, "x", "text/plain"},
         415,
         "Content-Type must be application/json.",
         Cors::Simple},
        // Preflights.
        {"preflight accepted",
         K::LoopbackHttp,
         {"OPTIONS", "/save-email-time", preflight(ALLOWED_ORIGIN, "POST", "Content-Type")},
         204,
         "",
         Cors::Preflight},
        {"preflight method in lower case, blank header items",
         K::LoopbackHttp,
         {"OPTIONS", "/log-email", preflight(OTHER_ORIGIN, "post", " , content-type ,")},
         204,
         "",
         Cors::Preflight},
        {"preflight without requested headers",
         K::LoopbackHttp,
         {"OPTIONS", "/addin-version", preflight(ALLOWED_ORIGIN, "POST", nullptr)},
         204,
         "",
         Cors::Preflight},
        {"preflight asking for another header",
         K::LoopbackHttp,
         {"OPTIONS", "/save-email-time", preflight(ALLOWED_ORIGIN, "POST", "Content-Type, X-Requested-With")},
         403,
         "Preflight not allowed.",
         Cors::Preflight},
        {"preflight for GET",
         K::LoopbackHttp,
         {"OPTIONS", "/save-email-time", preflight(ALLOWED_ORIGIN, "GET", "Content-Type")},
         403,
         "Preflight not allowed.",
         Cors::Preflight},
        {"preflight without method",
         K::LoopbackHttp,
         {"OPTIONS", "/save-email-time", preflight(ALLOWED_ORIGIN, nullptr, "Content-Type")},
         403,
         "Preflight not allowed.",
         Cors::Preflight},
        {"preflight without origin",
         K::LoopbackHttp,
         {"OPTIONS", "/save-email-time", preflight(nullptr, "POST", "Content-Type")},
         403,
         "Preflight not allowed."},
        {"preflight from a foreign origin",
         K::LoopbackHttp,
         {"OPTIONS", "/save-email-time", preflight(FOREIGN_ORIGIN, "POST", "Content-Type")},
         403,
         "Origin not allowed."},
        // Outside the API paths there are no cross-origin rules.
        {"automatic OPTIONS outside the API paths",
         K::LoopbackHttp,
         {"OPTIONS", "/health", preflight(ALLOWED_ORIGIN, "POST", "X-Other")},
         200,
         ""},
        {"GET with a foreign origin outside the API paths",
         K::LoopbackHttp,
         {"GET", "/health", {{"Origin", FOREIGN_ORIGIN}}},
         200,
         ""},
        // Content types of PUT, POST and PATCH, on any path.
        {"JSON with charset",
         K::LoopbackHttp,
         {"POST", "/email-context", {}, json_body, "application/json; charset=utf-8"},
         200,
         ""},
        {"JSON subtype",
         K::LoopbackHttp,
         {"POST", "/email-context", {}, json_body, "application/vnd.qv+json"},
         200,
         ""},
        {"JSON in capitals",
         K::LoopbackHttp,
         {"POST", "/email-context", {}, json_body, "Application/JSON"},
         200,
         ""},
        {"text/json",
         K::LoopbackHttp,
         {"POST", "/email-context", {}, json_body, "text/json"},
         415,
         "Content-Type must be application/json."},
        {"application/jsonp",
         K::LoopbackHttp,
         {"POST", "/email-context", {}, json_body, "application/jsonp"},
         415,
         "Content-Type must be application/json."},
        {"no content type",
         K::LoopbackHttp,
         {"POST", "/email-context"},
         415,
         "Content-Type must be application/json."},
        {"multipart",
         K::LoopbackHttp,
         {"POST", "/email-context", {}, "--x--", "multipart/form-data; boundary=x"},
         415,
         "Content-Type must be application/json."},
        {"plain text to a path without route",
         K::LoopbackHttp,
         {"POST", "/nowhere", {}, "x", "text/plain"},
         415,
         "Content-Type must be application/json."},
        {"PUT plain text",
         K::LoopbackHttp,
         {"PUT", "/email-context", {}, "x", "text/plain"},
         415,
         "Content-Type must be application/json."},
        {"PATCH plain text",
         K::LoopbackHttp,
         {"PATCH", "/mobile-sync", {}, "x", "text/plain"},
         415,
         "Content-Type must be application/json."},
        {"GET with plain text", K::LoopbackHttp, {"GET", "/health", {}, "", "text/plain"}, 200, ""},
        // Routing.
        {"PUT JSON",
         K::LoopbackHttp,
         {"PUT", "/email-context", {}, json_body, "application/json"},
         405,
         "Method not allowed."},
        {"DELETE", K::LoopbackHttp, {"DELETE", "/email-context"}, 405, "Method not allowed."},
        {"GET on a POST route", K::LoopbackHttp, {"GET", "/email-context"}, 405, "Method not allowed."},
        {"POST on a GET route",
         K::LoopbackHttp,
         {"POST", "/health", {}, json_body, "application/json"},
         405,
         "Method not allowed."},
        {"no route", K::LoopbackHttp, {"GET", "/nowhere"}, 404, "Not found."},
        {"OPTIONS without route", K::LoopbackHttp, {"OPTIONS", "/nowhere"}, 404, "Not found."},
        {"path with trailing slash", K::LoopbackHttp, {"GET", "/health/"}, 404, "Not found."},
        // The HTTPS listener serves the API without cross-origin rules.
        {"foreign origin over HTTPS",
         K::LoopbackHttps,
         {"POST", "/email-context", {{"Origin", FOREIGN_ORIGIN}}, json_body, "application/json"},
         200,
         ""},
        {"add-in OPTIONS handler over HTTPS", K::LoopbackHttps, {"OPTIONS", "/addin-version"}, 204, ""},
        {"automatic OPTIONS over HTTPS", K::LoopbackHttps, {"OPTIONS", "/email-context"}, 200, ""},
        {"task pane over HTTPS", K::LoopbackHttps, {"GET", "/taskpane.html"}, 200, ""},
        {"plain text over HTTPS",
         K::LoopbackHttps,
         {"POST", "/mobile-sync", {}, "x", "text/plain"},
         415,
         "Content-Type must be application/json."},
        // The LAN listener serves the phone paths only.
        {"task pane on the LAN", K::Lan, {"GET", "/taskpane.html"}, 404, "Not found."},
        {"API on the LAN",
         K::Lan,
         {"POST", "/email-context", {}, json_body, "application/json"},
         404,
         "Not found."},
        {"OPTIONS of a non-phone path on the LAN", K::Lan, {"OPTIONS", "/addin-version"}, 404, "Not found."},
        {"health on the LAN", K::Lan, {"GET", "/health"}, 200, ""},
        {"automatic OPTIONS on the LAN", K::Lan, {"OPTIONS", "/health"}, 200, ""},
        {"phone path without route yet",
         K::Lan,
         {"POST", "/mobile-pair", {}, json_body, "application/json"},
         404,
         "Not found."},
        {"plain text on the LAN",
         K::Lan,
         {"POST", "/mobile-sync", {}, "x", "text/plain"},
         415,
         "Content-Type must be application/json."},
    };
    // The cases run in table order against one server. Rate limiting only applies to the LAN
    // listener, and the LAN rows are few, so their order does not matter here.
    for (const auto& c : cases) {
        // Prefixes every failure with the case name, since the loop shares one test.
        SCOPED_TRACE(c.name);
        const auto res = call(c.listener, c.call);
        // A falsy result means no HTTP answer arrived at all. The ASSERT ends the whole test
        // rather than just this case, and it prints the client's transport error.
        ASSERT_TRUE(res) << httplib::to_string(res.error());
        EXPECT_EQ(res->status, c.status);
        // Security headers are expected on every answer, including refusals, 404s and empty
        // OPTIONS replies.
        expect_security_headers(*res);
        // A non-empty expected error means the answer must be the failure envelope with exactly
        // that message.
        if (!c.error.empty()) {
            expect_failure_envelope(*res, c.error);
        } else if (c.status == 200 && c.call.method != "OPTIONS" && c.call.path != "/taskpane.html") {
            // Successful API and health answers carry "ok": true. OPTIONS and the task pane page
            // are left out because their bodies are not JSON envelopes.
            EXPECT_EQ(json::parse(res->body).at("ok"), true);
        } else if (c.call.method == "OPTIONS") {
            // Every OPTIONS answer that is not an error has an empty body, whether it is a 204
            // preflight or a 200 automatic answer.
            EXPECT_EQ(res->body, "");
        }

        // This is empty when the request sent no Origin. Every Simple and Preflight row does send
        // one, so the echo is compared with the request's own value.
        const std::string origin =
            c.call.headers.count("Origin") ? c.call.headers.find("Origin")->second : "";
        switch (c.cors) {
            case Cors::None:
                // Checked for both refusals and successes: a foreign origin gets no Allow-Origin
                // header at all rather than a mismatched one.
                EXPECT_FALSE(res->has_header("Access-Control-Allow-Origin"));
                EXPECT_FALSE(res->has_header("Vary"));
                EXPECT_FALSE(res->has_header("Access-Control-Allow-Methods"));
                break;
            case Cors::Simple:
                // The allowed origin is echoed back exactly rather than answered with a wildcard.
                // That is why "Vary: Origin" must accompany it, for caches.
                EXPECT_EQ(res->get_header_value("Access-Control-Allow-Origin"), origin);
                EXPECT_EQ(res->get_header_value("Vary"), "Origin");
                EXPECT_FALSE(res->has_header("Access-Control-Allow-Methods"));
                break;
            case Cors::Preflight:
                EXPECT_EQ(res->get_header_value("Access-Control-Allow-Origin"), origin);
                EXPECT_EQ(res->get_header_value("Vary"), "Origin");
                // Fixed text, whatever method was asked. The lower-case "post" preflight row still
                // gets "POST, OPTIONS".
                EXPECT_EQ(res->get_header_value("Access-Control-Allow-Methods"), "POST, OPTIONS");
                EXPECT_EQ(res->get_header_value("Access-Control-Allow-Headers"), "Content-Type");
                // The preflight result may be cached for 600 seconds by the browser.
                EXPECT_EQ(res->get_header_value("Access-Control-Max-Age"), "600");
                break;
        }
    }
}

// Automatic OPTIONS answers and 405 refusals both carry an Allow header built from the methods
// registered on that path. HEAD comes with every GET route, and static files count as GET routes.
TEST_F(BridgeServerTest, AutomaticAnswersListTheRouteMethods) {
    struct Case {
        Call call;
        int status;
        // The exact Allow text expected. Every row is in alphabetical order, for example "OPTIONS,
        // POST" for a POST-only route.
        std::string allow;
    };
    const std::vector<Case> cases = {
        {{"OPTIONS", "/health"}, 200, "GET, HEAD, OPTIONS"},
        {{"OPTIONS", "/mobile-sync"}, 200, "OPTIONS, POST"},
        {{"OPTIONS", "/assets/logo.png"}, 200, "GET, HEAD, OPTIONS"},
        {{"POST", "/taskpane.js", {}, "{}", "application/json"}, 405, "GET, HEAD, OPTIONS"},
        {{"GET", "/mobile-sync"}, 405, "OPTIONS, POST"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call.method + " " + c.call.path);
        // This uses the HTTPS listener, where the boundary table shows plain OPTIONS on an API
        // path getting the automatic 200 answer.
        const auto res = call(ListenerKind::LoopbackHttps, c.call);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status);
        EXPECT_EQ(res->get_header_value("Allow"), c.allow);
    }
}

// Each path is fetched with GET and then with HEAD on the same listener, and the two answers are
// compared header by header.
TEST_F(BridgeServerTest, HeadAnswersLikeGetWithoutBody) {
    for (const char* path : {"/health", "/cached", "/taskpane.html", "/assets/logo.png"}) {
        SCOPED_TRACE(path);
        const auto get = call(ListenerKind::LoopbackHttp, {"GET", path});
        const auto head = call(ListenerKind::LoopbackHttp, {"HEAD", path});
        ASSERT_TRUE(get && head);
        EXPECT_EQ(head->status, 200);
        EXPECT_EQ(head->body, "");
        // A non-empty GET body makes the Content-Length comparison below meaningful rather than 0
        // against 0.
        EXPECT_FALSE(get->body.empty());
        EXPECT_EQ(head->get_header_value("Content-Type"), get->get_header_value("Content-Type"));
        // HEAD reports the length GET would send. For "/taskpane.html", whose body is
        // "<html>pane</html>", both sides are "17".
        EXPECT_EQ(head->get_header_value("Content-Length"), std::to_string(get->body.size()));
        // Caching headers a handler set are replaced, on GET and HEAD alike.
        for (const httplib::Response* res : {&*get, &*head}) {
            expect_security_headers(*res);
            // "Expires" must be gone whatever the route handler set, on both methods.
            EXPECT_FALSE(res->has_header("Expires"));
        }
    }
    // An unknown path answers HEAD with the same 404 as GET.
    const auto missing = call(ListenerKind::LoopbackHttp, {"HEAD", "/nowhere"});
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
}

// Uses the fixture's clock_, so only the advance() calls move time. Every request before the first
// advance happens at the same instant.
TEST_F(BridgeServerTest, LanListenerLimitsEachAddressAndCountsOnlyRoutedRequests) {
    using K = ListenerKind;
    // Refused by the path rule or the content type: not counted.
    for (int i = 0; i < 35; ++i) {
        // These 35 are refused by the LAN path rule. If any of them, or the 415 below, were
        // counted, the health loop would hit 429 before reaching MAX_REQUESTS_PER_WINDOW.
        ASSERT_EQ(call(K::Lan, {"GET", "/taskpane.html"})->status, 404);
    }
    ASSERT_EQ(call(K::Lan, {"POST", "/mobile-sync", {}, "x", "text/plain"})->status, 415);

    // Exactly MAX_REQUESTS_PER_WINDOW routed requests fill the window for this address.
    for (std::size_t i = 0; i < MAX_REQUESTS_PER_WINDOW; ++i) {
        ASSERT_EQ(call(K::Lan, {"GET", "/health"})->status, 200) << i;
    }
    // The very next request is refused even though it uses another path and method, so the count
    // is per address, not per route.
    const auto refused = call(K::Lan, {"POST", "/mobile-sync", {}, "{}", "application/json"});
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 429);
    expect_failure_envelope(*refused, "Too many requests. Try again later.");
    expect_security_headers(*refused);

    // The loopback listeners are not limited.
    for (std::size_t i = 0; i <= MAX_REQUESTS_PER_WINDOW; ++i) {
        ASSERT_EQ(call(K::LoopbackHttp, {"GET", "/health"})->status, 200);
    }

    // At 59.9 s the window still holds the earlier requests; the further 0.1 s, to 60.0 s, empties
    // it.
    clock_.advance(59.9);
    EXPECT_EQ(call(K::Lan, {"GET", "/health"})->status, 429);
    clock_.advance(0.1);
    EXPECT_EQ(call(K::Lan, {"POST", "/mobile-sync", {}, "{}", "application/json"})->status, 200);

    // Every LAN answer was reported, in order, the last one being the accepted request.
    const auto statuses = observed_statuses();
    // Counts 35 path refusals, 1 content-type refusal, the window's health requests, the first
    // 429, the 429 at 59.9 s and the final 200.
    ASSERT_EQ(statuses.size(), 35u + 1 + MAX_REQUESTS_PER_WINDOW + 1 + 1 + 1);
    EXPECT_EQ(statuses.front(), 404);
    EXPECT_EQ(statuses[35], 415);
    // Index 36 + MAX_REQUESTS_PER_WINDOW is the first 429, right after the 36 uncounted refusals
    // and the full window.
    EXPECT_EQ(statuses[36 + MAX_REQUESTS_PER_WINDOW], 429);
    EXPECT_EQ(statuses.back(), 200);
}

// Static paths map into the add-in folder only by plain names. Dot segments, encoded separators,
// empty segments, NUL bytes, drive letters and directories are all refused, even when they would
// resolve inside the folder.
TEST_F(BridgeServerTest, StaticFilesNeverLeaveTheirFolder) {
    struct Case {
        std::string path;
        int status;
        std::string body;
        std::string content_type;
    };
    // "/assets/sub/../logo.png" and "/assets/./logo.png" would name a real file, yet they get 404.
    // Dot segments are refused rather than resolved. link_in.png is served with logo's bytes while
    // link_out.txt is not.
    const std::vector<Case> cases = {
        {"/taskpane.html", 200, "<html>pane</html>", "text/html; charset=utf-8"},
        {"/taskpane.js", 200, "console.log('pane');", "text/javascript; charset=utf-8"},
        {"/taskpane.css", 200, "body { margin: 0; }", "text/css; charset=utf-8"},
        {"/assets/logo.png", 200, "PNG-BYTES", "image/png"},
        {"/assets/sub/icon.svg", 200, "<svg/>", "image/svg+xml"},
        {"/assets/link_in.png", 200, "PNG-BYTES", "image/png"},
        {"/assets/link_out.txt", 404, "", ""},
        {"/assets/../taskpane.html", 404, "", ""},
        {"/assets/../../secret.txt", 404, "", ""},
        {"/assets/%2e%2e/%2e%2e/secret.txt", 404, "", ""},
        {"/assets/%2E%2E%2F%2E%2E%2Fsecret.txt", 404, "", ""},
        {"/assets/..%2f..%2fsecret.txt", 404, "", ""},
        {"/assets/..%5c..%5csecret.txt", 404, "", ""},
        {"/assets/sub/../logo.png", 404, "", ""},
        {"/assets/./logo.png", 404, "", ""},
        {"/assets//etc/passwd", 404, "", ""},
        {"/assets/%2fetc%2fpasswd", 404, "", ""},
        {"/assets/logo.png%00.txt", 404, "", ""},
        {"/assets/C:/Windows/win.ini", 404, "", ""},
        {"/assets/", 404, "", ""},
        {"/assets/sub", 404, "", ""},
        {"/assets/sub/", 404, "", ""},
        {"/assets/missing.png", 404, "", ""},
        {"/assets", 404, "", ""},
    };
    // Both loopback listeners must serve the same files and refuse the same paths.
    for (const auto kind : {ListenerKind::LoopbackHttps, ListenerKind::LoopbackHttp}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.path);
            const auto res = call(kind, {"GET", c.path});
            ASSERT_TRUE(res);
            EXPECT_EQ(res->status, c.status);
            if (c.status == 200) {
                EXPECT_EQ(res->body, c.body);
                // Text types carry "; charset=utf-8", while images carry the bare type.
                EXPECT_EQ(res->get_header_value("Content-Type"), c.content_type);
            } else {
                expect_failure_envelope(*res, "Not found.");
                // A refusal never echoes the name or contents of the file outside the folder.
                EXPECT_EQ(res->body.find("secret"), std::string::npos);
            }
        }
    }

    // The folder is looked up on every request.
    fs::rename(add_in_folder(), dir_.path() / "moved");
    const auto res = call(ListenerKind::LoopbackHttps, {"GET", "/taskpane.css"});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404);
}

// Only the HTTPS listener lets task pane files be framed: "/taskpane.*", "/taskpane/…" and
// "/assets/…", including a missing asset. Everything else, and every path over HTTP or the LAN,
// answers "X-Frame-Options: DENY".
TEST_F(BridgeServerTest, OnlyTaskPaneFilesOverHttpsMayBeFramed) {
    struct Case {
        ListenerKind listener;
        const char* path;
        bool framed;
    };
    // "/taskpane.jsx" is refused framing while "/taskpane.js" is allowed, so the match is on exact
    // names or folder prefixes, not on a leading "taskpane".
    const std::vector<Case> cases = {
        {ListenerKind::LoopbackHttps, "/taskpane.js", true},
        {ListenerKind::LoopbackHttps, "/taskpane.html", true},
        {ListenerKind::LoopbackHttps, "/taskpane.css", true},
        {ListenerKind::LoopbackHttps, "/assets/logo.png", true},
        {ListenerKind::LoopbackHttps, "/assets/missing.png", true},
        {ListenerKind::LoopbackHttps, "/taskpane/view.js", true},
        {ListenerKind::LoopbackHttps, "/health", false},
        {ListenerKind::LoopbackHttps, "/taskpane.jsx", false},
        {ListenerKind::LoopbackHttp, "/taskpane.js", false},
        {ListenerKind::LoopbackHttp, "/assets/logo.png", false},
        {ListenerKind::LoopbackHttp, "/taskpane/view.js", false},
        {ListenerKind::Lan, "/health", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto res = call(c.listener, {"GET", c.path});
        ASSERT_TRUE(res);
        if (c.framed) {
            EXPECT_FALSE(res->has_header("X-Frame-Options"));
        } else {
            EXPECT_EQ(res->get_header_value("X-Frame-Options"), "DENY");
        }
        // Runs on framable answers too, so the security-header check cannot include
        // X-Frame-Options.
        expect_security_headers(*res);
    }
}

// The health body must be identical on all three listeners, and its receiver_ready field follows
// set_mobile_sync_lan_started().
TEST_F(BridgeServerTest, HealthAnswersOnEveryListenerWithoutAuthentication) {
    // The server's own route, registered by the server: the fixture registers none.
    const auto expected = [](bool ready) {
        return json{
            {"ok", true}, {"service", "vantrel-mobile-sync"}, {"version", 3}, {"receiver_ready", ready}};
    };
    for (const bool ready : {false, true}) {
        // Set before the listener loop, so each listener's answer must reflect the current flag,
        // not a value captured at start.
        server_->set_mobile_sync_lan_started(ready);
        for (const auto kind : {ListenerKind::LoopbackHttp, ListenerKind::LoopbackHttps, ListenerKind::Lan}) {
            // The enum value is printed as a number because it has no printable name.
            SCOPED_TRACE(std::to_string(static_cast<int>(kind)) + (ready ? " ready" : " off"));
            const auto get = call(kind, {"GET", "/health"});
            ASSERT_TRUE(get);
            EXPECT_EQ(get->status, 200);
            // The Content-Type must be exactly "application/json", with no charset suffix, unlike
            // the static text files.
            EXPECT_EQ(get->get_header_value("Content-Type"), "application/json");
            EXPECT_EQ(json::parse(get->body), expected(ready));
            expect_security_headers(*get);
            // HEAD on "/health" answers 200 with an empty body on every listener, LAN included.
            const auto head = call(kind, {"HEAD", "/health"});
            ASSERT_TRUE(head);
            EXPECT_EQ(head->status, 200);
            EXPECT_EQ(head->body, "");
        }
    }
}

}  // namespace
}  // namespace qv::bridge::testing
