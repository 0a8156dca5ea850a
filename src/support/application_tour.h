#pragma once
// The guided tour: its ten steps with the workspace each one shows, and the status rules that
// remember the outcome of the automatic tour in the first-use settings file.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace qv::application_tour {

// One page of the tour or of a help guide.
struct GuideStep {
    std::string title;
    std::string text;
};

// Workspace indices of the main window, in sidebar order.
enum Workspace { DASHBOARD = 0, CASES, COMMUNICATION_HUB, MOBILE_INTAKE, TIME_ENTRIES, INVOICES, SETTINGS };

extern const std::vector<GuideStep> TOUR_STEPS;
extern const std::vector<int> TOUR_WORKSPACES;  // one per step of TOUR_STEPS

inline constexpr const char* STATUS_KEY = "guided_tour_status";
inline constexpr const char* STATUS_NOT_ELIGIBLE = "not-eligible";
inline constexpr const char* STATUS_PENDING = "pending";
inline constexpr const char* STATUS_COMPLETED = "completed";
inline constexpr const char* STATUS_SKIPPED = "skipped";
inline constexpr const char* INVALID_OUTCOME_MESSAGE = "Guided-tour outcome is invalid.";

// The first-use settings file's loader and saver; the file itself belongs to the application
// shell, which hands them in.
struct SettingsAccess {
    std::function<nlohmann::json(const std::filesystem::path&)> load;
    std::function<nlohmann::json(const std::filesystem::path&, const nlohmann::json&)> save;
};

// Moves a "not-eligible" status to "pending" and saves; any other status is left as it is, so a
// resolved tour never becomes pending again. Throws FileError when the file cannot be written.
void mark_guided_tour_pending(const std::filesystem::path& settings_file, const SettingsAccess& access);

// Stores "skipped" or "completed". Throws ValidationError for any other outcome and FileError
// when the file cannot be written.
void resolve_guided_tour(const std::filesystem::path& settings_file, const SettingsAccess& access,
                         const std::string& outcome);

// True exactly when the stored status is "pending".
bool guided_tour_should_start(const nlohmann::json& settings);

// Runs `action` after `delay_ms` on the event loop.
using Scheduler = std::function<void(int delay_ms, std::function<void()> action)>;

inline constexpr int GUIDED_TOUR_DELAY_MS = 250;

// Loads the settings and, when the tour should start, schedules `start_automatic` 250 ms later.
// Returns whether it was scheduled.
bool schedule_guided_tour_if_pending(const std::filesystem::path& settings_file, const SettingsAccess& access,
                                     const Scheduler& scheduler, std::function<void()> start_automatic);

}  // namespace qv::application_tour
