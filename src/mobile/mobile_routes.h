#pragma once
// The phone's four routes on the bridge application, served on every listener: GET "/health"
// (registered by the bridge server; counted here), POST "/mobile-pair", "/mobile-test" and
// "/mobile-sync". Each request runs on its own thread with its own database connection; the
// answers, statuses and failure categories are the phone protocol's.
//
// No message body, secret or signature is ever stored, logged or put in the diagnostics.
#include <functional>
#include <string_view>

namespace qv {
class Clock;
}

namespace qv::platform {
class SecretProtector;
}

namespace qv::bridge {
class BridgeApplication;
class RateBucket;
}  // namespace qv::bridge

namespace qv::mobile_receiver {

class PairingSecretStore;
class ReceiverDiagnostics;

inline constexpr std::string_view MOBILE_PAIR_PATH = "/mobile-pair";
inline constexpr std::string_view MOBILE_TEST_PATH = "/mobile-test";
inline constexpr std::string_view MOBILE_SYNC_PATH = "/mobile-sync";
inline constexpr std::size_t MAX_SYNC_ITEMS = 100;
inline constexpr std::size_t MAX_DEVICE_NAME_LENGTH = 100;
// Nonces older than this (by their signed time) are purged during a successful sync.
inline constexpr long long NONCE_RETENTION_SECONDS = 86400;

// What the routes use; everything must outlive the listeners.
struct MobileRouteContext {
    const Clock& clock;
    const platform::SecretProtector& protector;
    PairingSecretStore& secrets;
    ReceiverDiagnostics& diagnostics;
    bridge::RateBucket& rate_events;         // per-device request limit
    bridge::RateBucket& failed_auth_events;  // per-address failed authentications
    std::function<bool()> lan_started;       // whether the LAN listener serves ("sync_ready")
};

// Registers the three POST routes (each with its answer to an unreadable body).
void register_mobile_routes(bridge::BridgeApplication& application, const MobileRouteContext& context);

}  // namespace qv::mobile_receiver
