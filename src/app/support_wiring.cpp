#include "app/support_wiring.h"

#include <SQLiteCpp/Database.h>
#include <QAction>
#include <QPushButton>
#include <memory>
#include <nlohmann/json.hpp>

#include "app/app_context.h"
#include "app/beta_settings.h"
#include "app/main_window.h"
#include "common/app_log.h"
#include "support/backup_reminder.h"
#include "support/ui/backup_flow.h"
#include "ui/settings_workspace.h"

namespace qv::app {

void connect_backup_actions(AppContext& ctx, SupportWiring wiring) {
    MainWindow* window = ctx.main_window;
    auto flow = std::make_shared<support_ui::BackupFlow>();
    flow->prompts = ctx.prompts;
    flow->parent = window;
    flow->app_data_directory = ctx.app_data_directory;
    flow->database_file = ctx.database_file;
    flow->settings_file = ctx.beta_settings_file;
    flow->settings = {beta_settings::load_beta_settings, beta_settings::save_beta_settings};
    flow->logger = ctx.logger.get();
    flow->connection = [&ctx]() { return ctx.db.get(); };
    flow->stop_services = std::move(wiring.stop_services);
    flow->close_database = [&ctx]() {
        if (ctx.db) {
            try {
                support_ui::commit_if_open(*ctx.db);
            } catch (const std::exception&) {
                // Closing rolls back what could not be committed; the safety backup has it.
            }
            ctx.db.reset();
        }
    };
    flow->restart = std::move(wiring.restart);
    flow->now = [&ctx]() { return ctx.clock->now(); };

    if (QAction* backup = window->menu_action("Backup Data")) {
        QObject::connect(backup, &QAction::triggered, window, [flow]() { support_ui::backup_data(*flow); });
        backup->setEnabled(true);
    }
    if (QAction* restore = window->menu_action("Restore Data")) {
        QObject::connect(restore, &QAction::triggered, window, [flow]() { support_ui::restore_data(*flow); });
        restore->setEnabled(true);
    }
    if (auto* row = window->settings_row("Backup Reminder")) {
        QObject::connect(row->open_button(), &QPushButton::clicked, window,
                         [flow, window]() { support_ui::show_backup_reminder_settings(*flow, window); });
        row->open_button()->setEnabled(true);
    }
    window->hooks().backup_reminder_due = [&ctx](const nlohmann::json& settings) {
        return backup::backup_reminder_due(settings, ctx.database_file, ctx.clock->now());
    };
    window->hooks().show_backup_reminder = [flow](QWidget* parent) {
        support_ui::show_backup_reminder(*flow, parent);
    };
}

}  // namespace qv::app
