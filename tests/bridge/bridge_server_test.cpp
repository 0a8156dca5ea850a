// The bridge server on loopback, called with a real HTTP client: the body limit, answers to
// requests the HTTP layer cannot read, handler failures, per-request connections, the queued
// delivery of e-mail events and the HTTPS listener's life cycle.
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QThread>

#include <SQLiteCpp/Statement.h>
#include <nlohmann/json.hpp>

#include "bridge/request_boundary.h"
#include "bridge_server_fixture.h"
#include "common/database.h"
#include "common/errors.h"

namespace qv::bridge::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;
using qv::testing::write_file;

// Each case posts a body of spaces of the given size: exactly LIMIT bytes are accepted and LIMIT +
// 1 gets 413, while the last three cases show that content type (415), the LAN path rule (404) and
// the method (405) are judged before the size.
TEST_F(BridgeServerTest, BodyLimitIsCheckedWhenTheHandlerReadsTheBody) {
    constexpr std::size_t LIMIT = REQUEST_BODY_LIMIT;
    struct Case {
        const char* name;
        ListenerKind listener;
        std::string path;
        std::size_t size;
        std::string content_type;
        int status;
    };
    // Example: "one byte over" sends LIMIT + 1 spaces to /mobile-sync on the LAN listener and
    // expects 413 with the "Request is too large." envelope.
    const std::vector<Case> cases = {
        {"exactly the limit", ListenerKind::Lan, "/mobile-sync", LIMIT, "application/json", 200},
        {"one byte over", ListenerKind::Lan, "/mobile-sync", LIMIT + 1, "application/json", 413},
        {"over on the loopback listener", ListenerKind::LoopbackHttp, "/email-context", LIMIT + 1,
         "application/json", 413},
        {"content type is checked first", ListenerKind::LoopbackHttp, "/email-context", LIMIT + 1,
         "text/plain", 415},
        {"LAN path rule is checked first", ListenerKind::Lan, "/taskpane.html", LIMIT + 1, "application/json",
         404},
        {"method is checked first", ListenerKind::LoopbackHttp, "/health", LIMIT + 1, "application/json",
         405},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto res = call(c.listener, {"POST", c.path, {}, std::string(c.size, ' '), c.content_type});
        ASSERT_TRUE(res) << httplib::to_string(res.error());
        EXPECT_EQ(res->status, c.status);
        // Only 200 and 413 look at the body; 415, 404 and 405 are checked by status alone.
        if (c.status == 200) {
            const json body = json::parse(res->body);
            EXPECT_EQ(body.at("received").get<std::size_t>(), LIMIT);
        } else if (c.status == 413) {
            expect_failure_envelope(*res, "Request is too large.");
        }
    }
}

TEST_F(BridgeServerTest, BodyLimitHoldsForChunkedBodies) {
    // The body is streamed without a known length, so httplib sends it chunked and the limit must
    // hold as chunks arrive rather than from a Content-Length.
    for (const std::size_t size : {REQUEST_BODY_LIMIT, REQUEST_BODY_LIMIT + 1}) {
        SCOPED_TRACE(size);
        httplib::Client client("127.0.0.1", server_->lan_listener().port());
        const auto res = client.Post(
            "/mobile-sync",
            [size](std::size_t offset, httplib::DataSink& sink) {
                if (offset < size) {
                    // Each call sends at most 4096 bytes, and the last piece is whatever remains;
                    // once offset reaches size the sink is closed.
                    const std::string chunk(std::min<std::size_t>(4096, size - offset), ' ');
                    sink.write(chunk.data(), chunk.size());
                } else {
                    sink.done();
                }
                return true;
            },
            "application/json");
        ASSERT_TRUE(res) << httplib::to_string(res.error());
        if (size == REQUEST_BODY_LIMIT) {
            EXPECT_EQ(res->status, 200);
            EXPECT_EQ(json::parse(res->body).at("received").get<std::size_t>(), size);
        } else {
            EXPECT_EQ(res->status, 413);
        }
    }
}

