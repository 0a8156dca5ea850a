/*
 * Registers a quick GET route that answers the liveness probe with the service name, the protocol
 * version and whether the LAN listener is serving.
 */
#include "bridge/health_route.h"

#include <string>

#include <nlohmann/json.hpp>

#include "bridge/bridge_application.h"

namespace qv::bridge {

void register_health_route(BridgeApplication& application, const std::atomic<bool>& lan_listener_serving,
                           std::function<void()> on_request) {
    application.add_quick_route(Method::Get, std::string(HEALTH_PATH),
                                [&lan_listener_serving, on_request](const RequestView&) {
                                    if (on_request) {
                                        on_request();
                                    }
                                    return Reply::ok({
                                        {"service", MOBILE_SYNC_SERVICE},
                                        {"version", MOBILE_SYNC_PROTOCOL_VERSION},
                                        {"receiver_ready", lan_listener_serving.load()},
                                    });
                                });
}

}  // namespace qv::bridge
