#pragma once
// The bridge server: the one bridge application served on its three listeners, 127.0.0.1:5055
// (plain HTTP, from start-up until the process ends), 127.0.0.1:5056 (HTTPS with the local
// certificate, started at start-up when it can be, stopped and restarted by the add-in repair,
// stopped at shutdown) and the LAN listener (started and stopped with the phone receiver).
//
// Start-up, on the UI thread, after the start-up checks:
//   1. create the EmailBridge and connect its signals; register every route on application();
//   2. start_bridge_server()            - an OsError here is an unexpected start-up failure;
//   3. start_outlook_addin_server(...)  - inside a guard that catches qv::Error (OsError,
//                                         CertificateError and whatever the certificate files
//                                         function raises) and leaves the HTTPS listener off;
//   4. set the status text.
// Shutdown: stop_outlook_addin_server() and the LAN listener's stop(), before the EmailBridge
// and the logger go away.
//
// The server registers GET "/health" itself: it owns the flag that route reports.
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include <SQLiteCpp/Database.h>

#include "bridge/bridge_application.h"
#include "bridge/listener.h"
#include "bridge/rate_limiter.h"
#include "common/app_log.h"
#include "common/constants.h"

namespace qv::bridge {

inline constexpr std::string_view LOOPBACK_ADDRESS = "127.0.0.1";

struct BridgeServerConfig {
    std::filesystem::path database_file;
    std::string loopback_address = std::string(LOOPBACK_ADDRESS);
    int http_port = BRIDGE_PORT;          // 0 binds any free port (tests)
    int https_port = OUTLOOK_ADDIN_PORT;  // 0 binds any free port (tests)
};

struct CertificateFiles {
    std::filesystem::path certificate;  // PEM
    std::filesystem::path private_key;  // PEM
};

class BridgeServer {
public:
    // `logger` and `rate_events` (the request bucket) must outlive the server.
    BridgeServer(BridgeServerConfig config, app_log::Logger& logger, RateBucket& rate_events);
    ~BridgeServer();
    BridgeServer(const BridgeServer&) = delete;
    BridgeServer& operator=(const BridgeServer&) = delete;

    // The route table; complete it before the first listener starts.
    BridgeApplication& application() { return application_; }

    // Binds the loopback HTTP listener and serves it on a background thread until the server
    // is destroyed. Throws OsError when the port cannot be bound. A second call does nothing.
    void start_bridge_server();

    // Starts the loopback HTTPS listener and returns true. When it already runs, returns at
    // once without asking for the certificate. Otherwise `certificate_files` is called (it
    // makes sure a valid certificate exists) and its failures propagate, as do CertificateError
    // for files that cannot be loaded and OsError for a port that cannot be bound; nothing is
    // left running then. UI thread only.
    bool start_outlook_addin_server(const std::function<CertificateFiles()>& certificate_files);
    // Returns true when a listener was stopped; false (flag cleared) when none ran. UI thread only.
    bool stop_outlook_addin_server();
    // Readable from any thread.
    bool outlook_addin_listener_running() const { return https_.running(); }

    // The LAN listener: start(address, MOBILE_SYNC_PORT) / stop() by the phone receiver;
    // serves the phone paths only and limits each address to 30 requests per 60 s.
    Listener& lan_listener() { return lan_; }
    // Whether the LAN listener is serving, as "/health" reports it ("receiver_ready"). Set by
    // the phone receiver on the UI thread once its listener serves and cleared when it stops;
    // read by request threads.
    void set_mobile_sync_lan_started(bool started) { mobile_sync_lan_started_ = started; }
    bool mobile_sync_lan_started() const { return mobile_sync_lan_started_; }
    // Told of every "/health" request, on its thread (the phone receiver counts them). Set
    // before the first listener starts.
    void set_health_request_observer(std::function<void()> observer) {
        health_observer_ = std::move(observer);
    }

    // The bound ports while running (useful when the config asked for port 0), else 0.
    int bridge_port() const { return http_.port(); }
    int outlook_addin_port() const { return https_.port(); }

    // A new connection to the application's database (5 s busy time-out, foreign keys on) for
    // the calling thread only.
    std::unique_ptr<SQLite::Database> get_bridge_connection() const { return application_.open_connection(); }

private:
    BridgeServerConfig config_;
    std::atomic<bool> mobile_sync_lan_started_{false};
    std::function<void()> health_observer_;
    BridgeApplication application_;
    // Declared after the application: listeners stop before the routes they serve go away.
    Listener http_;
    Listener https_;
    Listener lan_;
};

}  // namespace qv::bridge
