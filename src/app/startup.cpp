#include "app/startup.h"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QProcess>
#include <QTimer>
#include <SQLiteCpp/Database.h>
#include <nlohmann/json.hpp>

#include "app/application.h"
#include "bridge/bridge_server.h"
#include "bridge/email_bridge.h"
#include "bridge/rate_limiter.h"
#include "outlook/outlook_certificate.h"
#include "app/beta_settings.h"
#include "app/main_window.h"
#include "common/app_log.h"
#include "common/app_paths.h"
#include "common/database.h"
#include "common/stack_trace.h"
#include "platform/command_runner.h"
#include "platform/desktop.h"
#include "ui/prompts.h"
#include "ui/ui_accessibility.h"
#include "ui/unexpected_error.h"
#include "records/ui/cases_workspace.h"

namespace qv::app {

namespace {

constexpr const char* MOBILE_NETWORK_SETTINGS_FILENAME = "mobile_network_settings.json";
constexpr const char* SELF_CHECK_ARGUMENT = "--billing-integrity-smoke";
constexpr const char* SELF_CHECK_FAILED_LOG =
    "Packaged billing smoke failed operation=BILLING_PACKAGED_SMOKE class=Exception";
constexpr int FIRST_USE_DELAY_MS = 700;
constexpr int GUIDED_TOUR_DELAY_MS = 250;
constexpr int CERTIFICATE_OFFER_DELAY_MS = 1800;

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

}  // namespace

AppContext::AppContext() = default;
AppContext::~AppContext() = default;

Startup::Startup(StartupOptions options) : options_(std::move(options)), context_(std::make_unique<AppContext>()) {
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

std::optional<int> Startup::start() {
    AppContext& ctx = *context_;
    try {
        ctx.database_file = app_paths::get_database_file();
        ctx.app_data_directory = app_paths::get_app_data_directory();
        ctx.standard_directories = app_paths::ensure_standard_directories(ctx.app_data_directory);
        ctx.beta_settings_file = ctx.app_data_directory / beta_settings::BETA_SETTINGS_FILENAME;
        ctx.mobile_network_settings_file = ctx.app_data_directory / MOBILE_NETWORK_SETTINGS_FILENAME;
        ctx.logger = std::make_unique<app_log::Logger>();
        ctx.logger->configure_rotating_logging(ctx.app_data_directory);
        ctx.identity_service = identity::create_identity_service(ctx.app_data_directory);
        ctx.db = db::open_connection(ctx.database_file);
        // The bridge application and its routes exist from here on; nothing listens yet.
        ctx.rate_buckets = std::make_unique<bridge::RateBuckets>(*ctx.clock);
        ctx.bridge_server = std::make_unique<bridge::BridgeServer>(
            bridge::BridgeServerConfig{ctx.database_file, std::string(bridge::LOOPBACK_ADDRESS), options_.bridge_port,
                                       options_.outlook_addin_port},
            *ctx.logger, ctx.rate_buckets->rate_events);
        run_hook(options_.hooks.register_routes, ctx);
    } catch (...) {
        return fail_before_validation();
    }

    const StartupValidation validation = run_startup_validation(ctx, options_.settings_hooks);

    if (QApplication::instance() == nullptr) {
        owned_application_ = std::make_unique<Application>(qt_argc, qt_argv);
    }
    guard_ = new QObject();
    const QString icon = QString::fromStdString(app_paths::brand_icon_path().string());
    if (QFileInfo::exists(icon)) {
        QApplication::setWindowIcon(QIcon(icon));
    }
    ui_accessibility::apply_theme_and_accessibility(*qApp);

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

    run_hook(options_.hooks.connect_update_bridge, ctx);

    if (validation != StartupValidation::Ok) {
        options_.prompts->critical(nullptr, STARTUP_FAILED_TITLE,
                                   validation == StartupValidation::IdentityVersionUnsupported
                                       ? IDENTITY_UNSUPPORTED_TEXT
                                       : STARTUP_FAILED_TEXT);
        ctx.db.reset();
        return 1;
    }

    ctx.email_bridge = new bridge::EmailBridge(guard_);
    run_hook(options_.hooks.connect_email_bridge, ctx);

    auto* window = new MainWindow(ctx);
    ctx.main_window = window;
    QObject::connect(window, &QObject::destroyed, guard_, [&ctx]() { ctx.main_window = nullptr; });

    ctx.error_reporter = std::make_unique<ui::UnexpectedErrorReporter>(
        *ctx.logger, *ctx.prompts, [&ctx]() -> QWidget* { return ctx.main_window; });
    if (auto* app = qobject_cast<Application*>(QCoreApplication::instance())) {
        app->set_error_reporter(ctx.error_reporter.get());
    }

    window->finish_view_menu();
    window->cases_workspace()->load_cases();
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, guard_, [this]() { shutdown_application_services(); });
    if (auto code = start_loopback_listeners()) {
        return code;
    }

    window->show();
    schedule(FIRST_USE_DELAY_MS, [this]() { start_customer_first_use_sequence(); });
    if (options_.on_window_shown) {
        options_.on_window_shown(ctx);
    }
    return std::nullopt;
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
    try {
        ctx.bridge_server->start_outlook_addin_server([&ctx]() {
            outlook_certificate::SystemServices services;
            services.commands = ctx.commands.get();
            auto files = outlook_certificate::ensure_valid_certificate(ctx.app_data_directory, services);
            return bridge::CertificateFiles{files.certificate_path, files.key_path};
        });
    } catch (...) {
        // The listener stays off; the add-in diagnostics report it.
    }
    ctx.main_window->set_status(QString("Status: Ready - Email bridge running at ") +
                                QString::fromUtf8(BRIDGE_URL.data(), static_cast<int>(BRIDGE_URL.size())));
    return std::nullopt;
}

int Startup::exec() { return QApplication::exec(); }

void Startup::start_customer_first_use_sequence() {
    AppContext& ctx = *context_;
    const bool first_launch = !beta_settings::load_beta_settings(ctx.beta_settings_file)
                                   .value("welcome_acknowledged", false);
    run_hook(options_.hooks.consider_startup_update_check, ctx);

    auto settings = beta_settings::load_beta_settings(ctx.beta_settings_file);
    if (settings.value("welcome_acknowledged", false) != true) {
        settings["welcome_acknowledged"] = true;
        beta_settings::save_beta_settings(ctx.beta_settings_file, settings);
    }

    settings = beta_settings::load_beta_settings(ctx.beta_settings_file);
    if (settings.value("guided_tour_status", std::string()) == "pending") {
        schedule(GUIDED_TOUR_DELAY_MS, [this]() { run_hook(options_.hooks.start_guided_tour_automatic, *context_); });
    }
    if (!first_launch) {
        schedule(CERTIFICATE_OFFER_DELAY_MS,
                 [this]() { run_hook(options_.hooks.offer_outlook_certificate_setup, *context_); });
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

void restart_application() {
    QProcess::startDetached(QCoreApplication::applicationFilePath(), {});
    QCoreApplication::quit();
}

}  // namespace qv::app
