// The bridge server on loopback, called with a real HTTP client: the request boundary, the
// answers and headers of every listener, the body limit, static files, the HTTPS listener's
// life cycle, per-request connections and the queued delivery of e-mail events.
#include "bridge/bridge_server.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QThread>

#include <SQLiteCpp/Statement.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <nlohmann/json.hpp>

#include "bridge/email_bridge.h"
#include "bridge/request_boundary.h"
#include "common/app_log.h"
#include "common/clock.h"
#include "common/database.h"
#include "common/errors.h"
#include "support/temp_app_data.h"

namespace qv::bridge {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;
using qv::testing::read_file;
using qv::testing::TempDir;
using qv::testing::write_file;

constexpr const char* ALLOWED_ORIGIN = "https://localhost:5056";
constexpr const char* OTHER_ORIGIN = "https://127.0.0.1:5056";
constexpr const char* FOREIGN_ORIGIN = "https://evil.example";
constexpr const char* SECRET = "bob@example.com secret-token";

// A self-signed certificate and key for the HTTPS listener, written once per test run.
class TestCertificate {
public:
    explicit TestCertificate(const fs::path& folder)
        : certificate(folder / "localhost.crt"), private_key(folder / "localhost.key") {
        EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
        X509* cert = X509_new();
        if (key == nullptr || cert == nullptr) {
            throw std::runtime_error("test key generation failed");
        }
        X509_set_version(cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        X509_gmtime_adj(X509_getm_notBefore(cert), -300);
        X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
        X509_set_pubkey(cert, key);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
        X509_set_issuer_name(cert, name);
        X509_sign(cert, key, EVP_sha256());
        FILE* out = std::fopen(certificate.c_str(), "wb");
        PEM_write_X509(out, cert);
        std::fclose(out);
        out = std::fopen(private_key.c_str(), "wb");
        PEM_write_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr);
        std::fclose(out);
        X509_free(cert);
        EVP_PKEY_free(key);
    }
    CertificateFiles files() const { return {certificate, private_key}; }

    fs::path certificate;
    fs::path private_key;
};

struct Call {
    std::string method;
    std::string path;
    httplib::Headers headers = {};
    std::string body = {};
    std::string content_type = {};
};

httplib::Result send(int port, bool tls, const Call& call) {
    httplib::Request req;
    req.method = call.method;
    req.path = call.path;
    req.headers = call.headers;
    req.body = call.body;
    if (!call.content_type.empty()) {
        req.headers.emplace("Content-Type", call.content_type);
    }
    if (tls) {
        httplib::SSLClient client("127.0.0.1", port);
        client.enable_server_certificate_verification(false);
        return client.send(req);
    }
    httplib::Client client("127.0.0.1", port);
    return client.send(req);
}

// A listening TCP socket on a free loopback port, without any reuse option.
class OccupiedPort {
public:
    OccupiedPort() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd_, 1) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("cannot occupy a port");
        }
        port_ = ntohs(address.sin_port);
    }
    ~OccupiedPort() { ::close(fd_); }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// A raw client connection for requests a well-behaved client would not send.
