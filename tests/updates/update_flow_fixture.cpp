#include "update_flow_fixture.h"

#include <QCoreApplication>
#include <chrono>
#include <filesystem>

#include "common/app_log.h"

namespace qv::testing {

UpdateFlowTest::UpdateFlowTest() {
    std::filesystem::create_directories(app_data() / "Temp");
    logger = std::make_unique<app_log::Logger>();
    logger->configure_rotating_logging(app_data());
    bridge = std::make_unique<updates::UpdateBridge>();

    updates_ui::UpdateFlowContext context;
    context.prompts = &prompts;
    context.set_status = [this](const QString& text) { statuses << text; };
    context.main_window = [this]() -> QWidget* { return &main_window; };
    context.logger = logger.get();
    context.config = service.config();
    context.config.signer_certificate_sha256 = APPROVED_SIGNER;
    context.temp_directory = app_data() / "Temp";
    context.commands = commands;
    context.clock = &clock;
    context.run_dialog = [this](QDialog& dialog) {
        dialogs_run << dialog.windowTitle();
        if (dialog_script.empty()) {
            ADD_FAILURE() << "unexpected dialog " << dialog.windowTitle().toStdString();
            return static_cast<int>(QDialog::Rejected);
        }
        auto next = std::move(dialog_script.front());
        dialog_script.pop_front();
        dialog.show();
        const int result = next(dialog);
        dialog.hide();
        return result;
    };
    context.start_installer = [this](const QString& installer) {
        launched << installer;
        return true;
    };
    context.quit = [this] { ++quits; };
    context.open_pairing = [this] { ++pairing_opened; };
    context.report_unexpected = [this] { ++unexpected_reports; };
    context.start_worker = [this](std::function<void()> job) {
        if (hold_workers) {
            held_jobs.push_back(std::move(job));
            return;
        }
        std::lock_guard lock(workers_mutex_);
        workers_.emplace_back(std::move(job));
    };
    base_context_ = context;
    flow = std::make_unique<updates_ui::UpdateFlow>(std::move(context), *bridge);
    signer_answers(std::string(64, 'A'));
}

UpdateFlowTest::~UpdateFlowTest() {
    join_workers();
    EXPECT_TRUE(dialog_script.empty()) << "scripted dialogs never opened";
    flow.reset();
    bridge.reset();
}

void UpdateFlowTest::rebuild_flow(const std::function<void(updates_ui::UpdateFlowContext&)>& change) {
    join_workers();
    flow.reset();
    updates_ui::UpdateFlowContext context = base_context_;
    change(context);
    flow = std::make_unique<updates_ui::UpdateFlow>(std::move(context), *bridge);
}

void UpdateFlowTest::join_workers() {
    std::vector<std::thread> running;
    {
        std::lock_guard lock(workers_mutex_);
        running.swap(workers_);
    }
    for (auto& worker : running) {
        worker.join();
    }
}

void UpdateFlowTest::serve_catalog(const nlohmann::json& catalog_value) {
    service.set_json("POST", "/api/v1/updates/check", catalog_value);
}

void UpdateFlowTest::serve_installer(const std::string& version, const std::string& bytes,
                                     Reply::Framing framing) {
    service.set_reply("GET", "/updates/artifacts/desktop/quorvane-" + version + ".exe",
                      Reply{200, bytes, "application/octet-stream", {}, framing});
}

void UpdateFlowTest::signer_answers(const std::string& sha256) {
    commands->answer = finished(0, "{\"status\":\"Valid\",\"sha256\":\"" + sha256 + "\"}");
}

bool UpdateFlowTest::wait_until(const std::function<bool()>& done) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > give_up) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

std::string UpdateFlowTest::settings_text() const {
    return read_file(app_data() / "update_settings.json");
}

std::string UpdateFlowTest::log_text() const {
    const auto file = app_data() / "Logs" / "application.log";
    return std::filesystem::exists(file) ? read_file(file) : std::string();
}

}  // namespace qv::testing
