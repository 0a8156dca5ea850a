#include "app/startup.h"

#include <SQLiteCpp/Database.h>
#include <QApplication>
#include <QEvent>
#include <QFileInfo>
#include <QIcon>
#include <QProcess>
#include <QTimer>
#include <nlohmann/json.hpp>

#include "app/application.h"
#include "app/beta_settings.h"
#include "app/instance_guard.h"
#include "app/intake_wiring.h"
#include "app/main_window.h"
#include "app/outlook_wiring.h"
#include "app/mobile_wiring.h"
#include "app/support_wiring.h"
#include "app/timer_wiring.h"
#include "app/tour_wiring.h"
#include "app/workspace_wiring.h"
#include "bridge/bridge_server.h"
#include "bridge/email_bridge.h"
#include "bridge/outlook_endpoints.h"
#include "bridge/rate_limiter.h"
#include "bridge/runtime_report.h"
#include "bridge/ui/quick_email_entry.h"
#include "communications/ui/communication_hub.h"
#include "common/app_log.h"
#include "common/app_paths.h"
#include "common/database.h"
#include "common/json_file.h"
#include "common/path_text.h"
#include "common/stack_trace.h"
#include "outlook/ui/certificate_dialogs.h"
#include "platform/command_runner.h"
#include "platform/desktop.h"
#include "records/ui/cases_workspace.h"
#include "records/ui/time_entries_workspace.h"
#include "support/application_tour.h"
#include "support/backup_restore.h"
#include "ui/prompts.h"
#include "ui/ui_accessibility.h"
#include "ui/unexpected_error.h"
#include "updates/ui/update_flow.h"
#include "updates/update_bridge.h"
#include "workspace/ui/case_workspace_lifecycle.h"

namespace qv::app {

namespace {

constexpr const char* MOBILE_NETWORK_SETTINGS_FILENAME = "mobile_network_settings.json";
constexpr const char* SELF_CHECK_ARGUMENT = "--billing-integrity-smoke";
constexpr const char* SELF_CHECK_FAILED_LOG =
    "Packaged billing smoke failed operation=BILLING_PACKAGED_SMOKE class=Exception";
constexpr int FIRST_USE_DELAY_MS = 700;
constexpr int CERTIFICATE_OFFER_DELAY_MS = 1800;
// A window that never paints (started minimized, a platform without painting) still gets the
// deferred work, well before the first-use sequence.
constexpr int FIRST_PAINT_FALLBACK_MS = 400;

// The Qt application gets no process arguments, so toolkit options on the command line have no
// effect; these outlive it as Qt requires.
int qt_argc = 1;
char qt_program_name[] = "pellamon";
char* qt_argv[] = {qt_program_name, nullptr};

void run_hook(const std::function<void(AppContext&)>& hook, AppContext& context) {
    if (hook) {
        hook(context);
    }
}

// Runs its action once: at the event-loop turn after the window's first paint, or after the
// fallback delay, whichever comes first.
class AfterFirstPaint : public QObject {
public:
    AfterFirstPaint(QWidget* window, QObject* parent, std::function<void()> action)
        : QObject(parent), action_(std::move(action)) {
        window->installEventFilter(this);
        QTimer::singleShot(FIRST_PAINT_FALLBACK_MS, this, [this]() { fire(); });
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            // After the paint, so that the frame reaches the screen first.
            QTimer::singleShot(0, this, [this]() { fire(); });
        }
        return false;
    }

private:
    void fire() {
        if (!action_) {
            return;
        }
        auto action = std::move(action_);
        action_ = nullptr;
        deleteLater();
        action();
    }

    std::function<void()> action_;  // empty once run
};

}  // namespace

AppContext::AppContext() = default;
AppContext::~AppContext() = default;