class RawConnection {
public:
    explicit RawConnection(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        timeval timeout{2, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
            throw std::runtime_error("cannot connect");
        }
    }
    ~RawConnection() { ::close(fd_); }
    void send(const std::string& bytes) { ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    // Reads until `marker` arrived, the peer closed or two seconds passed without data.
    std::string receive_until(std::string_view marker) {
        std::string received;
        char buffer[4096];
        while (received.find(marker) == std::string::npos) {
            const ssize_t n = ::recv(fd_, buffer, sizeof(buffer), 0);
            if (n <= 0) {
                break;
            }
            received.append(buffer, static_cast<std::size_t>(n));
        }
        return received;
    }

private:
    int fd_;
};

class BridgeServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        certificate_dir_ = new TempDir();
        certificate_ = new TestCertificate(certificate_dir_->path());
    }
    static void TearDownTestSuite() {
        delete certificate_;
        delete certificate_dir_;
    }

    void SetUp() override {
        logger_.attach_rotating_file(log_file());
        create_add_in_folder();
        {
            auto db = db::open_connection(database_file());
            db->exec("CREATE TABLE notes (id INTEGER PRIMARY KEY, text TEXT NOT NULL)");
        }
        server_ = make_server(0);
        register_routes(server_->application());
        server_->lan_listener().set_answer_observer([this](int status) {
            std::lock_guard lock(observed_mutex_);
            observed_statuses_.push_back(status);
        });
        server_->start_bridge_server();
        server_->lan_listener().start("127.0.0.1", 0);
        ASSERT_TRUE(server_->start_outlook_addin_server([] { return certificate_->files(); }));
    }

    std::unique_ptr<BridgeServer> make_server(int http_port) {
        BridgeServerConfig config;
        config.database_file = database_file();
        config.http_port = http_port;
        config.https_port = 0;
        return std::make_unique<BridgeServer>(config, logger_, buckets_.rate_events);
    }

    fs::path database_file() const { return dir_.path() / "bridge.db"; }
    fs::path log_file() const { return dir_.path() / "application.log"; }
    fs::path add_in_folder() const { return dir_.path() / "OutlookAddInStatic"; }

    void create_add_in_folder() {
        const fs::path assets = add_in_folder() / "assets";
        fs::create_directories(assets / "sub");
        write_file(add_in_folder() / "taskpane.html", "<html>pane</html>");
        write_file(add_in_folder() / "taskpane.js", "console.log('pane');");
        write_file(add_in_folder() / "taskpane.css", "body { margin: 0; }");
        write_file(assets / "logo.png", "PNG-BYTES");
        write_file(assets / "sub" / "icon.svg", "<svg/>");
        write_file(dir_.path() / "secret.txt", SECRET);
        fs::create_symlink(dir_.path() / "secret.txt", assets / "link_out.txt");
        fs::create_symlink(assets / "logo.png", assets / "link_in.png");
    }

    void register_routes(BridgeApplication& app) {
        // Reports what the request's own connection looks like.
        app.add_route(Method::Post, "/email-context", [](const RequestView& request, SQLite::Database& db) {
            return Reply::ok({{"body_size", request.body().size()},
                              {"foreign_keys", db.execAndGet("PRAGMA foreign_keys").getInt()},
                              {"busy_timeout", db.execAndGet("PRAGMA busy_timeout").getInt()}});
        });
        // Writes a note inside a transaction it leaves open, then answers as told.
        app.add_route(Method::Post, "/save-email-time", [](const RequestView& request, SQLite::Database& db) {
            const json body = json::parse(request.body());
            db.exec("BEGIN");
            SQLite::Statement insert(db, "INSERT INTO notes (text) VALUES (?)");
            insert.bind(1, body.at("text").get<std::string>());
            insert.exec();
            if (body.value("throw", false)) {
                throw std::runtime_error(SECRET);
            }
            const int status = body.at("status").get<int>();
            return status < 400 ? Reply::ok()
                                : Reply::failure(status, "Already logged", {{"already_logged", true}});
        });
        app.add_route(Method::Post, "/mobile-sync", [](const RequestView& request, SQLite::Database&) {
            return Reply::ok({{"received", request.body().size()}});
        });
        // Sets caching headers, which the header step must replace.
        app.add_route_without_database(Method::Get, "/cached", [](const RequestView&) {
            Reply reply = Reply::ok({{"cached", true}});
            reply.headers.emplace_back("Cache-Control", "max-age=3600");
            reply.headers.emplace_back("Expires", "Thu, 01 Jan 2099 00:00:00 GMT");
            return reply;
        });
        app.add_route_without_database(Method::Post, "/addin-version", [](const RequestView&) {
            return Reply::ok({{"desktop_version", "v5.0"}});
        });
        app.add_route_without_database(Method::Options, "/addin-version",
                                       [](const RequestView&) { return Reply::empty(204); });
        app.add_route_without_database(Method::Post, "/log-email", [this](const RequestView& request) {
            const json body = json::parse(request.body());
            email_bridge_.notify_email_received(body.at("sender"), body.at("outlook_entry_id"));
            email_bridge_.notify_email_time_saved(body.at("case_id").get<std::int64_t>());
            return Reply::ok();
        });
        // Fails in the way the body names, with a message that must never reach the log.
        app.add_route(Method::Post, "/addin-runtime",
                      [](const RequestView& request, SQLite::Database& db) -> Reply {
                          const std::string kind = json::parse(request.body()).at("fail");
                          if (kind == "validation") {
                              throw ValidationError(SECRET);
                          }
                          if (kind == "runtime") {
                              throw std::runtime_error(SECRET);
                          }
                          if (kind == "sqlite") {
                              db.exec("SELECT secret_token FROM bob_example_com");
                          }
                          throw 42;
                      });
        for (const char* file : {"taskpane.html", "taskpane.js", "taskpane.css"}) {
            app.add_static_file(std::string("/") + file, add_in_folder(), file);
        }
        app.add_static_folder("/assets/", add_in_folder() / "assets");
    }

    int port_of(ListenerKind kind) const {
        switch (kind) {
            case ListenerKind::LoopbackHttp:
                return server_->bridge_port();
            case ListenerKind::LoopbackHttps:
                return server_->outlook_addin_port();
            case ListenerKind::Lan:
                return server_->lan_listener().port();
        }
        return 0;
    }

    httplib::Result call(ListenerKind kind, const Call& request) {
        return send(port_of(kind), kind == ListenerKind::LoopbackHttps, request);
    }

    std::vector<int> observed_statuses() {
        std::lock_guard lock(observed_mutex_);
        return observed_statuses_;
    }

    std::string log_text() const { return fs::exists(log_file()) ? read_file(log_file()) : std::string(); }

    static TempDir* certificate_dir_;
    static TestCertificate* certificate_;

    TempDir dir_;
    ManualClock clock_{std::chrono::system_clock::time_point(1'800'000'000s)};
    app_log::Logger logger_{clock_};
    RateBuckets buckets_{clock_};
    EmailBridge email_bridge_;
    std::mutex observed_mutex_;
    std::vector<int> observed_statuses_;
    std::unique_ptr<BridgeServer> server_;
};

TempDir* BridgeServerTest::certificate_dir_ = nullptr;
TestCertificate* BridgeServerTest::certificate_ = nullptr;

// An error answer is the JSON envelope with exactly this message.
void expect_failure_envelope(const httplib::Response& res, std::string_view message) {
    EXPECT_EQ(res.get_header_value("Content-Type"), "application/json");
    const json body = json::parse(res.body);
    EXPECT_EQ(body.at("ok"), false);
    EXPECT_EQ(body.at("error"), message);
}

void expect_security_headers(const httplib::Response& res) {
    EXPECT_EQ(res.get_header_value("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(res.get_header_value("Referrer-Policy"), "no-referrer");
    EXPECT_EQ(res.get_header_value_count("Cache-Control"), 1u);
    EXPECT_EQ(res.get_header_value("Cache-Control"), "no-store");
}

enum class Cors { None, Simple, Preflight };

TEST_F(BridgeServerTest, BoundaryAnswersEachRequestByItsListenerOriginMethodAndType) {
    using K = ListenerKind;
    const std::string json_body = R"({"sender": "a"})";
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
        Cors cors = Cors::None;
    };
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
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto res = call(c.listener, c.call);
        ASSERT_TRUE(res) << httplib::to_string(res.error());
        EXPECT_EQ(res->status, c.status);
        expect_security_headers(*res);
        if (!c.error.empty()) {
            expect_failure_envelope(*res, c.error);
        } else if (c.status == 200 && c.call.method != "OPTIONS" && c.call.path != "/taskpane.html") {
            EXPECT_EQ(json::parse(res->body).at("ok"), true);
        } else if (c.call.method == "OPTIONS") {
            EXPECT_EQ(res->body, "");
        }

        const std::string origin =
            c.call.headers.count("Origin") ? c.call.headers.find("Origin")->second : "";
        switch (c.cors) {
            case Cors::None:
                EXPECT_FALSE(res->has_header("Access-Control-Allow-Origin"));
                EXPECT_FALSE(res->has_header("Vary"));
                EXPECT_FALSE(res->has_header("Access-Control-Allow-Methods"));
                break;
            case Cors::Simple:
                EXPECT_EQ(res->get_header_value("Access-Control-Allow-Origin"), origin);
                EXPECT_EQ(res->get_header_value("Vary"), "Origin");
                EXPECT_FALSE(res->has_header("Access-Control-Allow-Methods"));
                break;
            case Cors::Preflight:
                EXPECT_EQ(res->get_header_value("Access-Control-Allow-Origin"), origin);
                EXPECT_EQ(res->get_header_value("Vary"), "Origin");
                EXPECT_EQ(res->get_header_value("Access-Control-Allow-Methods"), "POST, OPTIONS");
                EXPECT_EQ(res->get_header_value("Access-Control-Allow-Headers"), "Content-Type");
                EXPECT_EQ(res->get_header_value("Access-Control-Max-Age"), "600");
                break;
        }
    }
}

TEST_F(BridgeServerTest, AutomaticAnswersListTheRouteMethods) {
    struct Case {
        Call call;
        int status;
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
        const auto res = call(ListenerKind::LoopbackHttps, c.call);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status);
        EXPECT_EQ(res->get_header_value("Allow"), c.allow);
    }
}

