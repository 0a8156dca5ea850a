/*
 * Puts together the callbacks that the mobile sync setup dialog uses for pairing secrets, the QR
 * payload, network adapters and settings, the LAN receiver and its diagnostics, and firewall
 * repair, each reading the AppContext when it is called. connect_mobile_sync_setup stores an
 * opener on the context and connects the Tools entry, the Settings row and the Mobile Intake
 * pairing button to it. Every callback keeps a pointer or reference to the context, so the context
 * must outlive the window and any open dialog. The services are built anew each time the dialog
 * opens.
 */
#include "app/mobile_setup_wiring.h"

#include <QAction>
#include <QPushButton>

#include "app/app_context.h"
#include "app/intake_wiring.h"
#include "app/main_window.h"
#include "app/mobile_wiring.h"
#include "common/app_paths.h"
#include "common/constants.h"
#include "mobile/mobile_diagnostics.h"
#include "mobile/mobile_pairing_payload.h"
#include "mobile/mobile_pairing_secret.h"
#include "mobile/mobile_receiver.h"
#include "mobile/network/adapter.h"
#include "mobile/network/firewall_rule.h"
#include "mobile/network/mobile_network.h"
#include "mobile/network/network_settings.h"
#include "mobile/network/receiver_probe.h"
#include "mobile/network/sync_endpoints.h"
#include "mobile/setup/mobile_sync_setup_dialog.h"
#include "platform/command_runner.h"
#include "platform/desktop.h"
#include "ui/settings_workspace.h"
#include "updates/ui/update_flow.h"