Startup::Startup(StartupOptions options)
    : options_(std::move(options)), context_(std::make_unique<AppContext>()) {
    if (options_.prompts == nullptr) {
        owned_prompts_ = std::make_unique<ui::QtPrompts>();
        options_.prompts = owned_prompts_.get();
    }
    context_->prompts = options_.prompts;
    context_->clock = std::make_unique<SystemClock>();
    context_->desktop = std::make_unique<platform::QtDesktop>();
    context_->commands = std::make_unique<platform::ProcessCommandRunner>();
}

Startup::~Startup() {
    // Listeners stop before the signal object and the logger their request threads use.
    context_->bridge_server.reset();
    // The update flow's dialogs go while the Qt application still exists.
    context_->update_flow.reset();
    delete guard_;
    if (auto* app = qobject_cast<Application*>(QCoreApplication::instance())) {
        app->set_error_reporter(nullptr);
    }
    if (context_->main_window != nullptr) {
        delete context_->main_window;
        context_->main_window = nullptr;
    }
}

void Startup::schedule(int delay_ms, std::function<void()> action) {
    if (options_.scheduler) {
        options_.scheduler(delay_ms, std::move(action));
        return;
    }
    QTimer::singleShot(delay_ms, guard_, std::move(action));
}

std::optional<int> Startup::fail_before_validation() {
    // Nothing could be checked: the data folder, the log or the database is out of reach.
    if (context_->logger) {
        context_->logger->error(STARTUP_FAILED_LOG);
    }
    if (QApplication::instance() == nullptr) {
        owned_application_ = std::make_unique<Application>(qt_argc, qt_argv);
    }
    options_.prompts->critical(nullptr, STARTUP_FAILED_TITLE, STARTUP_FAILED_TEXT);
    context_->db.reset();
    return 1;
}

int Startup::report_already_running() {
    if (QApplication::instance() == nullptr) {
        owned_application_ = std::make_unique<Application>(qt_argc, qt_argv);
    }
    ui_accessibility::apply_theme_and_accessibility(*qApp);
    ask_running_instance_to_activate(context_->app_data_directory);
    options_.prompts->information(nullptr, ALREADY_RUNNING_TITLE, ALREADY_RUNNING_TEXT);
    return 0;
}

std::optional<int> Startup::start() {
    AppContext& ctx = *context_;
    if (auto code = open_data_folder()) {
        return code;
    }
    const StartupValidation validation = run_startup_validation(ctx, options_.settings_hooks);
    create_application();
    if (auto code = run_self_check_if_asked()) {
        return code;
    }

    run_hook(options_.hooks.connect_update_bridge, ctx);

    if (validation != StartupValidation::Ok) {
        options_.prompts->critical(nullptr, STARTUP_FAILED_TITLE,
                                   validation == StartupValidation::IdentityVersionUnsupported
                                       ? IDENTITY_UNSUPPORTED_TEXT
                                       : STARTUP_FAILED_TEXT);
        ctx.db.reset();
        return 1;
    }

    return open_main_window();
}

