/*
 * Builds the test harness for the bridge server: a suite-wide self-signed EC certificate written
 * as PEM files, and a per-test BridgeServer whose loopback HTTP, HTTPS and LAN listeners bind
 * ports the system picks, with test routes registered before any listener starts. Tests reach it
 * through send(), a one-shot httplib client that skips certificate checks, or through
 * RawConnection, which writes exact bytes over plain TCP or TLS and reads until a marker. Gate
 * parks a handler thread until the test releases it, and TearDown releases it before destroying
 * the server. Answer statuses reported by the LAN listener are appended from server threads under
 * a mutex and read back as a copy.
 */
#include "bridge_server_fixture.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

#include <SQLiteCpp/Statement.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <nlohmann/json.hpp>

#include "common/database.h"
#include "common/errors.h"

namespace qv::bridge::testing {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;
using qv::testing::read_file;
using qv::testing::TempDir;
using qv::testing::write_file;

TestCertificate::TestCertificate(const fs::path& folder)
    : certificate(folder / "localhost.crt"), private_key(folder / "localhost.key") {
    // One key both signs the certificate and is written out as its private key, so the two files
    // always belong together.
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    X509* cert = X509_new();
    if (key == nullptr || cert == nullptr) {
        throw std::runtime_error("test key generation failed");
    }
    // The version field is zero-based, so 2 means X.509 v3.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // Offsets are in seconds: valid from five minutes ago to one hour ahead, so a slightly earlier
    // clock in the TLS stack still finds the certificate valid.
    X509_gmtime_adj(X509_getm_notBefore(cert), -300);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"),
                               -1, -1, 0);
    // Issuer equals subject, so the certificate is self-signed; this is why send() turns server
    // verification off.
    X509_set_issuer_name(cert, name);
    X509_sign(cert, key, EVP_sha256());
    FILE* out = std::fopen(certificate.c_str(), "wb");
    PEM_write_X509(out, cert);
    std::fclose(out);
    out = std::fopen(private_key.c_str(), "wb");
    // No cipher and no passphrase are given, so the key file is unencrypted and the server can
    // load it without a prompt.
    PEM_write_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(out);
    // Only the two files outlive the constructor; the in-memory certificate and key are freed
    // here.
    X509_free(cert);
    EVP_PKEY_free(key);
}

httplib::Result send(int port, bool tls, const Call& call) {
    httplib::Request req;
    req.method = call.method;
    req.path = call.path;
    req.headers = call.headers;
    req.body = call.body;
    // The header is added only when a content type is given, so an empty content_type sends no
    // Content-Type at all.
    if (!call.content_type.empty()) {
        req.headers.emplace("Content-Type", call.content_type);
    }
    if (tls) {
        httplib::SSLClient client("127.0.0.1", port);
        // The HTTPS listener serves the self-signed test certificate, so verification is off; the
        // TLS handshake itself must still succeed.
        client.enable_server_certificate_verification(false);
        return client.send(req);
    }
    httplib::Client client("127.0.0.1", port);
    return client.send(req);
}

// Binding port 0 lets the kernel choose a free loopback port; listen makes it really in use, and
// getsockname reads the chosen port back into address.
OccupiedPort::OccupiedPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd_, 1) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("cannot occupy a port");
    }
    // sin_port is in network byte order, hence ntohs.
    port_ = ntohs(address.sin_port);
}

// Closing the socket frees the port once the test is done with it.
OccupiedPort::~OccupiedPort() {
    ::close(fd_);
}

// Port 0 is left in local, so only the local address is fixed to `source` and the kernel picks the
// local port; the server then sees `source` as the client address.
RawConnection::RawConnection(int port, Mode mode, const std::string& source)
    : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    // inet_pton returns 1 only for a valid dotted address; on a bad string or failed bind the
    // socket is closed here because a throwing constructor never runs the destructor.
    if (::inet_pton(AF_INET, source.c_str(), &local.sin_addr) != 1 ||
        ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) {
        ::close(fd_);
        throw std::runtime_error("cannot bind " + source);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    // The two-second receive timeout makes a blocking recv or SSL read fail instead of hanging,
    // which is what ends receive_until when the server stays silent.
    timeval timeout{2, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd_);
        throw std::runtime_error("cannot connect");
    }
    // Plain and TcpOnly stop here with ssl_ left null; send, receive_until and heard_back choose
    // between socket calls and OpenSSL by checking ssl_.
    if (mode != Mode::Tls) {
        return;
    }
    context_ = SSL_CTX_new(TLS_client_method());
    ssl_ = SSL_new(context_);
    SSL_set_fd(ssl_, fd_);
    // On failure the thread's OpenSSL error queue is cleared so a later OpenSSL call does not see
    // this stale error, and everything acquired so far is released before throwing.
    if (SSL_connect(ssl_) != 1) {
        ERR_clear_error();
        SSL_free(ssl_);
        SSL_CTX_free(context_);
        ::close(fd_);
        throw std::runtime_error("TLS handshake failed");
    }
}

