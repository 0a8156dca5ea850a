/*
 * Defines the tour's step texts and their parallel workspace list, and the status transitions kept
 * under guided_tour_status in the settings JSON. Loading and saving go through the SettingsAccess
 * callbacks, and scheduling through a Scheduler, so none of these functions touches a file or
 * timer itself. Marking moves the status from not-eligible to pending, and resolving moves it from
 * anything to skipped or completed. Only pending makes the automatic tour start.
 */
#include "support/application_tour.h"

#include <nlohmann/json.hpp>

#include "common/constants.h"
#include "common/errors.h"

namespace qv::application_tour {

namespace {

std::string slogan_then(const std::string& text) {
    return std::string(APP_SLOGAN) + "\n\n" + text;
}

}  // namespace

// Built during static initialisation, because slogan_then runs as the vector is constructed.
const std::vector<GuideStep> TOUR_STEPS = {
    {"Welcome to Quorvane",
     slogan_then("Quorvane organizes work communications by case and helps you turn appropriate work into "
                 "billable time. It never creates time entries automatically.")},
    {"Dashboard",
     "Dashboard summarizes cases, unreviewed communications, unbilled time, invoices, mobile "
     "synchronization, "
     "and the most useful next action. A new workspace starts here with Create First Case."},
    {"Cases",
     "Create a case before capturing billable work. Cases organize communications, time entries, billing "
     "activity, and invoices. Open a case to enter its Case Workspace."},
    {"Capturing Communications",
     "Capture work through Outlook Quick Capture, the desktop capture tools, or the mobile Capture "
     "Extension. "
     "Outlook requires an explicit Save Time Entry; other captured metadata waits for desktop review. "
     "Nothing "
     "silently creates billable time."},
    {"Communication Hub \u2014 Review & Assign",
     "Review captured communication metadata, confirm the correct case, ignore irrelevant items, or "
     "explicitly "
     "create a linked time entry. Captured communications never automatically create billable time."},
    {"Creating Time",
     "A time entry records its case, work type, date, duration, description, and billable status. You decide "
     "what work is recorded and can review it before invoicing."},
    {"Case Workspace",
     "Open a case to see its communications, time, billing, and related activity together. The Windows "
     "desktop "
     "remains the Command Center for case management."},
    {"Billing & Invoices",
     "Review billable entries, then generate the invoice deliberately. A finalized invoice is an immutable "
     "historical snapshot, so later case or rate edits do not rewrite it."},
    {"Backup & Mobile Sync",
     "Use File \u2192 Backup Data regularly.\n\nMobile is a Capture Extension: start the desktop LAN "
     "receiver, "
     "pair by QR, and choose Sync Now on the phone; synchronization is never automatic."},
    {"Getting Started",
     "Next: create or open a case. Help also provides the Getting Started, Outlook Add-in, Mobile Capture, "
     "and "
     "Backup & Restore guides, Guided Tour replay, and Contact Support."},
};

// Index i is the workspace shown with TOUR_STEPS[i], and both hold ten entries. Adding, removing
// or reordering a step therefore needs the matching change here. Example: TOUR_STEPS[7], Billing &
// Invoices, shows INVOICES.
const std::vector<int> TOUR_WORKSPACES = {DASHBOARD,         DASHBOARD,    CASES, COMMUNICATION_HUB,
                                          COMMUNICATION_HUB, TIME_ENTRIES, CASES, INVOICES,
                                          SETTINGS,          DASHBOARD};

void mark_guided_tour_pending(const std::filesystem::path& settings_file, const SettingsAccess& access) {
    nlohmann::json settings = access.load(settings_file);
    const auto status = settings.find(STATUS_KEY);
    // A missing key, a non-string value or any other status returns without saving, so the file is
    // left untouched.
    if (status == settings.end() || !status->is_string() ||
        status->get<std::string>() != STATUS_NOT_ELIGIBLE) {
        return;
    }
    settings[STATUS_KEY] = STATUS_PENDING;
    access.save(settings_file, settings);
}

void resolve_guided_tour(const std::filesystem::path& settings_file, const SettingsAccess& access,
                         const std::string& outcome) {
    // The outcome is checked before loading, so an invalid one neither reads nor writes the file.
    if (outcome != STATUS_SKIPPED && outcome != STATUS_COMPLETED) {
        throw ValidationError(INVALID_OUTCOME_MESSAGE);
    }
    nlohmann::json settings = access.load(settings_file);
    // Overwrites whatever status is stored, whether pending or not-eligible.
    settings[STATUS_KEY] = outcome;
    access.save(settings_file, settings);
}

bool guided_tour_should_start(const nlohmann::json& settings) {
    // A settings value that is not an object never starts the tour.
    if (!settings.is_object()) {
        return false;
    }
    const auto status = settings.find(STATUS_KEY);
    return status != settings.end() && status->is_string() && status->get<std::string>() == STATUS_PENDING;
}

bool schedule_guided_tour_if_pending(const std::filesystem::path& settings_file, const SettingsAccess& access,
                                     const Scheduler& scheduler, std::function<void()> start_automatic) {
    // Only reads the status, which stays pending until resolve_guided_tour stores an outcome.
    // Until then, every call schedules the tour again.
    if (!guided_tour_should_start(access.load(settings_file))) {
        return false;
    }
    scheduler(GUIDED_TOUR_DELAY_MS, std::move(start_automatic));
    return true;
}

}  // namespace qv::application_tour
