/*
 * Runs the Help menu's backup and restore, from the user's choices through to the finished
 * archive. backup_data and the safety step of restore_data both go through create_archive, which
 * commits the window's open transaction and runs the copy as a job using its own database
 * connection. restore_data checks the chosen archive and asks for confirmation. It then takes a
 * safety backup, and only after that stops the services, closes the database, restores and
 * restarts. The job_running flag, set by Busy for the length of each command, keeps a second
 * backup or restore from starting meanwhile.
 */
#include "support/ui/backup_flow.h"

#include <sqlite3.h>

#include <SQLiteCpp/Database.h>
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <nlohmann/json.hpp>

#include "common/app_log.h"
#include "common/constants.h"
#include "common/database.h"
#include "common/json_file.h"
#include "common/path_text.h"
#include "support/backup_restore.h"
#include "support/ui/backup_job.h"
#include "ui/prompts.h"

namespace qv::support_ui {

using nlohmann::json;

namespace {

const QString ZIP_FILTER = "ZIP Archives (*.zip)";

QString q(const fs::path& path) {
    return path_text::to_qstring(path);
}

// Compares the last characters case-insensitively, so "Backup.ZIP" ends with ".zip"; a text
// shorter than the suffix never matches.
bool ends_with_ci(const std::string& text, const std::string& suffix) {
    if (text.size() < suffix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[text.size() - suffix.size() + i])) !=
            std::tolower(static_cast<unsigned char>(suffix[i]))) {
            return false;
        }
    }
    return true;
}

// A name in `folder` that no earlier archive holds: two safety backups in the same minute both stay.
fs::path unused_name(const fs::path& folder, const std::string& name) {
    // The stem drops the last four characters, the ".zip" of the default name. Example: if
    // "name.zip" is taken, "name_2.zip" is tried, then "name_3.zip", and so on. symlink_status
    // counts even a dangling link as taken.
    fs::path candidate = folder / path_text::from_utf8(name);
    const std::string stem = name.substr(0, name.size() - 4);
    std::error_code ec;
    for (int n = 2; fs::exists(fs::symlink_status(candidate, ec)); ++n) {
        candidate = folder / path_text::from_utf8(stem + "_" + std::to_string(n) + ".zip");
    }
    return candidate;
}

// Marks the flow busy while a command runs: the window is blocked by the progress dialog, but
// the reminder raised by a window closed from code must not start a second job.
class Busy {
public:
    // Sets job_running for the whole command, dialogs included, and clears it on every exit path,
    // exceptions included.
    explicit Busy(BackupFlow& flow) : flow_(flow) { flow_.job_running = true; }
    ~Busy() { flow_.job_running = false; }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

private:
    BackupFlow& flow_;
};

// The connection the worker copies the database from: its own, never the window's.
std::unique_ptr<SQLite::Database> worker_connection(const fs::path& database_file) {
    // Opened read-write with the common busy timeout, so the worker waits for a lock held by
    // another connection instead of failing at once.
    return std::make_unique<SQLite::Database>(path_text::to_utf8(database_file), SQLite::OPEN_READWRITE,
                                              db::BUSY_TIMEOUT_MS);
}

void rethrow(const BackupJobResult& result) {
    if (result.error) {
        std::rethrow_exception(result.error);
    }
}

