#include "app/startup.h"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QProcess>
#include <QTimer>
#include <SQLiteCpp/Database.h>
#include <nlohmann/json.hpp>

#include "app/application.h"
#include "app/beta_settings.h"
#include "app/main_window.h"
#include "common/app_log.h"
#include "common/app_paths.h"
#include "common/database.h"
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
    run_hook(options_.hooks.start_loopback_listeners, ctx);

    window->show();
    schedule(FIRST_USE_DELAY_MS, [this]() { start_customer_first_use_sequence(); });
    if (options_.on_window_shown) {
        options_.on_window_shown(ctx);
    }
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
    // Closing a connection that a restore already closed is not an error.
    ctx.db.reset();
}

void restart_application() {
    QProcess::startDetached(QCoreApplication::applicationFilePath(), {});
    QCoreApplication::quit();
}

}  // namespace qv::app
