#pragma once
// Plugs the phone receiver into the application: its services (secret protection, the pairing
// secret, the diagnostics record, the phone routes) are created with the bridge routes; the
// status-bar label and the dashboard follow the LAN listener; the listener stops before a
// restore and at shutdown.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/startup.h"

namespace qv::platform {
class SecretProtector;
}

namespace qv::mobile_network {
class AdapterSource;
}

namespace qv::mobile_receiver {
class PairingSecretStore;
class ReceiverDiagnostics;
class MobileReceiver;
struct MobileRouteContext;
}  // namespace qv::mobile_receiver

namespace qv::app {

class MainWindow;

// Owned by the context; everything the request threads use lives here until the server is gone.
struct MobileServices {
    MobileServices();
    ~MobileServices();
    std::unique_ptr<platform::SecretProtector> protector;
    std::unique_ptr<mobile_receiver::PairingSecretStore> secrets;
    std::unique_ptr<mobile_receiver::ReceiverDiagnostics> diagnostics;
    std::unique_ptr<mobile_receiver::MobileRouteContext> routes;
    std::unique_ptr<mobile_receiver::MobileReceiver> receiver;
};

struct MobileWiring {
    // Unset: the platform's protector (DPAPI on Windows, the per-user key elsewhere).
    std::function<std::unique_ptr<platform::SecretProtector>()> make_protector;
    int port = MOBILE_SYNC_PORT;  // 0: any free port (tests)
    // Unset: the selected adapter of this machine (network settings and the system's adapters).
    std::function<std::optional<std::string>()> local_address;
    // Unset: this system's adapters. The setup dialog lists the same ones.
    std::function<std::unique_ptr<mobile_network::AdapterSource>()> adapter_source;
};

void add_mobile_hooks(StartupHooks& hooks, MobileWiring wiring = {});

// "Mobile receiver: running" or "stopped" in the status bar, "Receiver Ready" or "Receiver Off"
// on the dashboard beside the sync time it already shows.
void show_mobile_receiver_state(MainWindow& window, bool running);

}  // namespace qv::app
