#include "bridge/health_route.h"

#include <string>

#include <nlohmann/json.hpp>

#include "bridge/bridge_application.h"

namespace qv::bridge {

void register_health_route(BridgeApplication& application, const std::atomic<bool>& lan_listener_serving) {
    application.add_route_without_database(Method::Get, std::string(HEALTH_PATH),
                                           [&lan_listener_serving](const RequestView&) {
                                               return Reply::ok({
                                                   {"service", MOBILE_SYNC_SERVICE},
                                                   {"version", MOBILE_SYNC_PROTOCOL_VERSION},
                                                   {"receiver_ready", lan_listener_serving.load()},
                                               });
                                           });
}

}  // namespace qv::bridge