// The archive, or nullopt after a failure (shown and logged) or a cancel (quiet).
std::optional<fs::path> create_archive(BackupFlow& flow, QWidget* parent, const fs::path& destination,
                                       const QString& heading, bool success_message) {
    fs::path archive;
    // QPointer becomes null if the parent widget is destroyed while the job runs, so the later
    // prompts never receive a dangling parent.
    QPointer<QWidget> window = parent;
    try {
        SQLite::Database* shared = flow.connection ? flow.connection() : nullptr;
        if (shared == nullptr) {
            throw DatabaseError("The database is not open.");
        }
        // Commits any transaction left open on the window's connection. The worker reads through a
        // separate connection and would not see uncommitted changes.
        commit_if_open(*shared);
        BackupJob job;
        job.parent = parent;
        job.title = "Backup Data";
        job.heading = heading;
        job.on_step = flow.on_step;
        // archive and destination are captured by reference, and the worker writes the resulting
        // path into archive. The data folder and database path are copied into the lambda.
        job.work = [&archive, &destination, root = flow.app_data_directory,
                    file = flow.database_file](const backup::Observer& observer) {
            const auto connection = worker_connection(file);
            archive = backup::create_backup_archive(root, file, *connection, destination, APP_VERSION,
                                                    DATABASE_SCHEMA_VERSION, observer);
        };
        const BackupJobResult result = run_backup_job(job);
        // A cancel is only logged; unlike a failure, no warning is shown.
        if (result.cancelled) {
            if (flow.logger != nullptr) {
                flow.logger->info("Backup cancelled.");
            }
            return std::nullopt;
        }
        rethrow(result);
    } catch (const std::exception&) {
        if (flow.logger != nullptr) {
            flow.logger->error("Backup failed (backup_error).");
        }
        flow.prompts->warning(window, "Backup Failed", "The backup could not be completed.");
        return std::nullopt;
    }
    if (success_message) {
        flow.prompts->information(window, "Backup Complete", "Backup saved to:\n" + q(archive));
    }
    // The backup time is recorded only after the archive is complete and its message, if any, has
    // been shown.
    try {
        backup::mark_backup_completed(flow.settings_file, flow.settings, flow.now());
    } catch (const std::exception&) {
        // The archive exists; only the reminder's bookkeeping is behind.
        if (flow.logger != nullptr) {
            flow.logger->warning("Backup time not recorded (settings_error).");
        }
    }
    return archive;
}

}  // namespace

fs::path with_extension(fs::path path, const std::string& extension) {
    // Example: "data" becomes "data.zip", "data.txt" becomes "data.zip", "my.backup" becomes
    // "my.zip", and "DATA.ZIP" is kept unchanged.
    if (ends_with_ci(path_text::to_utf8(path.filename()), extension)) {
        return path;
    }
    if (path.has_extension()) {
        path.replace_extension(path_text::from_utf8(extension));
    } else {
        path += path_text::from_utf8(extension);
    }
    return path;
}

void commit_if_open(SQLite::Database& db) {
    // sqlite3_get_autocommit returns 0 while a transaction is open; outside a transaction, nothing
    // is run.
    if (sqlite3_get_autocommit(db.getHandle()) == 0) {
        db.exec("COMMIT");
    }
}

fs::path documents_folder(const fs::path& fallback) {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // An empty location from Qt means none is known, so the given fallback folder is used instead.
    return documents.isEmpty() ? fallback : path_text::from_qstring(documents);
}

std::optional<fs::path> backup_data(BackupFlow& flow, QWidget* parent, std::optional<fs::path> destination,
                                    bool success_message) {
    // A call made while a command is running returns at once without any dialog. This also keeps
    // the backup reminder from starting a second job.
    if (flow.job_running) {
        return std::nullopt;
    }
    Busy busy(flow);
    if (parent == nullptr) {
        parent = flow.parent;
    }
    if (!destination) {
        // The proposal is only the dialog's starting name. The user may pick any path, and a
        // missing or different extension becomes ".zip".
        const fs::path proposed =
            documents_folder(flow.app_data_directory / "Backups") /
            path_text::from_utf8(backup::backup_default_filename(MANUAL_BACKUP_PREFIX, flow.now()));
        const QString chosen = flow.prompts->save_file_name(parent, "Backup Data", q(proposed), ZIP_FILTER);
        if (chosen.isEmpty()) {
            return std::nullopt;
        }
        destination = with_extension(path_text::from_qstring(chosen), ".zip");
    }
    return create_archive(flow, parent, *destination, "Creating the backup archive.", success_message);
}