TEST_F(BridgeServerTest, PostWithoutLengthOrChunkingHasAnEmptyBody) {
    // Legal for a request without a body: it is answered at once, not after a wait for more.
    for (const char* version : {"HTTP/1.1", "HTTP/1.0"}) {
        SCOPED_TRACE(version);
        // A fresh connection per version keeps the first answer from affecting the second.
        RawConnection connection(server_->lan_listener().port());
        connection.send(std::string("POST /mobile-sync ") + version +
                        "\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n\r\n");
        // Reading stops at the end of the JSON body, so a correct answer does not wait for the
        // timeout.
        const std::string answer = connection.receive_until(R"("received":0})");
        // Even the HTTP/1.0 request gets an HTTP/1.1 status line.
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << answer;
        EXPECT_NE(answer.find(R"({"ok":true,"received":0})"), std::string::npos) << answer;
    }
}

// With Expect: 100-continue, the server must send the interim 100 before the client sends its
// body, and only for a body it means to read.
TEST_F(BridgeServerTest, InterimContinueOnlyForBodiesThatWillBeRead) {
    const std::string head =
        "POST /mobile-sync HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
        "Expect: 100-continue\r\nContent-Length: ";
    {
        RawConnection connection(server_->lan_listener().port());
        connection.send(head + "2\r\n\r\n");
        // The interim answer must be the bare status line and blank line, with no headers.
        EXPECT_EQ(connection.receive_until("\r\n\r\n"), "HTTP/1.1 100 Continue\r\n\r\n");
        connection.send("{}");
        const std::string answer = connection.receive_until(R"("received":2})");
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << answer;
    }
    {
        // Too large: refused before the client sends the body.
        RawConnection connection(server_->lan_listener().port());
        // The body is never sent, so the final 413 can only come from the declared Content-Length,
        // one byte over the limit.
        connection.send(head + std::to_string(REQUEST_BODY_LIMIT + 1) + "\r\n\r\n");
        const std::string answer = connection.receive_until("Request is too large.");
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 413")) << answer;
    }
}