std::optional<int> Startup::open_data_folder() {
    AppContext& ctx = *context_;
    try {
        ctx.app_data_directory = app_paths::get_app_data_directory();
        ctx.standard_directories = app_paths::ensure_standard_directories(ctx.app_data_directory);
        // Nothing below may touch the folder while another copy of the application uses it.
        std::chrono::milliseconds wait = options_.instance_lock_wait.value_or(std::chrono::milliseconds(0));
        if (!options_.instance_lock_wait && qEnvironmentVariableIsSet(RESTART_ENVIRONMENT_VARIABLE)) {
            wait = RESTART_LOCK_WAIT;  // started by a restore: the old copy is still closing
        }
        qunsetenv(RESTART_ENVIRONMENT_VARIABLE);
        instance_guard_ = InstanceGuard::acquire(ctx.app_data_directory, wait);
        if (!instance_guard_) {
            return report_already_running();
        }
        ctx.database_file = app_paths::get_database_file();
        ctx.beta_settings_file = ctx.app_data_directory / beta_settings::BETA_SETTINGS_FILENAME;
        // A restore or backup cut short by a crash is finished before anything opens the files.
        backup::recover_interrupted_restore(ctx.app_data_directory);
        backup::remove_stale_backup_temporaries(ctx.app_data_directory);
        ctx.mobile_network_settings_file = ctx.app_data_directory / MOBILE_NETWORK_SETTINGS_FILENAME;
        ctx.logger = std::make_unique<app_log::Logger>();
        ctx.logger->configure_rotating_logging(ctx.app_data_directory);
        ctx.identity_service = identity::create_identity_service(ctx.app_data_directory);
        ctx.db = db::open_connection(ctx.database_file);
        // The bridge application and its routes exist from here on; nothing listens yet.
        ctx.rate_buckets = std::make_unique<bridge::RateBuckets>(*ctx.clock);
        ctx.bridge_server = std::make_unique<bridge::BridgeServer>(
            bridge::BridgeServerConfig{ctx.database_file, std::string(bridge::LOOPBACK_ADDRESS),
                                       options_.bridge_port, options_.outlook_addin_port},
            *ctx.logger, ctx.rate_buckets->rate_events);
        ctx.email_bridge = std::make_unique<bridge::EmailBridge>();
        ctx.runtime_reports = std::make_unique<bridge::RuntimeReportStore>();
        ctx.outlook_routes = std::make_unique<bridge::OutlookRouteContext>(bridge::OutlookRouteContext{
            *ctx.email_bridge, *ctx.runtime_reports, *ctx.clock, app_paths::get_outlook_addin_directory()});
        bridge::register_outlook_routes(ctx.bridge_server->application(), *ctx.outlook_routes);
        run_hook(options_.hooks.register_routes, ctx);
    } catch (...) {
        return fail_before_validation();
    }
    return std::nullopt;
}

void Startup::create_application() {
    AppContext& ctx = *context_;
    if (QApplication::instance() == nullptr) {
        owned_application_ = std::make_unique<Application>(qt_argc, qt_argv);
    }
    guard_ = new QObject();
    const QString icon = path_text::to_qstring(app_paths::brand_icon_path());
    if (QFileInfo::exists(icon)) {
        QApplication::setWindowIcon(QIcon(icon));
    }
    ui_accessibility::apply_theme_and_accessibility(*qApp);
    ctx.case_workspace_registry = std::make_unique<case_workspace_lifecycle::CaseWorkspaceRegistry>();
    // From here on every failure is reported with a reference; the window does not exist yet.
    ctx.error_reporter = std::make_unique<ui::UnexpectedErrorReporter>(
        *ctx.logger, *ctx.prompts, [&ctx]() -> QWidget* { return ctx.main_window; });
    if (auto* app = qobject_cast<Application*>(QCoreApplication::instance())) {
        app->set_error_reporter(ctx.error_reporter.get());
    }
}

std::optional<int> Startup::run_self_check_if_asked() {
    AppContext& ctx = *context_;
    if (const auto at = options_.arguments.indexOf(SELF_CHECK_ARGUMENT); at >= 0) {
        const QString path = at + 1 < options_.arguments.size() ? options_.arguments.at(at + 1) : QString();
        int code = 2;
        if (!path.isEmpty() && options_.hooks.billing_self_check) {
            code = options_.hooks.billing_self_check(ctx, path);
        }
        if (code != 0 && !path.isEmpty()) {
            ctx.logger->error(SELF_CHECK_FAILED_LOG);
        }
        ctx.db.reset();
        return code;
    }
    return std::nullopt;
}

