/*
 * Serves the one application on three listeners and starts or stops the two loopback ones.
 * Starting HTTPS asks for the certificate files only when that listener is not already running.
 */
#include "bridge/bridge_server.h"

#include <utility>

#include "bridge/health_route.h"

namespace qv::bridge {

BridgeServer::BridgeServer(BridgeServerConfig config, app_log::Logger& logger, RateBucket& rate_events)
    : config_(std::move(config)),
      application_(config_.database_file, logger, rate_events),
      http_(application_, ListenerKind::LoopbackHttp),
      https_(application_, ListenerKind::LoopbackHttps),
      lan_(application_, ListenerKind::Lan) {
    // The lambda reads health_observer_ on each request, so an observer set after construction is
    // still seen; it captures this, and the destructor stops all three listeners first.
    register_health_route(application_, mobile_sync_lan_started_, [this]() {
        if (health_observer_) {
            health_observer_();
        }
    });
}

BridgeServer::~BridgeServer() {
    lan_.stop();
    https_.stop();
    http_.stop();
}

void BridgeServer::start_bridge_server() {
    if (http_.running()) {
        return;
    }
    // Any exception from start propagates to the caller.
    http_.start(config_.loopback_address, config_.http_port);
}

bool BridgeServer::start_outlook_addin_server(const std::function<CertificateFiles()>& certificate_files) {
    if (https_.running()) {
        return true;
    }
    const CertificateFiles files = certificate_files();
    https_.start_tls(config_.loopback_address, config_.https_port, files.certificate, files.private_key);
    return true;
}

bool BridgeServer::stop_outlook_addin_server() {
    return https_.stop();
}

}  // namespace qv::bridge