namespace {

// The archive's summary, checked before anything is changed; nullopt when the user stopped or
// the archive was refused (said so).
std::optional<backup::RestoreSummary> checked_summary(BackupFlow& flow, QWidget* parent, const fs::path& archive) {
    backup::RestoreSummary summary;
    try {
        BackupJob job;
        job.parent = parent;
        job.title = "Restore Data";
        job.heading = "Checking the backup archive.";
        job.on_step = flow.on_step;
        job.work = [&summary, &archive, root = flow.app_data_directory](const backup::Observer& observer) {
            // Unpacks into root/Temp and reads the archive's summary before anything else is done.
            summary = backup::backup_restore_summary(archive, root / "Temp", observer);
            // Refused here, before the safety backup, rather than half-way into the restore.
            backup::check_restore_destinations(root, summary.paths);
        };
        const BackupJobResult result = run_backup_job(job);
        if (result.cancelled) {
            return std::nullopt;
        }
        rethrow(result);
    } catch (const std::exception& e) {
        // Unlike a failed backup, the exception text itself is shown to the user.
        flow.prompts->warning(parent, "Invalid Backup", QString::fromUtf8(e.what()));
        return std::nullopt;
    }
    return summary;
}

bool confirm_restore(BackupFlow& flow, QWidget* parent, const backup::RestoreSummary& summary) {
    const QString text =
        QString(
            "Restoring will replace the current database, settings, pairing configuration, and archived "
            "invoices contained in the backup. A safety backup will be created first.\n\n") +
        "Backup created: " + QString::fromStdString(summary.created_at) + "\n" +
        "Database version: " + QString::fromStdString(summary.schema_version) + "\n" +
        "Validation status: " + QString::fromStdString(summary.validation_status) + "\n" +
        "Record counts:\n" + "  Cases: " + QString::number(summary.cases) + "\n" +
        "  Communications: " + QString::number(summary.communications) + "\n" +
        "  Time entries: " + QString::number(summary.time_entries) + "\n" +
        "  Invoices: " + QString::number(summary.invoices) + "\n\nContinue?";
    ui::MessageSpec confirm;
    confirm.icon = ui::MessageIcon::Warning;
    confirm.title = "Restore Data";
    confirm.text = text;
    confirm.buttons = {"Yes", "Cancel"};
    // Both the default and the Escape button are Cancel, so only an explicit Yes (index 0) returns
    // true.
    confirm.default_button = 1;
    confirm.escape_button = 1;
    return flow.prompts->message(parent, confirm) == 0;
}

// With the services stopped and the database closed, restores the archive and restarts, whatever
// the outcome.
void restore_and_restart(BackupFlow& flow, QWidget* parent, const fs::path& archive,
                         const fs::path& safety_archive) {
    // From here on nothing may write into the data folder: no request, no window action.
    if (parent != nullptr) {
        // Disabling the parent disables its child widgets too, so no window action can run during
        // the restore.
        parent->setEnabled(false);
    }
    // Services stop before the database closes. Both callbacks are optional and are skipped when
    // empty.
    if (flow.stop_services) {
        flow.stop_services();
    }
    if (flow.close_database) {
        flow.close_database();
    }
    try {
        // Not cancellable: once the services are stopped and the database is closed, the only way
        // on is through the restart, and the restore's own rollback covers every failure.
        BackupJob job;
        job.parent = parent;
        job.title = "Restore Data";
        job.heading = "Restoring the data. The application restarts when this is done.";
        job.cancellable = false;
        job.on_step = flow.on_step;
        job.work = [&archive, root = flow.app_data_directory](const backup::Observer& observer) {
            backup::restore_backup_archive(archive, root, observer);
        };
        rethrow(run_backup_job(job));
    } catch (const std::exception&) {
        if (flow.logger != nullptr) {
            flow.logger->error("Restore failed after validation (restore_error).");
        }
        flow.prompts->critical(parent, "Restore Failed",
                               "Restore failed and the previous files were retained where possible. The "
                               "application will restart.");
        // The restart callback runs after the failure message as well as after success.
        if (flow.restart) {
            flow.restart();
        }
        return;
    }
    flow.prompts->information(parent, "Restore Complete",
                              "Data was restored successfully.\n\nSafety backup:\n" + q(safety_archive) +
                                  "\n\nThe application will now restart.");
    if (flow.restart) {
        flow.restart();
    }
}

}  // namespace