TEST_F(BridgeServerTest, HeadAnswersLikeGetWithoutBody) {
    for (const char* path : {"/health", "/cached", "/taskpane.html", "/assets/logo.png"}) {
        SCOPED_TRACE(path);
        const auto get = call(ListenerKind::LoopbackHttp, {"GET", path});
        const auto head = call(ListenerKind::LoopbackHttp, {"HEAD", path});
        ASSERT_TRUE(get && head);
        EXPECT_EQ(head->status, 200);
        EXPECT_EQ(head->body, "");
        EXPECT_FALSE(get->body.empty());
        EXPECT_EQ(head->get_header_value("Content-Type"), get->get_header_value("Content-Type"));
        EXPECT_EQ(head->get_header_value("Content-Length"), std::to_string(get->body.size()));
        // Caching headers a handler set are replaced, on GET and HEAD alike.
        for (const httplib::Response* res : {&*get, &*head}) {
            expect_security_headers(*res);
            EXPECT_FALSE(res->has_header("Expires"));
        }
    }
    const auto missing = call(ListenerKind::LoopbackHttp, {"HEAD", "/nowhere"});
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
}

TEST_F(BridgeServerTest, HealthAnswersOnEveryListenerWithoutAuthentication) {
    // The server's own route, registered by the server: the fixture registers none.
    const auto expected = [](bool ready) {
        return json{
            {"ok", true}, {"service", "vantrel-mobile-sync"}, {"version", 3}, {"receiver_ready", ready}};
    };
    for (const bool ready : {false, true}) {
        server_->set_mobile_sync_lan_started(ready);
        for (const auto kind : {ListenerKind::LoopbackHttp, ListenerKind::LoopbackHttps, ListenerKind::Lan}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(kind)) + (ready ? " ready" : " off"));
            const auto get = call(kind, {"GET", "/health"});
            ASSERT_TRUE(get);
            EXPECT_EQ(get->status, 200);
            EXPECT_EQ(get->get_header_value("Content-Type"), "application/json");
            EXPECT_EQ(json::parse(get->body), expected(ready));
            expect_security_headers(*get);
            const auto head = call(kind, {"HEAD", "/health"});
            ASSERT_TRUE(head);
            EXPECT_EQ(head->status, 200);
            EXPECT_EQ(head->body, "");
        }
    }
}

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
        if (c.status == 200) {
            const json body = json::parse(res->body);
            EXPECT_EQ(body.at("received").get<std::size_t>(), LIMIT);
        } else if (c.status == 413) {
            expect_failure_envelope(*res, "Request is too large.");
        }
    }
}

