#pragma once
// Everything the user sees of software updates: the automatic check once per run and the manual
// "Check for Updates", the refusal of catalogs and releases older than ones already accepted,
// "Update Available", the download with its progress and cancel, the launch of the verified
// installer, and the companion app's install code. Network and verification work runs on
// worker threads that report only through the UpdateBridge; the handlers below run on the
// user-interface thread, which alone reads and writes the update settings.
#include <QObject>
#include <QPointer>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

#include <nlohmann/json_fwd.hpp>

#include "updates/update_config.h"

class QDialog;
class QWidget;

namespace qv {
class Clock;
}

namespace qv::app_log {
class Logger;
}

namespace qv::platform {
class CommandRunner;
}

namespace qv::ui {
class Prompts;
}

namespace qv::updates {
class BackgroundWorkers;
class UpdateBridge;
}

namespace qv::updates_ui {

class DownloadProgressDialog;

// How long leaving the application waits for update work to notice it is cancelled. Transfers
// look at their cancel flag ten times a second, so this is only reached by a stuck signer check.
inline constexpr std::chrono::milliseconds UPDATE_WORKERS_STOP_WAIT{5000};

// Runs a dialog modally and returns its result; tests put in one that presses the buttons.
using DialogRunner = std::function<int(QDialog&)>;

struct UpdateFlowContext {
    ui::Prompts* prompts = nullptr;
    std::function<void(const QString&)> set_status;  // the main window's status label
    std::function<QWidget*()> main_window;           // parent of dialogs and message boxes
    app_log::Logger* logger = nullptr;               // null: nothing is logged
    updates::UpdateConfig config;                    // the build's service, hosts and signer
    std::filesystem::path temp_directory;            // "Temp" of the data folder
    // Runs the signer check on the download's worker, which may outlive the flow at exit, hence
    // shared; null: the worker uses a process runner of its own.
    std::shared_ptr<platform::CommandRunner> commands;
    const Clock* clock = nullptr;  // decides authorization expiry
    DialogRunner run_dialog;       // null: QDialog::exec
    // Starts the installer detached and without arguments; null: QProcess::startDetached.
    std::function<bool(const QString& installer)> start_installer;
    std::function<void()> quit;          // null: QCoreApplication::quit
    std::function<void()> open_pairing;  // null: the pairing dialog is not in this build
    // Reports the failure being handled (called inside a catch block); null: it is rethrown.
    std::function<void()> report_unexpected;
    // Runs a job on a background thread; null: a thread the flow owns, cancelled and joined (for
    // at most UPDATE_WORKERS_STOP_WAIT) when the flow is destroyed.
    std::function<void(std::function<void()>)> start_worker;
    // True while a window that comes first (the guided tour, open or about to open) is to be
    // dealt with; the offer of an update then waits. Null: only open modal windows make it wait.
    std::function<bool()> offer_waits;
};

class UpdateFlow : public QObject {
    Q_OBJECT

public:
    // Connects the bridge's seven signals to the handlers (queued).
    UpdateFlow(UpdateFlowContext context, updates::UpdateBridge& bridge, QObject* parent = nullptr);
    ~UpdateFlow() override;

    // The automatic check: the first call schedules a check for the next turn of the event loop
    // when the settings ask for it; later calls do nothing.
    void consider_startup_check();
    void check_for_updates(bool manual);
    void show_update_settings();
    void request_mobile_app_authorization();

    void handle_update_check_failed(const QString& message, bool manual);
    void handle_update_check_finished(const QByteArray& result_json, bool manual);
    void handle_update_download_progress(qint64 downloaded, qint64 total);
    void handle_update_download_failed(const QString& reason);
    void handle_update_download_finished(const QString& installer_path);
    void handle_mobile_authorization_ready(const QByteArray& catalog_json);
    void handle_mobile_authorization_failed(const QString& message);

    void show_update_available(const nlohmann::json& manifest);
    void start_update_download(const nlohmann::json& manifest);
    void show_mobile_update_available(const nlohmann::json& release);

    bool check_running() const { return check_running_; }
    DownloadProgressDialog* progress_dialog() const;

private:
    void handle_catalog(const nlohmann::json& catalog, bool manual);
    void handle_manifest(const nlohmann::json& manifest, bool manual);
    // Runs `show` once no other modal window is open and nothing else comes first.
    void offer_when_free(std::function<void()> show);
    int run_dialog(QDialog& dialog);
    // `job` gets the flag raised when the flow goes away.
    void run_in_background(std::function<void(const std::atomic<bool>& leaving)> job);
    void close_progress_dialog();
    void set_status(const QString& text);
    QWidget* parent_widget() const;
    void log_warning(const char* line);

    UpdateFlowContext context_;
    updates::UpdateBridge& bridge_;
    bool check_running_ = false;
    bool startup_check_considered_ = false;
    QPointer<DownloadProgressDialog> progress_;
    std::shared_ptr<std::atomic<bool>> cancel_;
    std::shared_ptr<std::atomic<bool>> leaving_ = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<updates::BackgroundWorkers> workers_;
    struct Offers;  // the manifest being downloaded and the companion release last offered
    std::unique_ptr<Offers> offers_;
};

}  // namespace qv::updates_ui
