#include "app/mobile_wiring.h"

#include <QLabel>
#include <QMetaObject>
#include <QTimer>
#include <optional>
#include <stdexcept>
#include <thread>

#include "app/dashboard.h"
#include "app/main_window.h"
#include "app/mobile_setup_wiring.h"
#include "bridge/bridge_server.h"
#include "bridge/rate_limiter.h"
#include "mobile/mobile_diagnostics.h"
#include "mobile/mobile_pairing_secret.h"
#include "mobile/mobile_receiver.h"
#include "mobile/mobile_routes.h"
#include "mobile/setup/mobile_sync_setup_dialog.h"
#include "mobile/network/sync_endpoints.h"
#include "mobile/network/system_adapter_source.h"
#include "platform/command_runner.h"
#include "platform/secret_protection.h"

namespace qv::app {

MobileServices::MobileServices() = default;
MobileServices::~MobileServices() = default;

namespace {

void create_mobile_services(AppContext& ctx, const MobileWiring& wiring) {
    auto services = std::make_unique<MobileServices>();
    services->protector = wiring.make_protector ? wiring.make_protector() : platform::make_secret_protector();
    services->secrets = std::make_unique<mobile_receiver::PairingSecretStore>(
        ctx.app_data_directory, *services->protector, ctx.database_file);
    services->diagnostics = std::make_unique<mobile_receiver::ReceiverDiagnostics>(*ctx.clock);
    bridge::BridgeServer* server = ctx.bridge_server.get();
    services->routes =
        std::make_unique<mobile_receiver::MobileRouteContext>(mobile_receiver::MobileRouteContext{
            *ctx.clock, *services->protector, *services->secrets, *services->diagnostics,
            ctx.rate_buckets->rate_events, ctx.rate_buckets->failed_auth_events,
            [server]() { return server->mobile_sync_lan_started(); }});
    mobile_receiver::register_mobile_routes(server->application(), *services->routes);
    server->set_health_request_observer(
        [diagnostics = services->diagnostics.get()]() { diagnostics->note_mobile_request(); });
    if (wiring.local_address) {
        ctx.local_network_address = wiring.local_address;
    }
    if (wiring.adapter_source) {
        ctx.adapter_source = wiring.adapter_source;
    }
    if (!ctx.adapter_source) {
        ctx.adapter_source = [&ctx]() -> std::unique_ptr<mobile_network::AdapterSource> {
            if (ctx.commands == nullptr) {
                return nullptr;
            }
            return mobile_network::make_system_adapter_source(*ctx.commands);
        };
    }
    const bool system_selection = !ctx.local_network_address;
    if (!ctx.local_network_address) {
        // The adapter the user chose in the network settings, or the only eligible one.
        ctx.local_network_address = [&ctx]() -> std::optional<std::string> {
            const auto adapters = ctx.adapter_source();
            if (adapters == nullptr) {
                return std::nullopt;
            }
            return mobile_network::get_local_network_ip(ctx.mobile_network_settings_file, *adapters);
        };
    }
    // The address is asked for at each start: the adapter may have changed since.
    services->receiver = std::make_unique<mobile_receiver::MobileReceiver>(
        *server, *services->diagnostics,
        [&ctx]() -> std::optional<std::string> {
            return ctx.local_network_address ? ctx.local_network_address() : std::nullopt;
        },
        wiring.port);
    if (system_selection) {
        // The running listener is watched against the same selection (see AddressWatch).
        services->receiver->set_adapter_watch([&ctx]() -> std::optional<mobile_receiver::SelectedAdapter> {
            const auto adapters = ctx.adapter_source();
            if (adapters == nullptr) {
                throw std::runtime_error("The network adapters cannot be listed.");
            }
            const auto selected = mobile_network::get_selected_adapter(ctx.mobile_network_settings_file, *adapters);
            if (!selected) {
                return std::nullopt;
            }
            return mobile_receiver::SelectedAdapter{selected->name, selected->ip};
        });
    }
    services->receiver->set_display_update([&ctx, receiver = services->receiver.get()]() {
        if (ctx.main_window != nullptr) {
            show_mobile_receiver_state(*ctx.main_window, receiver->running());
        }
    });
    ctx.mobile = std::move(services);
}

// The receiver refers to the server, which a restore destroys before the process ends.
bool receiver_running(const AppContext& ctx) {
    return ctx.mobile != nullptr && ctx.bridge_server != nullptr && ctx.mobile->receiver->running();
}

// How often the running LAN listener's address is compared with the selected adapter.
constexpr int ADDRESS_WATCH_MS = 3000;

// Stops the LAN listener once its address has left the selected adapter (unplugged, another
// network, or the address moved to another link), and says so. Listing the adapters runs a
// program on Windows, which may take a second: it runs on a thread of its own, one listing at a
// time, and the result is applied here on the user-interface thread. The watch belongs to the
// main window; its end waits for a listing in progress.
class AddressWatch final : public QObject {
public:
    explicit AddressWatch(AppContext& ctx) : QObject(ctx.main_window), ctx_(ctx) {
        timer_.setInterval(ADDRESS_WATCH_MS);
        connect(&timer_, &QTimer::timeout, this, [this]() { check(); });
        timer_.start();
    }
    ~AddressWatch() override {
        if (worker_.joinable()) {
            worker_.join();
        }
    }
    AddressWatch(const AddressWatch&) = delete;
    AddressWatch& operator=(const AddressWatch&) = delete;

private:
    using Selection = std::optional<mobile_receiver::SelectedAdapter>;

