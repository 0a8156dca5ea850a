#pragma once
// The Help menu's exports for support (diagnostic report, support package, feedback template)
// and the About box.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

class QWidget;
class QString;

namespace qv::ui {
class Prompts;
}

namespace qv::support_ui {

struct SupportFlow {
    ui::Prompts* prompts = nullptr;
    QWidget* parent = nullptr;
    std::filesystem::path app_data_directory;
    std::string build;  // build date
    // Assemble the report and the support summary when asked (they read the database and files).
    std::function<nlohmann::json()> diagnostic_report;
    std::function<nlohmann::json()> support_summary;
    std::function<std::vector<std::string>()> sanitized_logs;
    // The masked installation id, absent when no identity was obtained at start-up.
    std::optional<std::string> masked_identity;
    std::function<std::chrono::system_clock::time_point()> now = [] {
        return std::chrono::system_clock::now();
    };
};

void export_diagnostics(SupportFlow& flow);
void export_support_package(SupportFlow& flow);
void report_feedback(SupportFlow& flow);
void show_about_status(SupportFlow& flow);

// The About box's lines.
QString about_text(const SupportFlow& flow);

}  // namespace qv::support_ui
