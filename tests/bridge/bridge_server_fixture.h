#pragma once
// A bridge server on loopback with all three listeners on ephemeral ports, test routes beside
// the server's own "/health", and the clients that talk to it: httplib for well-behaved
// requests, raw plain or TLS connections for the bytes a well-behaved client would not send.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <httplib.h>

#include "bridge/bridge_server.h"
#include "bridge/email_bridge.h"
#include "common/app_log.h"
#include "common/clock.h"
#include "support/temp_app_data.h"

struct ssl_st;
struct ssl_ctx_st;

namespace qv::bridge::testing {

inline constexpr const char* ALLOWED_ORIGIN = "https://localhost:5056";
inline constexpr const char* OTHER_ORIGIN = "https://127.0.0.1:5056";
inline constexpr const char* FOREIGN_ORIGIN = "https://evil.example";
inline constexpr const char* SECRET = "bob@example.com secret-token";

// A self-signed certificate and key for the HTTPS listener.
class TestCertificate {
public:
    explicit TestCertificate(const std::filesystem::path& folder);
    CertificateFiles files() const { return {certificate, private_key}; }

    std::filesystem::path certificate;
    std::filesystem::path private_key;
};

struct Call {
    std::string method;
    std::string path;
    httplib::Headers headers = {};
    std::string body = {};
    std::string content_type = {};
};

httplib::Result send(int port, bool tls, const Call& call);

// A listening TCP socket on a free loopback port, without any reuse option.
class OccupiedPort {
public:
    OccupiedPort();
    ~OccupiedPort();
    OccupiedPort(const OccupiedPort&) = delete;
    OccupiedPort& operator=(const OccupiedPort&) = delete;
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// A client connection to 127.0.0.1 that sends exactly the bytes it is given, in plain TCP or,
// after a TLS handshake, over TLS. Reads wait at most two seconds for each piece. `source`: the
// local loopback address to connect from (each holds its own share of connections).
class RawConnection {
public:
    enum class Mode { Plain, Tls, TcpOnly };  // TcpOnly: connected, nothing sent, no handshake
    explicit RawConnection(int port, Mode mode = Mode::Plain, const std::string& source = "127.0.0.1");
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    // False once the server has closed the connection.
    bool send(const std::string& bytes);
    // Reads until `marker` arrived, the peer closed or two seconds passed without data.
    std::string receive_until(std::string_view marker);
    // Without waiting: whether the server has answered or closed the connection.
    bool heard_back();

private:
    int fd_ = -1;
    ssl_ctx_st* context_ = nullptr;
    ssl_st* ssl_ = nullptr;
};

// A route handler that blocks until the test releases it (at most ten seconds).
class Gate {
public:
    // Called by the handler: tells the test it is in, then waits.
    void pass();
    // Waits until a handler is in; false after ten seconds.
    bool wait_for_handler();
    void release();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool entered_ = false;
    bool released_ = false;
};

class BridgeServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    std::unique_ptr<BridgeServer> make_server(int http_port);
    std::filesystem::path database_file() const { return dir_.path() / "bridge.db"; }
    std::filesystem::path log_file() const { return dir_.path() / "application.log"; }
    std::filesystem::path add_in_folder() const { return dir_.path() / "OutlookAddInStatic"; }
    void create_add_in_folder();
    void register_routes(BridgeApplication& app);
    int port_of(ListenerKind kind) const;
    httplib::Result call(ListenerKind kind, const Call& request);
    std::vector<int> observed_statuses();
    std::string log_text() const;

    static qv::testing::TempDir* certificate_dir_;
    static TestCertificate* certificate_;

    qv::testing::TempDir dir_;
    ManualClock clock_{std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000))};
    app_log::Logger logger_{clock_};
    RateBuckets buckets_{clock_};
    EmailBridge email_bridge_;
    Gate gate_;
    std::mutex observed_mutex_;
    std::vector<int> observed_statuses_;
    std::unique_ptr<BridgeServer> server_;
};

// An error answer is the JSON envelope with exactly this message.
void expect_failure_envelope(const httplib::Response& res, std::string_view message);
void expect_security_headers(const httplib::Response& res);

}  // namespace qv::bridge::testing