std::optional<int> Startup::open_main_window() {
    AppContext& ctx = *context_;
    try {
        run_hook(options_.hooks.connect_email_bridge, ctx);
        build_main_window();
    } catch (...) {
        // A database that passed validation can still fail while the window reads it (a damaged
        // page, a full disk): report it with a reference and end cleanly.
        ctx.error_reporter->report_current_exception(capture_stack());
        quick_email_.reset();
        if (ctx.main_window != nullptr) {
            delete ctx.main_window;
            ctx.main_window = nullptr;
        }
        ctx.db.reset();
        return 1;
    }
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, guard_,
                     [this]() { shutdown_application_services(); });
    // A later start on this folder brings this window forward instead of running beside it.
    instance_guard_->listen([&ctx]() {
        if (QWidget* window = ctx.main_window) {
            if (window->isMinimized()) {
                window->showNormal();
            }
            window->raise();
            window->activateWindow();
        }
    });
    if (auto code = start_loopback_listeners()) {
        return code;
    }

    ctx.main_window->show();
    new AfterFirstPaint(ctx.main_window, guard_, [this]() { finish_after_first_paint(); });
    schedule(FIRST_USE_DELAY_MS, [this]() { start_customer_first_use_sequence(); });
    if (options_.on_window_shown) {
        options_.on_window_shown(ctx);
    }
    return std::nullopt;
}

namespace {

void refresh_open_hub(MainWindow& window) {
    if (communications_ui::CommunicationHub* hub = window.communication_hub(); hub != nullptr && hub->dialog()) {
        hub->dialog()->refresh_table();
    }
}

}  // namespace

void Startup::build_main_window() {
    AppContext& ctx = *context_;
    auto* window = new MainWindow(ctx);
    ctx.main_window = window;
    // E-mails handed over by the task pane reach the user-interface thread through these.
    quick_email_ = std::make_unique<bridge_ui::QuickEmailContext>(bridge_ui::QuickEmailContext{
        window->page_context(),
        // The Time Entries page's case, which a search on the Cases page cannot hide.
        [window]() -> std::optional<long long> { return window->time_entries_workspace()->page_case_id(); },
        [window]() {
            if (auto case_id = window->time_entries_workspace()->page_case_id()) {
                window->time_entries_workspace()->reload_entries_if_shown(*case_id);
            }
            refresh_open_hub(*window);
        },
        {}});
    QObject::connect(ctx.email_bridge.get(), &bridge::EmailBridge::email_received, guard_,
                     [this](const QString& sender, const QString& entry_id, const QString& subject) {
                         bridge_ui::handle_email_from_bridge(*quick_email_, sender, entry_id, subject);
                     });
    QObject::connect(
        ctx.email_bridge.get(), &bridge::EmailBridge::email_time_saved, guard_,
        [this, window](qint64 case_id) {
            bridge_ui::handle_email_time_saved_from_bridge(*quick_email_, case_id);
            // The hub lists what the add-in just stored without waiting for a refresh.
            refresh_open_hub(*window);
        });
    QObject::connect(window, &QObject::destroyed, guard_, [&ctx]() { ctx.main_window = nullptr; });

    connect_backup_actions(
        ctx, {[this]() { stop_services_before_restore(); },
              options_.restart ? options_.restart : std::function<void()>(restart_application)});
    connect_support_exports(ctx);
    connect_guided_tour(ctx);
    connect_mobile_intake(ctx);
    connect_outlook_addin_actions(ctx);
    connect_case_workspace(ctx);
    connect_timers(ctx);
    window->finish_view_menu();
    window->when_pages_built([window]() { window->cases_workspace()->load_cases(); });
    run_hook(options_.hooks.connect_main_window, ctx);
}

std::optional<int> Startup::start_loopback_listeners() {
    AppContext& ctx = *context_;
    try {
        ctx.bridge_server->start_bridge_server();
    } catch (...) {
        // Without the loopback listener the add-in cannot reach the application: report it with a
        // reference and end.
        ctx.error_reporter->report_current_exception(capture_stack());
        ctx.db.reset();
        return 1;
    }
    ctx.main_window->set_status(QString("Status: Ready - Email bridge running at ") +
                                QString::fromUtf8(BRIDGE_URL.data(), static_cast<int>(BRIDGE_URL.size())));
    return std::nullopt;
}

