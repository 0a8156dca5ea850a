#pragma once
// The objects the whole application shares, built once in main() and handed to components by
// reference. There are no global accessors: what a component needs, it is given.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "common/clock.h"
#include "support/identity.h"

namespace SQLite {
class Database;
}

namespace qv::app_log {
class Logger;
}

namespace qv::ui {
class Prompts;
class UnexpectedErrorReporter;
}  // namespace qv::ui

namespace qv::platform {
class Desktop;
class CommandRunner;
}  // namespace qv::platform

namespace qv::bridge {
class BridgeServer;
class EmailBridge;
class RuntimeReportStore;
struct OutlookRouteContext;
struct RateBuckets;
}  // namespace qv::bridge

namespace qv::updates {
class UpdateBridge;
}

namespace qv::updates_ui {
class UpdateFlow;
}

namespace qv::case_workspace_lifecycle {
class CaseWorkspaceRegistry;
}

namespace qv::mobile_network {
class AdapterSource;
}

namespace qv::app {

class MainWindow;
struct MobileServices;

struct AppContext {
    AppContext();
    ~AppContext();
    AppContext(const AppContext&) = delete;
    AppContext& operator=(const AppContext&) = delete;

    std::filesystem::path database_file;
    std::filesystem::path app_data_directory;
    std::map<std::string, std::filesystem::path> standard_directories;
    std::filesystem::path beta_settings_file;
    std::filesystem::path mobile_network_settings_file;

    std::unique_ptr<app_log::Logger> logger;
    std::unique_ptr<identity::IdentityService> identity_service;
    std::optional<identity::InstallationIdentity> identity;
    std::unique_ptr<SQLite::Database> db;  // the shared connection; user-interface thread only

    std::unique_ptr<Clock> clock;
    std::unique_ptr<platform::Desktop> desktop;
    std::unique_ptr<platform::CommandRunner> commands;
    ui::Prompts* prompts = nullptr;  // owned by whoever started the application
    std::unique_ptr<ui::UnexpectedErrorReporter> error_reporter;
    MainWindow* main_window = nullptr;  // owned by Qt; null before it exists and after it is gone
    // One live case workspace window per case; created with the Qt application.
    std::unique_ptr<case_workspace_lifecycle::CaseWorkspaceRegistry> case_workspace_registry;

    // Update workers reach the user-interface thread through the bridge; the flow handles them.
    std::unique_ptr<updates::UpdateBridge> update_bridge;
    std::unique_ptr<updates_ui::UpdateFlow> update_flow;

    std::unique_ptr<bridge::RateBuckets> rate_buckets;  // shared by every request thread
    std::unique_ptr<bridge::EmailBridge> email_bridge;     // signals reach the user-interface thread
    std::unique_ptr<bridge::RuntimeReportStore> runtime_reports;
    std::unique_ptr<bridge::OutlookRouteContext> outlook_routes;
    // The LAN address the phone receiver binds (the selected adapter's); unset or nullopt when
    // there is none.
    std::function<std::optional<std::string>()> local_network_address;
    // The network adapters the address is chosen from (the system's unless a test gives others).
    std::function<std::unique_ptr<mobile_network::AdapterSource>()> adapter_source;
    // Opens "Mobile Sync Setup" over the main window; unset until the window is connected.
    std::function<void()> open_mobile_sync_setup;
    std::unique_ptr<MobileServices> mobile;  // the phone receiver; outlives the server's requests
    // Declared last: destroyed first, so no request thread outlives what it uses.
    std::unique_ptr<bridge::BridgeServer> bridge_server;
};

}  // namespace qv::app
