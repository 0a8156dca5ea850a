#pragma once
// The backup and restore commands of the File menu, the reminder raised when the window closes,
// and the reminder's settings dialog.
#include <QDialog>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>

#include "support/backup_archive.h"
#include "support/backup_reminder.h"

class QCheckBox;
class QSpinBox;

namespace SQLite {
class Database;
}
namespace qv::app_log {
class Logger;
}
namespace qv::ui {
class Prompts;
}

namespace qv::support_ui {

namespace fs = std::filesystem;

inline constexpr const char* MANUAL_BACKUP_PREFIX = "Quorvane_Backup";
inline constexpr const char* SAFETY_BACKUP_PREFIX = "BeforeRestore_SafetyBackup";

// What the commands need from the application, handed over by whoever wires the window.
struct BackupFlow {
    ui::Prompts* prompts = nullptr;
    QWidget* parent = nullptr;  // the main window
    fs::path app_data_directory;
    fs::path database_file;
    fs::path settings_file;  // "beta_settings.json"
    backup::SettingsFileAccess settings;
    app_log::Logger* logger = nullptr;
    // The main connection; null once it is closed.
    std::function<SQLite::Database*()> connection;
    // Stops the phone receiver and both loopback listeners, so no request writes into the data
    // folder and the ports are free for the next instance.
    std::function<void()> stop_services;
    // Commits (when a transaction is open) and closes the main connection.
    std::function<void()> close_database;
    // Starts a new instance and ends this one.
    std::function<void()> restart;
    std::function<std::chrono::system_clock::time_point()> now = [] {
        return std::chrono::system_clock::now();
    };
    // Sees every step of a backup or restore, on the worker thread (tests inject failures here).
    backup::StepHook on_step;
    // True while a backup or restore command runs; another one is not started meanwhile.
    bool job_running = false;
};

// "name.zip" stays; "name.tar" becomes "name.zip"; "name" becomes "name.zip".
fs::path with_extension(fs::path path, const std::string& extension);

// Commits the connection when a transaction is open; does nothing otherwise.
void commit_if_open(SQLite::Database& db);

// The manual backup. Without a destination asks for one. Returns the archive, or nullopt when
// cancelled or failed (the failure has been shown and logged).
// Where save dialogs for backups and exports start: the user's Documents folder, outside the
// hidden application data folder (the guide asks for backups kept elsewhere); `fallback` when
// the system names none.
fs::path documents_folder(const fs::path& fallback);

std::optional<fs::path> backup_data(BackupFlow& flow, QWidget* parent = nullptr,
                                    std::optional<fs::path> destination = std::nullopt,
                                    bool success_message = true);

// File > Restore Data: choose, validate, confirm, safety backup, restore, restart.
void restore_data(BackupFlow& flow);

// The "Backup Reminder" prompt raised as the window closes.
void show_backup_reminder(BackupFlow& flow, QWidget* parent);

// The reminder's settings: on/off and the interval in days.
class BackupReminderDialog : public QDialog {
    Q_OBJECT

public:
    BackupReminderDialog(BackupFlow& flow, QWidget* parent = nullptr);
    QCheckBox* enabled_box() const { return enabled_; }
    QSpinBox* days_box() const { return days_; }

private:
    void save();

    BackupFlow& flow_;
    QCheckBox* enabled_ = nullptr;
    QSpinBox* days_ = nullptr;
};

void show_backup_reminder_settings(BackupFlow& flow, QWidget* parent);

}  // namespace qv::support_ui