TEST_F(BridgeServerTest, DeeplyNestedBodiesNeverReachTheHandler) {
    // nested(d) gives d opening then d closing brackets; nested_objects(d) gives d objects, each
    // holding the next under key "a", with 1 at the centre.
    const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    const auto nested_objects = [](std::size_t depth) {
        std::string text;
        for (std::size_t i = 0; i < depth; ++i) {
            text += R"({"a":)";
        }
        return text + "1" + std::string(depth, '}');
    };
    struct Case {
        const char* name;
        std::string body;
        int status;
    };
    // The allowed depth is 64: nested(64) answers 200, while nested(65) and 65 object levels
    // answer 400; 70,000 brackets inside a JSON string are text, one level deep, so 200.
    const std::vector<Case> cases = {
        {"60,000 levels", nested(60000), 400},
        {"one level too deep", nested(65), 400},
        {"objects count as levels", nested_objects(65), 400},
        {"deepest allowed", nested(64), 200},
        {"brackets inside text", json{{"text", std::string(70000, '[')}}.dump(), 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A route that declares no answer of its own gets the generic one.
        const auto res = call(ListenerKind::Lan, {"POST", "/mobile-sync", {}, c.body, "application/json"});
        ASSERT_TRUE(res) << httplib::to_string(res.error());
        EXPECT_EQ(res->status, c.status);
        if (c.status == 400) {
            expect_failure_envelope(*res, "The request could not be read.");
        } else {
            // On success the route echoes the byte count of the body as sent.
            EXPECT_EQ(json::parse(res->body).at("received"), c.body.size());
        }
        // The security headers are required on refusals and successes alike.
        expect_security_headers(*res);
    }
}

TEST_F(BridgeServerTest, UnreadableRequestsGetTheEnvelopeAndHeaders) {
    RawConnection connection(server_->bridge_port());
    connection.send("BREW /pot HTTP/1.1\r\nHost: x\r\n\r\n");
    // BREW is no method the HTTP layer knows, yet the answer must still be the JSON envelope.
    const std::string answer = connection.receive_until("\"ok\":false}");
    ASSERT_TRUE(answer.starts_with("HTTP/1.1 400")) << answer;
    EXPECT_NE(answer.find("X-Content-Type-Options: nosniff"), std::string::npos);
    // X-Frame-Options is checked here in the raw answer, beside the headers
    // expect_security_headers covers.
    EXPECT_NE(answer.find("X-Frame-Options: DENY"), std::string::npos);
    EXPECT_NE(answer.find(R"({"error":"The request could not be read.","ok":false})"), std::string::npos);
}

TEST_F(BridgeServerTest, RefusedBodyIsNeverReadAsAnotherRequest) {
    // A cross-site page may send a plain-text POST without a preflight. The boundary answers it
    // before reading the body; the body must then never be taken for a second request that,
    // having no Origin header, would pass the boundary. It is sent after the first answer, the
    // way an attacker would time it.
    const std::string inner_body = R"({"text": "smuggled", "status": 200})";
    const std::string inner =
        "POST /save-email-time HTTP/1.1\r\nHost: 127.0.0.1\r\n"
        "Content-Type: application/json\r\nContent-Length: " +
        std::to_string(inner_body.size()) + "\r\n\r\n" + inner_body;
    const std::string outer =
        "POST /email-context HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: " + std::string(FOREIGN_ORIGIN) +
        "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(inner.size()) + "\r\n\r\n";
    RawConnection connection(server_->bridge_port());
    connection.send(outer);
    // The 403 arrives before the body is sent, so the refusal is made from the headers alone.
    const std::string first = connection.receive_until("Origin not allowed.");
    EXPECT_TRUE(first.starts_with("HTTP/1.1 403")) << first;
    connection.send(inner);
    // This read ends by timeout or close; an HTTP status line in it would mean the body bytes were
    // answered as a second request.
    const std::string rest = connection.receive_until("\r\n\r\n");
    EXPECT_EQ(rest.find("HTTP/1.1"), std::string::npos) << rest;

    auto db = db::open_connection(database_file());
    // An empty notes table confirms the inner handler never ran.
    EXPECT_EQ(db->execAndGet("SELECT COUNT(*) FROM notes").getInt(), 0);
}

// Every failure kind ends in the same 500 envelope; the log holds only a type name, and both the
// SQLite exception and the thrown int log as Exception.
TEST_F(BridgeServerTest, HandlerFailuresAnswer500AndLogOnlyTheTypeName) {
    struct Case {
        const char* fail;
        const char* logged_type;
    };
    const std::vector<Case> cases = {
        {"validation", "ValidationError"},
        {"runtime", "runtime_error"},
        {"sqlite", "Exception"},
        {"anything", "Exception"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fail);
        const json body = {{"fail", c.fail}};
        const auto res =
            call(ListenerKind::LoopbackHttp, {"POST", "/addin-runtime", {}, body.dump(), "application/json"});
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 500);
        expect_failure_envelope(*res, "The request could not be completed.");
        // The answer must not carry any part of the thrown message.
        EXPECT_EQ(res->body.find("secret"), std::string::npos);
        EXPECT_NE(log_text().find(std::string("ERROR Internal bridge error (") + c.logged_type + ").\n"),
                  std::string::npos);
    }
    // Checked once over the whole log after all four cases: neither the message, a piece of it,
    // nor the request path appears.
    const std::string log = log_text();
    EXPECT_EQ(log.find("secret"), std::string::npos);
    EXPECT_EQ(log.find("bob"), std::string::npos);
    EXPECT_EQ(log.find("/addin-runtime"), std::string::npos);
}

