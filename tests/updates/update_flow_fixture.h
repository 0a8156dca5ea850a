#pragma once
// The update flow over a real HTTPS update service on loopback: scripted prompts, the status texts
// collected, dialogs answered by a queued script that clicks their buttons, the signer check
// answered by recorded PowerShell output, and every worker joined before the test ends.
#include <gtest/gtest.h>

#include <QDialog>
#include <QStringList>
#include <QWidget>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "common/clock.h"
#include "fake_command_runner.h"
#include "support/temp_app_data.h"
#include "test_update_service.h"
#include "ui/scripted_prompts.h"
#include "updates/ui/update_flow.h"
#include "updates/update_bridge.h"

namespace qv::app_log {
class Logger;
}

namespace qv::testing {

inline const std::string APPROVED_SIGNER(64, 'a');

class UpdateFlowTest : public AppDataTest {
protected:
    UpdateFlowTest();
    ~UpdateFlowTest() override;

    // Serves `catalog_value` for every update check.
    void serve_catalog(const nlohmann::json& catalog_value);
    // Serves the installer of a release built with `bytes`.
    void serve_installer(const std::string& version, const std::string& bytes,
                         Reply::Framing framing = Reply::Framing::Length);
    // The recorded PowerShell answer for a signer.
    void signer_answers(const std::string& sha256);

    // Builds the flow again with a changed context (another update source, say).
    void rebuild_flow(const std::function<void(updates_ui::UpdateFlowContext&)>& change);

    // Runs the event loop until `done` holds (the workers answer through queued signals).
    bool wait_until(const std::function<bool()>& done);
    void join_workers();

    std::string settings_text() const;
    std::string log_text() const;

    // Dialogs are answered in order; each entry gets the dialog, shown, and returns its result.
    std::deque<std::function<int(QDialog&)>> dialog_script;
    QStringList dialogs_run;

    TempDir service_dir;
    TestUpdateService service{service_dir.path()};
    ui::ScriptedPrompts prompts;
    QStringList statuses;
    QWidget main_window;
    ManualClock clock{std::chrono::system_clock::time_point(test_now())};
    std::shared_ptr<RecordingCommandRunner> commands = std::make_shared<RecordingCommandRunner>();
    std::unique_ptr<app_log::Logger> logger;
    QStringList launched;
    int quits = 0;
    int pairing_opened = 0;
    int unexpected_reports = 0;
    bool hold_workers = false;  // jobs wait in `held_jobs` instead of running
    std::vector<std::function<void()>> held_jobs;
    std::unique_ptr<updates::UpdateBridge> bridge;
    std::unique_ptr<updates_ui::UpdateFlow> flow;

private:
    updates_ui::UpdateFlowContext base_context_;
    std::mutex workers_mutex_;
    std::vector<std::thread> workers_;
};

}  // namespace qv::testing
