#pragma once
// The process entry sequence: data folder, legacy database, log, shared connection, start-up
// validation, the Qt application, the main window and the first-use sequence; restart and
// orderly shutdown.
#include <QObject>
#include <chrono>
#include <functional>
#include <memory>

#include "app/app_context.h"
#include "app/startup_validation.h"
#include "common/constants.h"

namespace qv::ui {
class Prompts;
}

namespace qv::bridge_ui {
struct QuickEmailContext;
}

namespace qv::app {

class Application;
class InstanceGuard;

// Runs `action` after `delay_ms` on the user-interface thread (QTimer in the application;
// recorded or run at once in tests).
using Scheduler = std::function<void(int delay_ms, std::function<void()> action)>;

// Steps owned by components that plug into the start-up and shutdown. An unset hook is a step
// whose component is not part of this build; it is skipped.
struct StartupHooks {
    std::function<int(AppContext&, const QString& path)> billing_self_check;
    std::function<void(AppContext&)> connect_update_bridge;          // update worker signals
    std::function<void(AppContext&)> connect_email_bridge;           // Outlook bridge signals
    std::function<void(AppContext&)> register_routes;                // endpoints on the bridge server
    std::function<void(AppContext&)> connect_main_window;            // once the main window exists
    std::function<void(AppContext&)> consider_startup_update_check;  // once per run
    // The first first-use sequence of this installation, right after its welcome is acknowledged.
    std::function<void(AppContext&)> first_launch;
    std::function<void(AppContext&)> start_guided_tour_automatic;
    std::function<void(AppContext&)> offer_outlook_certificate_setup;
    std::function<void(AppContext&)> stop_lan_receiver;
    std::function<void(AppContext&)> stop_https_listener;
};

struct StartupOptions {
    int bridge_port = BRIDGE_PORT;  // 0: any free port (tests)
    int outlook_addin_port = OUTLOOK_ADDIN_PORT;
    ui::Prompts* prompts = nullptr;  // null: real dialogs
    QStringList arguments;           // the process's arguments after the program name
    StartupHooks hooks;
    SettingsHooks settings_hooks;
    Scheduler scheduler;  // null: QTimer::singleShot
    std::function<void(AppContext&)> on_window_shown;
    std::function<void()> restart;  // after a restore; null: restart_application
    // How long a start waits for the data folder's lock before it reports another running copy;
    // null: at once, or RESTART_LOCK_WAIT for the copy a restore started.
    std::optional<std::chrono::milliseconds> instance_lock_wait;
};

class Startup {
public:
    explicit Startup(StartupOptions options);
    ~Startup();
    Startup(const Startup&) = delete;
    Startup& operator=(const Startup&) = delete;

    // Runs the sequence up to showing the window. Returns the exit code when the process must
    // end now (validation failed, self-check ran), or nullopt when the window is up.
    std::optional<int> start();
    // Runs the event loop until the application quits; returns its exit code.
    int exec();

    AppContext& context() { return *context_; }

    // First-use sequence, 700 ms after the window is shown.
    void start_customer_first_use_sequence();
    // Stops the services on about-to-quit.
    void shutdown_application_services();
    // Stops the phone receiver and every loopback listener before a restore swaps the files.
    void stop_services_before_restore();
    // Whether the work left until the window's first paint (the HTTPS listener, the dashboard's
    // counts) has run.
    bool window_settled() const { return window_settled_; }

private:
    std::optional<int> fail_before_validation();
    // Another copy runs on this data folder: ask it forward, say so, end without touching anything.
    int report_already_running();
    void schedule(int delay_ms, std::function<void()> action);
    // The steps of start(); those returning an exit code end the start with it.
    // The data folder and its lock, the log, the identity, the connection and the bridge's routes.
    std::optional<int> open_data_folder();
    // The Qt application, its icon and theme, the workspace registry and the error reporter.
    void create_application();
    // Only with the self-check argument: runs the billing self-check.
    std::optional<int> run_self_check_if_asked();
    // Builds, connects and shows the main window after starting the HTTP listener; the rest waits
    // for the first paint (finish_after_first_paint).
    std::optional<int> open_main_window();
    // Builds the main window and connects the e-mail signals to it; throws what the window's first
    // reads of the database throw.
    void build_main_window();
    // Starts the HTTP listener; returns an exit code when it cannot start.
    std::optional<int> start_loopback_listeners();
    // What the first window does not need, run once it has painted: the HTTPS listener with its
    // certificate check, and the dashboard's counts over the large tables.
    void finish_after_first_paint();

    StartupOptions options_;
    // Declared first so that it is let go last, after everything that uses the data folder.
    std::unique_ptr<InstanceGuard> instance_guard_;
    std::unique_ptr<AppContext> context_;
    std::unique_ptr<ui::Prompts> owned_prompts_;
    std::unique_ptr<Application> owned_application_;
    std::unique_ptr<bridge_ui::QuickEmailContext> quick_email_;
    QObject* guard_ = nullptr;  // parent of the connections made here, destroyed with us
    bool window_settled_ = false;
};

// Starts the application's own executable again, detached and without arguments, then quits.
void restart_application();

}  // namespace qv::app