// First checks the settings of a per-request connection, foreign keys on and a 5000 ms busy
// timeout, then that the handler's open transaction is kept only for a success answer.
TEST_F(BridgeServerTest, EachRequestCommitsOrRollsBackOnItsOwnConnection) {
    const auto res =
        call(ListenerKind::LoopbackHttp, {"POST", "/email-context", {}, "{}", "application/json"});
    ASSERT_TRUE(res);
    const json settings = json::parse(res->body);
    EXPECT_EQ(settings.at("foreign_keys"), 1);
    EXPECT_EQ(settings.at("busy_timeout"), 5000);

    struct Case {
        const char* text;
        json request;
        int status;
        bool stored;
    };
    // Example: "answered 409" inserts its row, returns the 409 failure, and a fresh connection
    // then counts zero rows with that text.
    const std::vector<Case> cases = {
        {"answered 200", {{"status", 200}}, 200, true},
        {"answered 409", {{"status", 409}}, 409, false},
        {"handler threw", {{"status", 200}, {"throw", true}}, 500, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        json request = c.request;
        request["text"] = c.text;
        const auto answer = call(ListenerKind::LoopbackHttp,
                                 {"POST", "/save-email-time", {}, request.dump(), "application/json"});
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, c.status);
        // By the time the answer arrives the outcome is final for every other connection.
        auto db = db::open_connection(database_file());
        SQLite::Statement count(*db, "SELECT COUNT(*) FROM notes WHERE text = ?");
        count.bind(1, c.text);
        ASSERT_TRUE(count.executeStep());
        EXPECT_EQ(count.getColumn(0).getInt(), c.stored ? 1 : 0);
    }
}

TEST_F(BridgeServerTest, EmailEventsReachTheObjectThreadAfterTheAnswer) {
    std::vector<std::pair<QString, QString>> received;
    std::vector<qint64> saved;
    std::vector<QThread*> threads;
    // Each slot records the thread it ran on, so the test can check where the signals were
    // delivered.
    QObject::connect(&email_bridge_, &EmailBridge::email_received,
                     [&](const QString& sender, const QString& id) {
                         received.emplace_back(sender, id);
                         threads.push_back(QThread::currentThread());
                     });
    QObject::connect(&email_bridge_, &EmailBridge::email_time_saved, [&](qint64 case_id) {
        saved.push_back(case_id);
        threads.push_back(QThread::currentThread());
    });

    const json body = {{"sender", "Zoë <zoe@example.com>"}, {"outlook_entry_id", "AAMk-1"}, {"case_id", 7}};
    const auto res =
        call(ListenerKind::LoopbackHttp, {"POST", "/log-email", {}, body.dump(), "application/json"});
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200);
    // Nothing is delivered on the request thread.
    EXPECT_TRUE(received.empty());
    EXPECT_TRUE(saved.empty());

    // Processes pending events for at most five seconds, stopping once both signals have arrived;
    // the 1 ms sleep keeps the loop from spinning.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while ((received.empty() || saved.empty()) && std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].first, QString::fromUtf8("Zoë <zoe@example.com>"));
    EXPECT_EQ(received[0].second, QStringLiteral("AAMk-1"));
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0], 7);
    // Every slot call must have run on the application's main thread.
    for (QThread* thread : threads) {
        EXPECT_EQ(thread, QCoreApplication::instance()->thread());
    }
}