    void check() {
        if (listing_ || !receiver_running(ctx_)) {
            return;
        }
        mobile_receiver::MobileReceiver& receiver = *ctx_.mobile->receiver;
        if (!receiver.adapter_watch()) {
            return;
        }
        if (worker_.joinable()) {
            worker_.join();  // the last listing, finished: its result has been applied
        }
        listing_ = true;
        worker_ = std::thread([this, watch = receiver.adapter_watch(), start = receiver.start_count()]() {
            std::optional<Selection> listed;
            try {
                listed = watch();
            } catch (...) {
                // Adapters that cannot be listed right now change nothing.
            }
            QMetaObject::invokeMethod(
                this, [this, listed, start]() { apply(listed, start); }, Qt::QueuedConnection);
        });
    }

    void apply(const std::optional<Selection>& listed, unsigned start) {
        listing_ = false;
        // A restore may have closed the server meanwhile, or the user stopped the listener.
        if (!listed || !receiver_running(ctx_) || !ctx_.mobile->receiver->stop_if_address_lost(*listed, start)) {
            return;
        }
        ctx_.main_window->set_status(QStringLiteral("Mobile receiver stopped: ") +
                                     QString::fromStdString(ctx_.mobile->receiver->lost_address()) +
                                     QStringLiteral(" is no longer on the selected network adapter."));
        // An open setup dialog drops the pairing code and the address that went with the listener.
        for (auto* dialog : ctx_.main_window->findChildren<mobile_setup::MobileSyncSetupDialog*>()) {
            dialog->refresh_pairing_qr();
            dialog->refresh_info();
        }
    }

    AppContext& ctx_;
    QTimer timer_;
    std::thread worker_;
    bool listing_ = false;
};

}  // namespace

void show_mobile_receiver_state(MainWindow& window, bool running) {
    window.receiver_status()->setText(running ? QStringLiteral("Mobile receiver: running")
                                              : QStringLiteral("Mobile receiver: stopped"));
    if (DashboardWidget* dashboard = window.dashboard()) {
        dashboard->set_mobile_status(running, dashboard->shown_last_sync());
    }
}

void add_mobile_hooks(StartupHooks& hooks, MobileWiring wiring) {
    hooks.register_routes = [previous = hooks.register_routes, wiring](AppContext& ctx) {
        if (previous) {
            previous(ctx);
        }
        create_mobile_services(ctx, wiring);
    };
    hooks.connect_main_window = [previous = hooks.connect_main_window](AppContext& ctx) {
        if (previous) {
            previous(ctx);
        }
        if (ctx.mobile == nullptr || ctx.main_window == nullptr) {
            return;
        }
        ctx.main_window->hooks().receiver_running = [&ctx]() { return receiver_running(ctx); };
        show_mobile_receiver_state(*ctx.main_window, receiver_running(ctx));
        connect_mobile_sync_setup(ctx);
        new AddressWatch(ctx);
    };
    hooks.stop_lan_receiver = [previous = hooks.stop_lan_receiver](AppContext& ctx) {
        if (previous) {
            previous(ctx);
        }
        // After a restore the server is gone already, and with it the listener.
        if (ctx.mobile != nullptr && ctx.bridge_server != nullptr) {
            ctx.mobile->receiver->stop_mobile_sync_lan_receiver();
        }
    };
}

}  // namespace qv::app
