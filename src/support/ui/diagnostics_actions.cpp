/*
 * Implements the Help menu's support exports and the About text on top of a SupportFlow. Each
 * export builds a default file name from flow.now's local date, asks for a destination through
 * ask(), hands the content to a diagnostics writer and reports success or a fixed warning through
 * the Prompts; a cancelled save dialog ends the command with no message. The content callbacks are
 * only called after a destination is chosen, inside the try block, so a failure while assembling
 * the content gets the same warning as a failed write.
 */
#include "support/ui/diagnostics_actions.h"

#include <QString>
#include <QStringList>
#include <ctime>
#include <nlohmann/json.hpp>

#include "common/constants.h"
#include "common/errors.h"
#include "common/local_time.h"
#include "common/path_text.h"
#include "support/diagnostics.h"
#include "support/ui/backup_flow.h"
#include "ui/prompts.h"

namespace qv::support_ui {

namespace fs = std::filesystem;

namespace {

// The longest format used here, "%Y-%m-%d_%H%M", yields 15 characters, well inside the 32-byte
// buffer.
std::string local_time(std::chrono::system_clock::time_point now, const char* format) {
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    const std::tm local = local_calendar_time(t);
    char text[32];
    std::strftime(text, sizeof text, format, &local);
    return text;
}

// The save dialog shared by the three exports: proposed in the Documents folder, any place
// allowed, the extension forced. Empty when cancelled.
std::optional<fs::path> ask(SupportFlow& flow, const QString& title, const std::string& name,
                            const QString& filter, const std::string& extension) {
    // The Documents folder, or the data folder's Temp subfolder when the system names none, with
    // the suggested file name appended.
    const fs::path proposed = documents_folder(flow.app_data_directory / "Temp") / path_text::from_utf8(name);
    const QString chosen =
        flow.prompts->save_file_name(flow.parent, title, path_text::to_qstring(proposed), filter);
    if (chosen.isEmpty()) {
        return std::nullopt;
    }
    // Whatever the user typed, the extension is forced: "report.tar" becomes "report.zip" for the
    // ZIP exports.
    return with_extension(path_text::from_qstring(chosen), extension);
}

QString text_of(const fs::path& path) {
    return path_text::to_qstring(path);
}

}  // namespace

void export_diagnostics(SupportFlow& flow) {
    // The suggested name carries only the date, so two reports on the same day are offered the
    // same name.
    const auto destination = ask(flow, "Export Diagnostic Report",
                                 "Quorvane_DiagnosticReport_" + local_time(flow.now(), "%Y-%m-%d") + ".zip",
                                 "ZIP Archives (*.zip)", ".zip");
    if (!destination) {
        return;
    }
    // Any std::exception from building or writing the report becomes one fixed warning; its
    // message is not shown.
    try {
        diagnostics::export_diagnostic_report(*destination, flow.diagnostic_report());
    } catch (const std::exception&) {
        flow.prompts->warning(flow.parent, "Diagnostic Export Failed",
                              "The diagnostic report could not be created.");
        return;
    }
    flow.prompts->information(flow.parent, "Diagnostic Report",
                              "Diagnostic report saved to:\n" + text_of(*destination));
}

void export_support_package(SupportFlow& flow) {
    // Hours and minutes in the name give packages made in different minutes of one day different
    // suggested names.
    const auto destination =
        ask(flow, "Export Support Package",
            "Quorvane_SupportPackage_" + local_time(flow.now(), "%Y-%m-%d_%H%M") + ".zip",
            "ZIP Archives (*.zip)", ".zip");
    if (!destination) {
        return;
    }
    try {
        // Both the summary and the sanitised logs are gathered here, inside the try, so their
        // failures are caught too.
        diagnostics::create_support_package(*destination, flow.support_summary(), flow.sanitized_logs());
    } catch (const std::exception&) {
        flow.prompts->warning(flow.parent, "Support Package", "The support package could not be created.");
        return;
    }
    flow.prompts->information(flow.parent, "Support Package",
                              "Support package saved to:\n" + text_of(*destination));
}

void report_feedback(SupportFlow& flow) {
    const auto destination =
        ask(flow, "Report Feedback", "Quorvane_Feedback_" + local_time(flow.now(), "%Y-%m-%d") + ".md",
            "Markdown (*.md)", ".md");
    if (!destination) {
        return;
    }
    try {
        // The template is filled with the compiled-in version and the flow's build text.
        diagnostics::write_text_atomic(*destination,
                                       diagnostics::feedback_template(std::string(APP_VERSION), flow.build));
    } catch (const std::exception&) {
        flow.prompts->warning(flow.parent, "Report Feedback", "The feedback template could not be saved.");
        return;
    }
    // Unlike the two archives, the success message does not repeat the saved path.
    flow.prompts->information(flow.parent, "Report Feedback", "The feedback template was saved.");
}

QString about_text(const SupportFlow& flow) {
    // Converts each UTF-8 view to a QString with its explicit length.
    auto q = [](std::string_view s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); };
    QStringList lines;
    // The identifier line reads "Unavailable" when no masked identity was obtained at start-up.
    lines << q(APP_NAME) << q(APP_SLOGAN) << "Version: " + q(APP_VERSION) << "Build: " + q(flow.build)
          << "Architecture: " + q(diagnostics::architecture())
          << "C++ runtime: " + q(diagnostics::runtime_version())
          << "SQLite: " + q(diagnostics::sqlite_version())
          << "Installation identifier: " +
                 (flow.masked_identity ? q(*flow.masked_identity) : QString("Unavailable"));
    // Lines are joined with single newlines and no trailing one.
    return lines.join('\n');
}

void show_about_status(SupportFlow& flow) {
    flow.prompts->information(flow.parent, "About", about_text(flow));
}

}  // namespace qv::support_ui