void Startup::finish_after_first_paint() {
    AppContext& ctx = *context_;
    window_settled_ = true;
    if (ctx.main_window == nullptr || !ctx.bridge_server || !ctx.db) {
        return;  // closing, or a restore is replacing this instance
    }
    // A repair from the Help menu may have started it already.
    if (!ctx.bridge_server->outlook_addin_listener_running()) {
        try {
            start_outlook_addin_listener(ctx);
        } catch (...) {
            // The listener stays off; the add-in diagnostics report it.
        }
    }
    // A failure here reaches the application's event hook, which reports it with a reference;
    // the window stays open. The counts on screen come first; a page asked for later is built
    // then if this does not get to it.
    ctx.main_window->refresh_dashboard();
    ctx.main_window->build_pages();
}

int Startup::exec() {
    return QApplication::exec();
}

void Startup::start_customer_first_use_sequence() {
    AppContext& ctx = *context_;
    const bool first_launch = !json_file::bool_or(beta_settings::load_beta_settings(ctx.beta_settings_file),
                                                  "welcome_acknowledged", false);
    run_hook(options_.hooks.consider_startup_update_check, ctx);

    auto settings = beta_settings::load_beta_settings(ctx.beta_settings_file);
    if (!json_file::bool_or(settings, "welcome_acknowledged", false)) {
        settings["welcome_acknowledged"] = true;
        beta_settings::save_beta_settings(ctx.beta_settings_file, settings);
        run_hook(options_.hooks.first_launch, ctx);
    }

    application_tour::schedule_guided_tour_if_pending(
        ctx.beta_settings_file, {beta_settings::load_beta_settings, beta_settings::save_beta_settings},
        [this](int delay_ms, std::function<void()> action) { schedule(delay_ms, std::move(action)); },
        [this]() { run_hook(options_.hooks.start_guided_tour_automatic, *context_); });
    if (!first_launch) {
        schedule(CERTIFICATE_OFFER_DELAY_MS, [this]() {
            if (options_.hooks.offer_outlook_certificate_setup) {
                options_.hooks.offer_outlook_certificate_setup(*context_);
                return;
            }
            AppContext& c = *context_;
            if (!c.bridge_server || !c.db) {
                return;  // a restore is closing this instance
            }
            outlook_ui::CertificateSetupContext setup;
            setup.prompts = c.prompts;
            setup.parent = c.main_window;
            setup.app_data_directory = c.app_data_directory;
            setup.settings_file = c.beta_settings_file;
            setup.load_settings = beta_settings::load_beta_settings;
            setup.save_settings = beta_settings::save_beta_settings;
            setup.https_listener_running = [&c]() {
                return c.bridge_server->outlook_addin_listener_running();
            };
            setup.manifest_version = get_outlook_manifest_version;
            setup.services.commands = c.commands.get();
            setup.endpoint.port = c.bridge_server->outlook_addin_port() > 0
                                      ? c.bridge_server->outlook_addin_port()
                                      : OUTLOOK_ADDIN_PORT;
            outlook_ui::offer_outlook_certificate_setup(setup);
        });
    }
}

void Startup::shutdown_application_services() {
    AppContext& ctx = *context_;
    run_hook(options_.hooks.stop_lan_receiver, ctx);
    run_hook(options_.hooks.stop_https_listener, ctx);
    if (ctx.bridge_server) {
        ctx.bridge_server->lan_listener().stop();
        ctx.bridge_server->stop_outlook_addin_server();
    }
    // Closing a connection that a restore already closed is not an error.
    ctx.db.reset();
}

void Startup::stop_services_before_restore() {
    AppContext& ctx = *context_;
    run_hook(options_.hooks.stop_lan_receiver, ctx);
    run_hook(options_.hooks.stop_https_listener, ctx);
    // Destroying the server stops all three listeners and waits for the requests in progress, so
    // nothing writes into the old database after the swap and port 5055 is free for the new
    // instance.
    ctx.bridge_server.reset();
}

void restart_application() {
    // The new copy waits for this one's lock, held until this process has ended.
    QProcess process;
    process.setProgram(QCoreApplication::applicationFilePath());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(RESTART_ENVIRONMENT_VARIABLE, "1");
    process.setProcessEnvironment(environment);
    process.startDetached();
    QCoreApplication::quit();
}

}  // namespace qv::app
