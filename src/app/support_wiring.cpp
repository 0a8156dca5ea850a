/*
 * Hooks the backup and support features into the main window. connect_backup_actions builds one
 * shared BackupFlow from the context and binds four things to it: the Backup Data and Restore Data
 * menu entries, the Backup Reminder settings row and the window's close-time reminder hooks. A
 * shared restoring flag silences the reminder once a restore has asked for a restart.
 * connect_support_exports builds a SupportFlow whose report and summary callbacks assemble JSON on
 * demand from the database, settings files, certificate state and sanitised log, then binds four
 * Help entries to it. Both read ctx.db when called, so they see it closed after a restore.
 */
#include "app/support_wiring.h"

#include <SQLiteCpp/Database.h>
#include <QAction>
#include <QCoreApplication>
#include <QPushButton>
#include <memory>
#include <nlohmann/json.hpp>

#include "app/app_context.h"
#include "timers/timers.h"
#include "app/beta_settings.h"
#include "app/main_window.h"
#include "app/outlook_wiring.h"
#include "bridge/bridge_server.h"
#include "common/app_log.h"
#include "common/app_paths.h"
#include "common/constants.h"
#include "common/json_file.h"
#include "communications/communication_defaults.h"
#include "invoicing/invoice_letterhead.h"
#include "invoicing/invoice_records.h"
#include "invoicing/invoice_settings.h"
#include "outlook/outlook_certificate.h"
#include "support/backup_reminder.h"
#include "support/diagnostics.h"
#include "support/ui/backup_flow.h"
#include "support/ui/diagnostics_actions.h"
#include "ui/settings_workspace.h"
#include "updates/update_config.h"
#include "updates/update_settings.h"