// A second start while running returns true without calling the provider (provided stays 0) and
// keeps the port; a stop returns true once, then false.
TEST_F(BridgeServerTest, HttpsListenerStartsOnceAndStopsOnce) {
    int provided = 0;
    const auto provider = [&] {
        ++provided;
        return certificate_->files();
    };
    const int port = server_->outlook_addin_port();
    ASSERT_TRUE(server_->outlook_addin_listener_running());
    EXPECT_TRUE(server_->start_outlook_addin_server(provider));
    EXPECT_EQ(provided, 0);
    EXPECT_EQ(server_->outlook_addin_port(), port);
    ASSERT_TRUE(call(ListenerKind::LoopbackHttps, {"GET", "/health"}));

    EXPECT_TRUE(server_->stop_outlook_addin_server());
    EXPECT_FALSE(server_->outlook_addin_listener_running());
    // The old port no longer answers, so send returns an empty Result.
    EXPECT_FALSE(send(port, true, {"GET", "/health"}));
    EXPECT_FALSE(server_->stop_outlook_addin_server());

    // The repair starts it again.
    EXPECT_TRUE(server_->start_outlook_addin_server(provider));
    // After a stop, starting again does call the provider, exactly once.
    EXPECT_EQ(provided, 1);
    EXPECT_TRUE(server_->outlook_addin_listener_running());
    const auto res = call(ListenerKind::LoopbackHttps, {"GET", "/taskpane.js"});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    // The loopback HTTP listener does not speak TLS.
    EXPECT_FALSE(send(server_->bridge_port(), true, {"GET", "/health"}));
}

// Each bad certificate source, an unreadable file, a key from another certificate, or a provider
// that throws, ends in CertificateError and leaves the listener off; a port already held ends in
// OsError instead.
TEST_F(BridgeServerTest, HttpsStartFailuresLeaveTheListenerOff) {
    ASSERT_TRUE(server_->stop_outlook_addin_server());
    write_file(dir_.path() / "broken.crt", "not a certificate");
    const fs::path other_dir = dir_.path() / "other";
    fs::create_directories(other_dir);
    // A second valid certificate in its own folder supplies a key that does not match the suite
    // certificate.
    const TestCertificate other(other_dir);

    EXPECT_THROW(server_->start_outlook_addin_server([&] {
        return CertificateFiles{dir_.path() / "broken.crt", certificate_->private_key};
    }),
                 CertificateError);
    EXPECT_FALSE(server_->outlook_addin_listener_running());
    // A key that does not belong to the certificate.
    EXPECT_THROW(server_->start_outlook_addin_server([&] {
        return CertificateFiles{certificate_->certificate, other.private_key};
    }),
                 CertificateError);
    EXPECT_FALSE(server_->outlook_addin_listener_running());
    EXPECT_THROW(server_->start_outlook_addin_server(
                     []() -> CertificateFiles { throw CertificateError("no certificate"); }),
                 CertificateError);
    EXPECT_FALSE(server_->outlook_addin_listener_running());

    // OccupiedPort holds its port for the rest of the test, so the second server's HTTPS bind
    // fails.
    const OccupiedPort taken;
    BridgeServerConfig config;
    config.database_file = database_file();
    config.https_port = taken.port();
    RateBucket bucket(clock_);
    BridgeServer second(config, logger_, bucket);
    EXPECT_THROW(second.start_outlook_addin_server([] { return certificate_->files(); }), OsError);
    EXPECT_FALSE(second.outlook_addin_listener_running());
    // Stopping a listener that never started returns false.
    EXPECT_FALSE(second.stop_outlook_addin_server());
}

TEST_F(BridgeServerTest, LoopbackPortInUseIsAClearError) {
    // Taken by a plain socket, and by another bridge (which must not share it).
    const OccupiedPort taken;
    // The second port is the running fixture server's own; after either failed start,
    // bridge_port() stays 0.
    for (const int port : {taken.port(), server_->bridge_port()}) {
        SCOPED_TRACE(port);
        auto second = make_server(port);
        EXPECT_THROW(second->start_bridge_server(), OsError);
        EXPECT_EQ(second->bridge_port(), 0);
    }
}

TEST_F(BridgeServerTest, RoutesAreFixedOnceAListenerRuns) {
    // Once a listener runs, adding a route throws std::logic_error and the route is not served, so
    // GET /late answers 404.
    EXPECT_THROW(server_->application().add_route_without_database(
                     Method::Get, "/late", [](const RequestView&) { return Reply::ok(); }),
                 std::logic_error);
    const auto res = call(ListenerKind::LoopbackHttp, {"GET", "/late"});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404);
}

}  // namespace
}  // namespace qv::bridge::testing
