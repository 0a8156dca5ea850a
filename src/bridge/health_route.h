#pragma once
// GET "/health": the liveness probe the phone and the desktop's own receiver test call, served
// on every listener without authentication.
#include <atomic>
#include <functional>
#include <string_view>

namespace qv::bridge {

class BridgeApplication;

inline constexpr std::string_view HEALTH_PATH = "/health";
// How the phone recognises the receiver, and the protocol version it speaks.
inline constexpr std::string_view MOBILE_SYNC_SERVICE = "vantrel-mobile-sync";
inline constexpr int MOBILE_SYNC_PROTOCOL_VERSION = 3;

// Registers GET (and so HEAD) "/health": 200 {"ok": true, "service": MOBILE_SYNC_SERVICE,
// "version": MOBILE_SYNC_PROTOCOL_VERSION, "receiver_ready": whether the LAN listener is
// serving}. `lan_listener_serving` must outlive the listeners; `on_request` (when set) is told
// of every request first, on the request's thread.
void register_health_route(BridgeApplication& application, const std::atomic<bool>& lan_listener_serving,
                           std::function<void()> on_request = {});

}  // namespace qv::bridge