namespace qv::app {

void connect_backup_actions(AppContext& ctx, SupportWiring wiring) {
    MainWindow* window = ctx.main_window;
    // One flow is shared by every action below through shared_ptr copies in their lambdas, so it
    // lives as long as any of those connections does.
    auto flow = std::make_shared<support_ui::BackupFlow>();
    flow->prompts = ctx.prompts;
    flow->parent = window;
    flow->app_data_directory = ctx.app_data_directory;
    flow->database_file = ctx.database_file;
    flow->settings_file = ctx.beta_settings_file;
    flow->settings = {beta_settings::load_beta_settings, beta_settings::save_beta_settings};
    flow->logger = ctx.logger.get();
    // Read at call time rather than stored, so once close_database has reset ctx.db this returns
    // null; ctx is captured by reference and must outlive the window's actions.
    flow->connection = [&ctx]() { return ctx.db.get(); };
    flow->stop_services = std::move(wiring.stop_services);
    flow->close_database = [&ctx]() {
        if (ctx.db) {
            try {
                // Commits pending work before the connection goes away, so a restore does not lose
                // it.
                support_ui::commit_if_open(*ctx.db);
            } catch (const std::exception&) {
                // Closing rolls back what could not be committed; the safety backup has it.
            }
            // After this every ctx.db check in this file takes its no-database branch, for example
            // billing_integrity returns null.
            ctx.db.reset();
        }
    };
    // After a restore the window closes for the restart: the restored settings may well find a
    // backup due, but a prompt then would hold the old instance open beside the new one.
    auto restoring = std::make_shared<bool>(false);
    // The flag is set before restart runs, so a close triggered by the restart already finds the
    // reminder switched off.
    flow->restart = [restoring, restart = std::move(wiring.restart)]() {
        *restoring = true;
        // An empty restart callback still marks the flow as restoring, but nothing is relaunched.
        if (restart) {
            restart();
        }
    };
    flow->now = [&ctx]() { return ctx.clock->now(); };

    // A window without this entry gets no connection, and the entry is not enabled here.
    if (QAction* backup = window->menu_action("Backup Data")) {
        QObject::connect(backup, &QAction::triggered, window, [flow]() { support_ui::backup_data(*flow); });
        backup->setEnabled(true);
    }
    if (QAction* restore = window->menu_action("Restore Data")) {
        QObject::connect(restore, &QAction::triggered, window, [flow]() { support_ui::restore_data(*flow); });
        restore->setEnabled(true);
    }
    // The Settings row exists only once the pages are built, so the connection waits for that
    // callback.
    window->when_pages_built([flow, window]() {
        if (auto* row = window->settings_row("Backup Reminder")) {
            QObject::connect(row->open_button(), &QPushButton::clicked, window,
                             [flow, window]() { support_ui::show_backup_reminder_settings(*flow, window); });
            row->open_button()->setEnabled(true);
        }
    });
    // A window closed while a backup or restore runs is not held up by a reminder: the running
    // job is being stopped or finished.
    window->hooks().backup_reminder_due = [&ctx, restoring, flow](const nlohmann::json& settings) {
        // The reminder is suppressed while restoring or while a backup or restore job runs.
        // Otherwise it is due as backup_reminder_due decides from the settings, the database file
        // and the clock.
        return !*restoring && !flow->job_running &&
               backup::backup_reminder_due(settings, ctx.database_file, ctx.clock->now());
    };
    window->hooks().show_backup_reminder = [flow](QWidget* parent) {
        support_ui::show_backup_reminder(*flow, parent);
    };
}

namespace {

using nlohmann::json;

// Counts and ids only: the integrity record never carries amounts, hours or case data.
nlohmann::json billing_integrity(AppContext& ctx) {
    if (!ctx.db) {
        // With no open connection the report carries a JSON null for billing integrity instead of
        // counts.
        return nullptr;
    }
    const invoicing::BillingIntegrity record = invoicing::billing_numeric_integrity(*ctx.db);
    return {{"invalid_hour_count", record.invalid_hour_count},
            {"invalid_rate_count", record.invalid_rate_count},
            {"invalid_amount_count", record.invalid_amount_count},
            {"invalid_time_entry_ids", record.invalid_time_entry_ids},
            {"invalid_invoice_item_ids", record.invalid_invoice_item_ids}};
}

nlohmann::json current_letterhead() {
    return invoice_letterhead::letterhead_to_json(invoice_settings::load_invoice_settings().invoice_letterhead);
}

// Certificate facts for the reports; the listener's port is passed only while the add-in listener
// runs.
nlohmann::json certificate_record(AppContext& ctx, const std::string& manifest_version) {
    outlook_certificate::SystemServices services;
    services.commands = ctx.commands.get();
    outlook_certificate::EndpointOptions endpoint;
    // A missing bridge server counts as not running, so endpoint keeps its default port.
    const bool running = ctx.bridge_server && ctx.bridge_server->outlook_addin_listener_running();
    if (running) {
        endpoint.port = ctx.bridge_server->outlook_addin_port();
    }
    auto record = outlook_certificate::certificate_diagnostics(ctx.app_data_directory, running,
                                                               manifest_version, services, endpoint)
                      .to_json();
    // The record is dumped to text and parsed back, giving a plain nlohmann::json value for the
    // report.
    return nlohmann::json::parse(record.dump());
}

bool receiver_running(AppContext& ctx) {
    auto& hook = ctx.main_window->hooks().receiver_running;
    // An unset receiver_running hook on the window reports the receiver as stopped.
    return hook ? hook() : false;
}

// The diagnostic report's facts: versions, the certificate, pairing, billing integrity, open
// timers and the settings.
nlohmann::json diagnostic_report(AppContext& ctx, const std::string& build) {
    // Read once and reused for both the report field and the certificate record, so the two agree.
    const std::string manifest_version = get_outlook_manifest_version();
    json defaults;
    // Both settings are loaded fresh from their files on each report, not taken from memory.
    communication_defaults::to_json(defaults, communication_defaults::load_communication_defaults());
    json updates;
    update_settings::to_json(updates, update_settings::load_update_settings());
    return json{
        {"application_name", std::string(APP_NAME)},
        {"application_version", std::string(APP_VERSION)},
        {"build_date", build},
        {"database_schema_version", DATABASE_SCHEMA_VERSION},
        {"outlook_manifest_version", manifest_version},
        {"outlook_certificate", certificate_record(ctx, manifest_version)},
        {"flutter_companion_version", std::string(FLUTTER_COMPANION_VERSION)},
        {"android_pairing_status", ctx.db ? diagnostics::pairing_status(*ctx.db)
                                          : json{{"paired_device_count", 0}, {"active_device_count", 0}}},
        {"billing_numeric_integrity", billing_integrity(ctx)},
        {"lan_receiver_running", receiver_running(ctx)},
        // How many timers are open, and nothing about them: no cases, memos or times.
        {"open_timer_count", ctx.db ? timers::count_open_timers(*ctx.db) : 0},
        {"settings",
         {{"communication_defaults", defaults},
          {"invoice_letterhead", current_letterhead()},
          {"updates", updates}}},
        {"recent_sanitized_errors",
         app_log::recent_sanitized_errors(app_log::log_directory(ctx.app_data_directory))}};
}

// The support package's summary of this installation.
nlohmann::json support_summary(AppContext& ctx, const std::string& build) {
    const std::string manifest_version = get_outlook_manifest_version();
    // Starts true and turns false at the first missing folder; the && then skips further checks.
    // Three folders with the second missing give true, false, false.
    bool folders = true;
    for (const auto& name : app_paths::STANDARD_DIRECTORIES) {
        std::error_code ec;
        // The error_code overload does not throw: an unreadable path simply counts as not a
        // directory.
        folders = folders && std::filesystem::is_directory(ctx.app_data_directory / name, ec);
    }
    const auto updates = update_settings::load_update_settings();
    // This is the path of the beta settings file; backup_reminders_enabled falls back to true
    // through bool_or.
    const auto reminder = ctx.beta_settings_file;
    return json{
        {"application_name", std::string(APP_NAME)},
        {"application_version", std::string(APP_VERSION)},
        {"build", build},
        {"release_channel", "Alpha"},
        {"update_channel", updates::build_update_config().source_configured() ? "Configured HTTPS"
                                                                               : "Not configured"},
        {"installed_providers", {"Outlook Email", "Outlook Calendar", "Mobile Capture"}},
        {"enabled_features",
         {"Command Center", "Communication Hub", "Case Workspace", "Invoices", "Backup and Restore",
          "Signed Mobile Sync", "Verified Updates"}},
        {"configuration_summary",
         {{"automatic_update_checks", updates.automatically_check_at_startup},
          {"mobile_receiver_running", receiver_running(ctx)},
          {"backup_reminders_enabled", json_file::bool_or(beta_settings::load_beta_settings(reminder),
                                                          "backup_reminders_enabled", true)}}},
        {"diagnostics",
         {{"database_schema_version", DATABASE_SCHEMA_VERSION},
          {"required_folders_available", folders},
          {"required_tables_valid", true},
          {"outlook_certificate", certificate_record(ctx, manifest_version)},
          {"billing_numeric_integrity", billing_integrity(ctx)}}}};
}

}  // namespace

void connect_support_exports(AppContext& ctx) {
    MainWindow* window = ctx.main_window;
    auto flow = std::make_shared<support_ui::SupportFlow>();
    flow->prompts = ctx.prompts;
    flow->parent = window;
    flow->app_data_directory = ctx.app_data_directory;
    // The build date is derived from the running executable's path.
    flow->build = diagnostics::build_date(QCoreApplication::applicationFilePath().toStdString());
    // Without a loaded identity the masked id is left at its default.
    if (ctx.identity) {
        flow->masked_identity = ctx.identity->masked_id();
    }
    flow->now = [&ctx]() { return ctx.clock->now(); };
    flow->sanitized_logs = [&ctx]() {
        return app_log::recent_sanitized_errors(app_log::log_directory(ctx.app_data_directory));
    };
    // Copied into a local so the report lambdas capture the string by value instead of reaching
    // back into the flow that holds them.
    const std::string build = flow->build;
    flow->diagnostic_report = [&ctx, build]() { return diagnostic_report(ctx, build); };
    flow->support_summary = [&ctx, build]() { return support_summary(ctx, build); };
    // Menu text paired with the function it runs; entries the window lacks are skipped and left as
    // the window made them.
    const std::pair<const char*, void (*)(support_ui::SupportFlow&)> entries[] = {
        {"Export Support Package", support_ui::export_support_package},
        {"Export Diagnostic Report", support_ui::export_diagnostics},
        {"Report Feedback", support_ui::report_feedback},
        {"About", support_ui::show_about_status},
    };
    for (const auto& [text, action] : entries) {
        if (QAction* entry = window->menu_action(text)) {
            // action is copied into an init-capture because a structured binding cannot be
            // captured directly before C++20.
            QObject::connect(entry, &QAction::triggered, window,
                             [flow, command = action]() { command(*flow); });
            entry->setEnabled(true);
        }
    }
}

}  // namespace qv::app