TEST_F(BridgeServerTest, BodyLimitHoldsForChunkedBodies) {
    for (const std::size_t size : {REQUEST_BODY_LIMIT, REQUEST_BODY_LIMIT + 1}) {
        SCOPED_TRACE(size);
        httplib::Client client("127.0.0.1", server_->lan_listener().port());
        const auto res = client.Post(
            "/mobile-sync",
            [size](std::size_t offset, httplib::DataSink& sink) {
                if (offset < size) {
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

TEST_F(BridgeServerTest, LanListenerLimitsEachAddressAndCountsOnlyRoutedRequests) {
    using K = ListenerKind;
    // Refused by the path rule or the content type: not counted.
    for (int i = 0; i < 35; ++i) {
        ASSERT_EQ(call(K::Lan, {"GET", "/taskpane.html"})->status, 404);
    }
    ASSERT_EQ(call(K::Lan, {"POST", "/mobile-sync", {}, "x", "text/plain"})->status, 415);

    for (std::size_t i = 0; i < MAX_REQUESTS_PER_WINDOW; ++i) {
        ASSERT_EQ(call(K::Lan, {"GET", "/health"})->status, 200) << i;
    }
    const auto refused = call(K::Lan, {"POST", "/mobile-sync", {}, "{}", "application/json"});
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 429);
    expect_failure_envelope(*refused, "Too many requests. Try again later.");
    expect_security_headers(*refused);

    // The loopback listeners are not limited.
    for (std::size_t i = 0; i <= MAX_REQUESTS_PER_WINDOW; ++i) {
        ASSERT_EQ(call(K::LoopbackHttp, {"GET", "/health"})->status, 200);
    }

    clock_.advance(59.9);
    EXPECT_EQ(call(K::Lan, {"GET", "/health"})->status, 429);
    clock_.advance(0.1);
    EXPECT_EQ(call(K::Lan, {"POST", "/mobile-sync", {}, "{}", "application/json"})->status, 200);

    // Every LAN answer was reported, in order, the last one being the accepted request.
    const auto statuses = observed_statuses();
    ASSERT_EQ(statuses.size(), 35u + 1 + MAX_REQUESTS_PER_WINDOW + 1 + 1 + 1);
    EXPECT_EQ(statuses.front(), 404);
    EXPECT_EQ(statuses[35], 415);
    EXPECT_EQ(statuses[36 + MAX_REQUESTS_PER_WINDOW], 429);
    EXPECT_EQ(statuses.back(), 200);
}

TEST_F(BridgeServerTest, StaticFilesNeverLeaveTheirFolder) {
    struct Case {
        std::string path;
        int status;
        std::string body;
        std::string content_type;
    };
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
    for (const auto kind : {ListenerKind::LoopbackHttps, ListenerKind::LoopbackHttp}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.path);
            const auto res = call(kind, {"GET", c.path});
            ASSERT_TRUE(res);
            EXPECT_EQ(res->status, c.status);
            if (c.status == 200) {
                EXPECT_EQ(res->body, c.body);
                EXPECT_EQ(res->get_header_value("Content-Type"), c.content_type);
            } else {
                expect_failure_envelope(*res, "Not found.");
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

TEST_F(BridgeServerTest, OnlyTaskPaneFilesOverHttpsMayBeFramed) {
    struct Case {
        ListenerKind listener;
        const char* path;
        bool framed;
    };
    const std::vector<Case> cases = {
        {ListenerKind::LoopbackHttps, "/taskpane.js", true},
        {ListenerKind::LoopbackHttps, "/taskpane.html", true},
        {ListenerKind::LoopbackHttps, "/taskpane.css", true},
        {ListenerKind::LoopbackHttps, "/assets/logo.png", true},
        {ListenerKind::LoopbackHttps, "/assets/missing.png", true},
        {ListenerKind::LoopbackHttps, "/health", false},
        {ListenerKind::LoopbackHttps, "/taskpane.jsx", false},
        {ListenerKind::LoopbackHttp, "/taskpane.js", false},
        {ListenerKind::LoopbackHttp, "/assets/logo.png", false},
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
        expect_security_headers(*res);
    }
}

TEST_F(BridgeServerTest, LibraryLevelErrorsGetTheEnvelopeAndHeaders) {
    RawConnection connection(server_->bridge_port());
    connection.send("BREW /pot HTTP/1.1\r\nHost: x\r\n\r\n");
    const std::string answer = connection.receive_until("\"ok\":false}");
    ASSERT_TRUE(answer.starts_with("HTTP/1.1 400")) << answer;
    EXPECT_NE(answer.find("X-Content-Type-Options: nosniff"), std::string::npos);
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
    const std::string first = connection.receive_until("Origin not allowed.");
    EXPECT_TRUE(first.starts_with("HTTP/1.1 403")) << first;
    connection.send(inner);
    const std::string rest = connection.receive_until("\r\n\r\n");
    EXPECT_EQ(rest.find("HTTP/1.1"), std::string::npos) << rest;

    auto db = db::open_connection(database_file());
    EXPECT_EQ(db->execAndGet("SELECT COUNT(*) FROM notes").getInt(), 0);
}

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
        EXPECT_EQ(res->body.find("secret"), std::string::npos);
        EXPECT_NE(log_text().find(std::string("ERROR Internal bridge error (") + c.logged_type + ").\n"),
                  std::string::npos);
    }
    const std::string log = log_text();
    EXPECT_EQ(log.find("secret"), std::string::npos);
    EXPECT_EQ(log.find("bob"), std::string::npos);
    EXPECT_EQ(log.find("/addin-runtime"), std::string::npos);
}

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
    for (QThread* thread : threads) {
        EXPECT_EQ(thread, QCoreApplication::instance()->thread());
    }
}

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
    EXPECT_FALSE(send(port, true, {"GET", "/health"}));
    EXPECT_FALSE(server_->stop_outlook_addin_server());

    // The repair starts it again.
    EXPECT_TRUE(server_->start_outlook_addin_server(provider));
    EXPECT_EQ(provided, 1);
    EXPECT_TRUE(server_->outlook_addin_listener_running());
    const auto res = call(ListenerKind::LoopbackHttps, {"GET", "/taskpane.js"});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    // The loopback HTTP listener does not speak TLS.
    EXPECT_FALSE(send(server_->bridge_port(), true, {"GET", "/health"}));
}

TEST_F(BridgeServerTest, HttpsStartFailuresLeaveTheListenerOff) {
    ASSERT_TRUE(server_->stop_outlook_addin_server());
    write_file(dir_.path() / "broken.crt", "not a certificate");
    const fs::path other_dir = dir_.path() / "other";
    fs::create_directories(other_dir);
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

    const OccupiedPort taken;
    BridgeServerConfig config;
    config.database_file = database_file();
    config.https_port = taken.port();
    RateBucket bucket(clock_);
    BridgeServer second(config, logger_, bucket);
    EXPECT_THROW(second.start_outlook_addin_server([] { return certificate_->files(); }), OsError);
    EXPECT_FALSE(second.outlook_addin_listener_running());
    EXPECT_FALSE(second.stop_outlook_addin_server());
}

TEST_F(BridgeServerTest, LoopbackPortInUseIsAClearError) {
    // Taken by a plain socket, and by another bridge (which must not share it).
    const OccupiedPort taken;
    for (const int port : {taken.port(), server_->bridge_port()}) {
        SCOPED_TRACE(port);
        auto second = make_server(port);
        EXPECT_THROW(second->start_bridge_server(), OsError);
        EXPECT_EQ(second->bridge_port(), 0);
    }
}

TEST_F(BridgeServerTest, RoutesAreFixedOnceAListenerRuns) {
    EXPECT_THROW(server_->application().add_route_without_database(
                     Method::Get, "/late", [](const RequestView&) { return Reply::ok(); }),
                 std::logic_error);
    const auto res = call(ListenerKind::LoopbackHttp, {"GET", "/late"});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404);
}

}  // namespace
}  // namespace qv::bridge