void restore_data(BackupFlow& flow) {
    if (flow.job_running) {
        return;
    }
    Busy busy(flow);
    QWidget* parent = flow.parent;
    const QString chosen = flow.prompts->open_file_name(parent, "Restore Data",
                                                        q(flow.app_data_directory / "Backups"), ZIP_FILTER);
    if (chosen.isEmpty()) {
        return;
    }
    const fs::path archive = path_text::from_qstring(chosen);
    const auto summary = checked_summary(flow, parent, archive);
    // Returns before any change if the check was cancelled, the archive was refused or the user
    // declined.
    if (!summary || !confirm_restore(flow, parent, *summary)) {
        return;
    }
    // The safety backup goes to the Backups folder under a name no existing entry uses.
    const fs::path safety = unused_name(flow.app_data_directory / "Backups",
                                        backup::backup_default_filename(SAFETY_BACKUP_PREFIX, flow.now()));
    // Called directly rather than through backup_data, so the job_running flag set by this command
    // does not block it. No success message is shown.
    const auto safety_archive = create_archive(flow, parent, safety, "Creating the safety backup.", false);
    // On a failure, create_archive has already warned; on a cancel, this is the only message.
    if (!safety_archive) {
        flow.prompts->warning(parent, "Restore Cancelled",
                              "The safety backup could not be created, so no data was restored.");
        return;
    }
    restore_and_restart(flow, parent, archive, *safety_archive);
}

void show_backup_reminder(BackupFlow& flow, QWidget* parent) {
    ui::MessageSpec spec;
    spec.icon = ui::MessageIcon::Information;
    spec.title = "Backup Reminder";
    spec.text = "Modified application data has not been backed up recently.";
    spec.informative_text = "Regular backups are recommended.";
    spec.buttons = {"Backup Now", "Remind Me Later", "Don't Remind Again"};
    spec.default_button = 0;
    spec.escape_button = 1;
    const int choice = flow.prompts->message(parent, spec);
    // Button 0 backs up through the save dialog. Button 1, which is also the Escape choice, does
    // nothing. Button 2 turns reminders off in the settings file.
    if (choice == 0) {
        backup_data(flow, parent);
    } else if (choice == 2) {
        try {
            auto settings = flow.settings.load(flow.settings_file);
            settings["backup_reminders_enabled"] = false;
            flow.settings.save(flow.settings_file, settings);
        } catch (const std::exception&) {
            // The window is closing; the reminder simply comes again next time.
        }
    }
}

BackupReminderDialog::BackupReminderDialog(BackupFlow& flow, QWidget* parent) : QDialog(parent), flow_(flow) {
    setWindowTitle("Backup Reminder");
    setMinimumWidth(480);  // the check box's sentence is never cut
    const json settings = flow_.settings.load(flow_.settings_file);
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    enabled_ = new QCheckBox("Remind me when modified data has not been backed up", this);
    // Reminders count as enabled when the key is missing.
    enabled_->setChecked(json_file::bool_or(settings, "backup_reminders_enabled", true));
    form->addRow(enabled_);
    days_ = new QSpinBox(this);
    // The spin box clamps values from the settings that fall outside 1 to 90.
    days_->setRange(1, 90);
    days_->setSuffix(" days");
    days_->setValue(backup::backup_reminder_days(settings));
    form->addRow("Reminder interval:", days_);
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &BackupReminderDialog::save);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

void BackupReminderDialog::save() {
    try {
        // Reloads the file instead of reusing the settings shown, so keys written meanwhile are
        // kept and only the two reminder keys change.
        auto settings = flow_.settings.load(flow_.settings_file);
        settings["backup_reminders_enabled"] = enabled_->isChecked();
        settings["backup_reminder_days"] = days_->value();
        flow_.settings.save(flow_.settings_file, settings);
    } catch (const FileError&) {
        flow_.prompts->warning(this, "Backup Reminder", "The reminder settings could not be saved.");
        return;
    }
    accept();
}

void show_backup_reminder_settings(BackupFlow& flow, QWidget* parent) {
    BackupReminderDialog dialog(flow, parent);
    // Modal and on the stack: returns once Save or Cancel closes the dialog.
    dialog.exec();
}

}  // namespace qv::support_ui