RawConnection::~RawConnection() {
    // ssl_ and context_ are only ever set together, so a non-null ssl_ means both must be freed.
    if (ssl_ != nullptr) {
        SSL_free(ssl_);
        SSL_CTX_free(context_);
    }
    ::close(fd_);
}

// Returns true only for a complete write: SSL_write_ex reports success only once the whole buffer
// is written in its default mode, and the plain path compares the byte count. MSG_NOSIGNAL makes a
// write to a closed peer return an error instead of raising SIGPIPE in the test process.
bool RawConnection::send(const std::string& bytes) {
    if (ssl_ != nullptr) {
        std::size_t written = 0;
        const bool sent = SSL_write_ex(ssl_, bytes.data(), bytes.size(), &written) == 1;
        // The error queue is cleared on success too, so each call leaves it empty.
        ERR_clear_error();
        return sent;
    }
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

// Each read is appended and the whole accumulated text is searched, so a marker split across two
// reads is still found. The loop ends at the marker, at a close, or when the timeout fails a read;
// the text so far is returned in every case and may hold bytes past the marker.
std::string RawConnection::receive_until(std::string_view marker) {
    std::string received;
    char buffer[4096];
    while (received.find(marker) == std::string::npos) {
        std::size_t n = 0;
        if (ssl_ != nullptr) {
            if (SSL_read_ex(ssl_, buffer, sizeof(buffer), &n) != 1) {
                ERR_clear_error();
                break;
            }
        } else {
            const ssize_t got = ::recv(fd_, buffer, sizeof(buffer), 0);
            if (got <= 0) {
                break;
            }
            n = static_cast<std::size_t>(got);
        }
        received.append(buffer, n);
    }
    return received;
}

bool RawConnection::heard_back() {
    pollfd entry{fd_, POLLIN, 0};
    // A zero timeout only asks whether the socket is readable right now; readable covers both data
    // and the peer's close.
    if (::poll(&entry, 1, 0) <= 0) {
        return false;
    }
    if (ssl_ == nullptr) {
        // Without TLS any readable byte or a close counts as an answer.
        return true;
    }
    // TLS 1.3 session tickets arrive after the handshake without being an answer: only
    // application data, the end of the stream or an error count.
    const int flags = ::fcntl(fd_, F_GETFL, 0);
    ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
    // The socket is non-blocking only for this peek, so SSL_peek_ex can consume pending
    // non-application records such as session tickets and return WANT_READ instead of blocking
    // when nothing else follows; the original flags are restored afterwards.
    char byte = 0;
    std::size_t n = 0;
    // A peek leaves the byte in OpenSSL's buffer, so a later receive_until still reads it.
    const int read = SSL_peek_ex(ssl_, &byte, 1, &n);
    const int error = read == 1 ? SSL_ERROR_NONE : SSL_get_error(ssl_, read);
    ERR_clear_error();
    ::fcntl(fd_, F_SETFL, flags);
    // A successful peek means application data is waiting, and a close or protocol error gives
    // other codes that also count; only WANT_READ and WANT_WRITE, meaning the readable bytes were
    // not an answer, count as silence.
    return error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE;
}

// Sets entered_ and wakes wait_for_handler before blocking; the predicate covers spurious wakeups
// and a release that came first, and the ten-second cap returns even if the test never releases.
void Gate::pass() {
    std::unique_lock lock(mutex_);
    entered_ = true;
    changed_.notify_all();
    changed_.wait_for(lock, 10s, [this] { return released_; });
}

bool Gate::wait_for_handler() {
    std::unique_lock lock(mutex_);
    // Returns the predicate's value, so it is true at once when the handler entered before this
    // call.
    return changed_.wait_for(lock, 10s, [this] { return entered_; });
}

void Gate::release() {
    std::lock_guard lock(mutex_);
    // released_ never goes back to false, so any handler passing after this returns immediately;
    // TearDown relies on that.
    released_ = true;
    changed_.notify_all();
}

// Suite-wide state, created in SetUpTestSuite and deleted in TearDownTestSuite; being static, it
// is reachable from capture-less provider lambdas.
TempDir* BridgeServerTest::certificate_dir_ = nullptr;
TestCertificate* BridgeServerTest::certificate_ = nullptr;

void BridgeServerTest::SetUpTestSuite() {
    certificate_dir_ = new TempDir();
    // The folder is created first and deleted last, in reverse order, so the certificate files
    // never outlive their directory.
    certificate_ = new TestCertificate(certificate_dir_->path());
}

void BridgeServerTest::TearDownTestSuite() {
    delete certificate_;
    delete certificate_dir_;
}

// Order matters: the log file is attached before the server can log, the add-in files and the
// notes table exist before routes use them, routes are registered before any listener starts
// because adding them later throws, and the status observer is set before the LAN listener starts.
void BridgeServerTest::SetUp() {
    logger_.attach_rotating_file(log_file());
    create_add_in_folder();
    {
        // The block closes this setup connection before the server opens its own.
        auto db = db::open_connection(database_file());
        db->exec("CREATE TABLE notes (id INTEGER PRIMARY KEY, text TEXT NOT NULL)");
    }
    // Port 0 lets the system pick a free HTTP port.
    server_ = make_server(0);
    register_routes(server_->application());
    server_->lan_listener().set_answer_observer([this](int status) {
        std::lock_guard lock(observed_mutex_);
        observed_statuses_.push_back(status);
    });
    server_->start_bridge_server();
    // Port 0 again; tests read the real port back through port_of.
    server_->lan_listener().start("127.0.0.1", 0);
    // ASSERT_TRUE in SetUp ends the test right away if the HTTPS listener did not start with the
    // suite certificate.
    ASSERT_TRUE(server_->start_outlook_addin_server([] { return certificate_->files(); }));
}

void BridgeServerTest::TearDown() {
    // A handler still held must not keep the server from ending.
    gate_.release();
    // The released gate lets a parked handler return, so destroying the server is not held up for
    // the gate's ten seconds.
    server_.reset();
}

// Only the HTTP port varies, so a test can build a second server on a port already taken; the
// HTTPS port is 0 and the new server shares the fixture's logger and rate events.
std::unique_ptr<BridgeServer> BridgeServerTest::make_server(int http_port) {
    BridgeServerConfig config;
    config.database_file = database_file();
    config.http_port = http_port;
    config.https_port = 0;
    return std::make_unique<BridgeServer>(config, logger_, buckets_.rate_events);
}

// Lays out the files behind the static routes, plus two symlinks: link_out.txt points outside the
// served folder to a file holding SECRET, link_in.png points to a file inside it, so tests can see
// how each kind of link is served.
void BridgeServerTest::create_add_in_folder() {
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

void BridgeServerTest::register_routes(BridgeApplication& app) {
    // Reports what the request's own connection looks like.
    app.add_route(Method::Post, "/email-context", [](const RequestView& request, SQLite::Database& db) {
        return Reply::ok({{"body_size", request.body().size()},
                          {"foreign_keys", db.execAndGet("PRAGMA foreign_keys").getInt()},
                          {"busy_timeout", db.execAndGet("PRAGMA busy_timeout").getInt()}});
    });
    // Writes a note inside a transaction it leaves open, then answers as told.
    app.add_route(Method::Post, "/save-email-time", [](const RequestView& request, SQLite::Database& db) {
        const json body = json::parse(request.body());
        // BEGIN is never followed by COMMIT here, so whether the row persists depends only on how
        // the server ends the handler's transaction.
        db.exec("BEGIN");
        SQLite::Statement insert(db, "INSERT INTO notes (text) VALUES (?)");
        insert.bind(1, body.at("text").get<std::string>());
        insert.exec();
        if (body.value("throw", false)) {
            throw std::runtime_error(SECRET);
        }
        const int status = body.at("status").get<int>();
        // Example: status 200 gives Reply::ok(), while 409 gives a 409 failure carrying
        // already_logged: true; the throw flag is checked first, so a throwing request never
        // reaches this.
        return status < 400 ? Reply::ok()
                            : Reply::failure(status, "Already logged", {{"already_logged", true}});
    });
    app.add_route(Method::Post, "/mobile-sync", [](const RequestView& request, SQLite::Database&) {
        // Echoes only the body length, which the body-limit and nesting tests compare with what
        // they sent.
        return Reply::ok({{"received", request.body().size()}});
    });
    // Sets a caching header, which the header step must replace.
    app.add_route_without_database(Method::Get, "/cached", [](const RequestView&) {
        Reply reply = Reply::ok({{"cached", true}});
        reply.headers.emplace_back("Cache-Control", "max-age=3600");
        reply.headers.emplace_back("Expires", "Thu, 01 Jan 2099 00:00:00 GMT");
        return reply;
    });
    // Holds its worker until the test releases it.
    app.add_route_without_database(Method::Get, "/held", [this](const RequestView&) {
        gate_.pass();
        return Reply::ok();
    });
    app.add_route_without_database(Method::Post, "/addin-version", [](const RequestView&) {
        return Reply::ok({{"desktop_version", "v5.0"}});
    });
    app.add_route_without_database(Method::Options, "/addin-version",
                                   [](const RequestView&) { return Reply::empty(204); });
    app.add_route_without_database(Method::Post, "/log-email", [this](const RequestView& request) {
        const json body = json::parse(request.body());
        // The handler only calls notify_*; the signals are expected to reach their slots later, on
        // the application's main thread.
        email_bridge_.notify_email_received(body.at("sender"), body.at("outlook_entry_id"));
        email_bridge_.notify_email_time_saved(body.at("case_id").get<std::int64_t>());
        return Reply::ok();
    });
    // Fails in the way the body names, with a message that must never reach the log.
    app.add_route(Method::Post, "/addin-runtime",
                  [](const RequestView& request, SQLite::Database& db) -> Reply {
                      // A malformed body or a missing fail field also throws here, ending as a
                      // handler failure too.
                      const std::string kind = json::parse(request.body()).at("fail");
                      if (kind == "validation") {
                          throw ValidationError(SECRET);
                      }
                      if (kind == "runtime") {
                          throw std::runtime_error(SECRET);
                      }
                      if (kind == "sqlite") {
                          // The table does not exist, so exec throws an SQLite exception whose
                          // message names it.
                          db.exec("SELECT secret_token FROM bob_example_com");
                      }
                      // Every other value of fail throws an int, which is no std::exception at
                      // all.
                      throw 42;
                  });
    // The three top-level files get one route each; everything under assets/ is served by the
    // single folder route below.
    for (const char* file : {"taskpane.html", "taskpane.js", "taskpane.css"}) {
        app.add_static_file(std::string("/") + file, add_in_folder(), file);
    }
    app.add_static_folder("/assets/", add_in_folder() / "assets");
}

int BridgeServerTest::port_of(ListenerKind kind) const {
    switch (kind) {
        case ListenerKind::LoopbackHttp:
            return server_->bridge_port();
        case ListenerKind::LoopbackHttps:
            return server_->outlook_addin_port();
        case ListenerKind::Lan:
            return server_->lan_listener().port();
    }
    // Reached only for a value outside the enum.
    return 0;
}

httplib::Result BridgeServerTest::call(ListenerKind kind, const Call& request) {
    // Only the HTTPS listener is spoken to over TLS.
    return send(port_of(kind), kind == ListenerKind::LoopbackHttps, request);
}

std::vector<int> BridgeServerTest::observed_statuses() {
    // Returns a copy under the lock, because the observer appends from server threads.
    std::lock_guard lock(observed_mutex_);
    return observed_statuses_;
}

std::string BridgeServerTest::log_text() const {
    // Empty text when the log file does not exist yet.
    return fs::exists(log_file()) ? read_file(log_file()) : std::string();
}

void expect_failure_envelope(const httplib::Response& res, std::string_view message) {
    // The content type and the exact error message must both match, and ok must be false.
    EXPECT_EQ(res.get_header_value("Content-Type"), "application/json");
    const json body = json::parse(res.body);
    EXPECT_EQ(body.at("ok"), false);
    EXPECT_EQ(body.at("error"), message);
}

void expect_security_headers(const httplib::Response& res) {
    EXPECT_EQ(res.get_header_value("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(res.get_header_value("Referrer-Policy"), "no-referrer");
    // Exactly one Cache-Control header is required, so a route's own value (such as /cached's
    // max-age) must be replaced rather than added to.
    EXPECT_EQ(res.get_header_value_count("Cache-Control"), 1u);
    EXPECT_EQ(res.get_header_value("Cache-Control"), "no-store");
}

}  // namespace qv::bridge::testing