namespace qv::app {

namespace {

QString qs(const std::string& text) {
    // fromStdString reads the bytes as UTF-8.
    return QString::fromStdString(text);
}

constexpr const char* LOOPBACK = "127.0.0.1";

// The port the phone is told about: the bound one while the listener runs (tests bind any free
// port), else the receiver's port.
int advertised_port(const AppContext& ctx) {
    const int bound = ctx.mobile->receiver->bound_port();
    // For example, a stopped listener reports 0, so the phone is given MOBILE_SYNC_PORT.
    return bound > 0 ? bound : MOBILE_SYNC_PORT;
}

std::string local_ip(AppContext& ctx) {
    std::optional<std::string> address =
        ctx.local_network_address ? ctx.local_network_address() : std::nullopt;
    // An unset hook, no address, or an empty address all fall back to the loopback address.
    return address && !address->empty() ? *address : std::string(LOOPBACK);
}

// The pairing secret and the QR payload.
void add_pairing_services(mobile_setup::MobileSyncSetupServices& s, AppContext* c) {
    using namespace mobile_setup;
    s.pairing_secret = [c]() { return c->mobile->secrets->get_or_create_mobile_sync_token(); };
    // Replaces the stored secret, while pairing_secret creates one only when none exists.
    s.regenerate_pairing_secret = [c]() { return c->mobile->secrets->regenerate_mobile_sync_token(); };
    s.pairing_payload = [](const QString& endpoint, const std::string& secret) {
        const auto payload = mobile_receiver::get_mobile_pairing_payload(endpoint.toStdString(), secret);
        // The payload carries the endpoint the dialog passes in, plus the desktop name shown
        // beside the QR code.
        return SetupPairingPayload{qs(mobile_receiver::pairing_payload_text(payload)),
                                   qs(payload.desktop_name)};
    };
}

// The adapters, the network settings file and the sync URLs.
void add_network_services(mobile_setup::MobileSyncSetupServices& s, AppContext* c) {
    using namespace mobile_setup;
    s.list_adapters = [c]() {
        std::vector<SetupAdapter> adapters;
        const auto source = c->adapter_source ? c->adapter_source() : nullptr;
        // No adapter source, or a null one, gives an empty list rather than an error.
        if (source == nullptr) {
            return adapters;
        }
        for (const auto& adapter : mobile_network::list_mobile_adapters(*source)) {
            adapters.push_back({qs(adapter.name), qs(adapter.ip), qs(adapter.description),
                                qs(adapter.rejection_reason), adapter.eligible});
        }
        return adapters;
    };
    s.load_settings = [c]() {
        // The path comes from the context at call time, so a saved change is read back the next
        // time settings are loaded.
        const auto settings = mobile_network::load_network_settings(c->mobile_network_settings_file);
        return SetupNetworkSettings{qs(settings.preferred_ip), qs(settings.last_pairing_endpoint)};
    };
    s.save_settings = [c](const SetupNetworkSettings& settings) {
        mobile_network::save_network_settings(
            c->mobile_network_settings_file,
            {settings.preferred_ip.toStdString(), settings.last_pairing_endpoint.toStdString()});
    };
    s.lan_url = [c]() {
        // Uses the same port as sync_url_for, so the two URLs differ only in their address.
        return qs(mobile_receiver::mobile_sync_endpoint_for(local_ip(*c), advertised_port(*c)));
    };
    s.local_test_url = []() { return qs(mobile_network::get_local_mobile_sync_test_url()); };
    s.sync_url_for = [c](const QString& address) {
        return qs(mobile_receiver::mobile_sync_endpoint_for(address.toStdString(), advertised_port(*c)));
    };
    s.local_network_ip = [c]() { return qs(local_ip(*c)); };
}

// The LAN receiver and its diagnostics.
void add_receiver_services(mobile_setup::MobileSyncSetupServices& s, AppContext* c) {
    s.receiver_running = [c]() { return c->mobile->receiver->running(); };
    s.bound_ip = [c]() { return qs(c->mobile->receiver->bound_ip()); };
    s.start_receiver = [c]() { return c->mobile->receiver->start_mobile_sync_lan_receiver(); };
    s.stop_receiver = [c]() { return c->mobile->receiver->stop_mobile_sync_lan_receiver(); };
    s.receiver_diagnostics = [c]() {
        // The snapshot is flattened into a map keyed by field name, with the request count written
        // as decimal text.
        const auto r = c->mobile->diagnostics->snapshot();
        return std::map<std::string, std::string>{
            {"state", r.state},
            {"bound_interface", r.bound_interface},
            {"advertised_endpoint", r.advertised_endpoint},
            {"requests_received", std::to_string(r.requests_received)},
            {"last_request_time", r.last_request_time},
            {"last_request_result", r.last_request_result},
            {"last_authentication_result", r.last_authentication_result},
            {"last_successful_sync", r.last_successful_sync},
            {"current_stage", r.current_stage},
            {"last_failed_stage", r.last_failed_stage},
        };
    };
}

// The firewall rule, the local test, the status line and what opens elsewhere.
void add_repair_services(mobile_setup::MobileSyncSetupServices& s, AppContext* c) {
    using namespace mobile_setup;
    s.firewall_profile = [c]() { return qs(mobile_network::current_firewall_profile(*c->commands)); };
    s.firewall_rule_correct = [c]() {
        // The rule is checked against the running program's path, which main() sets first of all.
        return mobile_network::firewall_rule_status(*c->commands, app_paths::get_program_path()).correct;
    };
    s.repair_firewall = [c](const QString& address) {
        return mobile_network::repair_firewall_rule(*c->commands, app_paths::get_program_path(),
                                                    address.toStdString());
    };
    s.test_locally = [c](const QString& address) {
        const auto result = mobile_network::test_receiver_locally(address.toStdString(), advertised_port(*c));
        return SetupLocalTest{result.tcp, result.health, qs(result.category)};
    };
    s.set_status = [c](const QString& text) {
        // Without a window the status text is dropped.
        if (c->main_window != nullptr) {
            c->main_window->set_status(text);
        }
    };
    // Opens the system's network status settings page through an ms-settings URI.
    s.open_network_settings = [c]() { c->desktop->open_url("ms-settings:network-status"); };
    s.start_companion_download = [c]() {
        // Does nothing when updates are not wired in.
        if (c->update_flow) {
            c->update_flow->request_mobile_app_authorization();
        }
    };
}

}  // namespace

mobile_setup::MobileSyncSetupServices mobile_sync_setup_services(AppContext& ctx,
                                                                 std::function<int(QDialog&)> run_dialog) {
    mobile_setup::MobileSyncSetupServices s;
    s.database_file = ctx.database_file;
    add_pairing_services(s, &ctx);
    add_network_services(s, &ctx);
    add_receiver_services(s, &ctx);
    add_repair_services(s, &ctx);
    // Stored last; the dialog runs its own windows through it.
    s.run_dialog = std::move(run_dialog);
    return s;
}

void connect_mobile_sync_setup(AppContext& ctx) {
    MainWindow* window = ctx.main_window;
    // Without a window or mobile services, the entry, the row and the pairing button all stay
    // disabled.
    if (window == nullptr || ctx.mobile == nullptr) {
        return;
    }
    ctx.open_mobile_sync_setup = [&ctx]() {
        // Checked again on each call, and the bridge server is also required, because these can
        // change after wiring.
        if (ctx.main_window == nullptr || ctx.mobile == nullptr || ctx.bridge_server == nullptr) {
            return;
        }
        // The services are rebuilt on each open, so every callback reads the current context.
        mobile_setup::show_mobile_sync_setup(mobile_sync_setup_services(ctx), *ctx.prompts,
                                             ctx.error_reporter.get(), ctx.main_window);
    };
    // Calls through the context, so replacing ctx.open_mobile_sync_setup later changes what all
    // three triggers open.
    auto open = [&ctx]() { ctx.open_mobile_sync_setup(); };
    // The entry is optional; when it is missing, only the row and the button are connected.
    if (QAction* entry = window->menu_action("Mobile Sync / Pairing")) {
        QObject::connect(entry, &QAction::triggered, window, open);
        entry->setEnabled(true);
    }
    // Deferred because the Settings row exists only after build_pages().
    window->when_pages_built([window, open]() {
        if (auto* row = window->settings_row("Mobile Sync / Paired Devices")) {
            QObject::connect(row->open_button(), &QPushButton::clicked, window, open);
            row->open_button()->setEnabled(true);
        }
    });
    // Enables the Mobile Intake page's "Sync Phone / Pairing" button and makes it open the same
    // dialog.
    set_mobile_pairing_handler(*window, open);
}

}  // namespace qv::app
