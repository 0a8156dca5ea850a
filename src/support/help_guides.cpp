/*
 * Defines the in-app help guides as fixed data. Each builder returns a HelpGuide made of a title,
 * an ordered list of (heading, text) steps and a list of application_tour workspace indices
 * holding exactly one entry per step. GUIDES builds the four guides once, during static
 * initialization, keyed by short identifiers. find_help_guide looks a key up and returns a pointer
 * into that map, or nullptr. SAMPLE_WORKFLOW is a separate plain-text diagram of the path from
 * case creation to backup.
 */
#include "support/help_guides.h"

namespace qv::help_guides {

namespace {

using namespace application_tour;  // workspace indices

// Five steps and five indices; steps three and four both point at COMMUNICATION_HUB, so adding or
// removing a step means changing the index list to match.
HelpGuide getting_started() {
    return {
        "Getting Started",
        {
            {"Start on Dashboard",
             "Begin on the Dashboard. When no case exists yet, choose Create First Case, the Dashboard's "
             "primary action, to set up your first matter."},
            {"Create or Open a Case",
             "Cases organize communications, time, billing, and invoice history. Select a case and open Case "
             "Workspace for the complete matter view."},
            {"Capture Work",
             "Use Outlook Quick Capture, desktop capture tools, or the mobile Capture Extension. Capture "
             "does "
             "not silently create billable time."},
            {"Review, Record, Invoice",
             "Review communication metadata, assign it to the right case, explicitly create time when "
             "appropriate, and review billing before generating an immutable invoice."},
            {"Protect Your Work",
             "Use File \u2192 Backup Data and keep the ZIP in a safe location outside the application data "
             "folder. Help contains setup guides and Contact Support."},
        },
        {DASHBOARD, CASES, COMMUNICATION_HUB, COMMUNICATION_HUB, SETTINGS}};
}

HelpGuide outlook() {
    return {
        "Set Up Outlook Add-in",
        {
            {"What the Outlook Add-in Does",
             "Quorvane Quick Capture lets you use an open Outlook email or meeting with the desktop app. It "
             "never logs time automatically; you choose the case, duration, memo, and Save Time Entry."},
            {"Prepare Quorvane",
             "Install and open Quorvane first. Approve its application-owned local certificate setup if "
             "prompted. Help \u2192 Repair Outlook Add-in can repair that same-user loopback HTTPS trust "
             "without administrator access."},
            {"Find the Supported Manifest",
             "In Quorvane choose Help \u2192 Repair Outlook Add-in Installation. It displays the exact "
             "packaged "
             "manifest path and current listener/certificate status; use that path rather than searching "
             "program folders."},
            {"Open a Supported Outlook",
             "Use Microsoft 365 New Outlook for Windows or a supported Classic Outlook for Windows build. "
             "Email "
             "pinning requires a saved Message Read item, Mailbox 1.5, and a supported Microsoft 365 work or "
             "school account."},
            {"Add the Custom Add-in",
             "Open Microsoft's Outlook add-in page at " + std::string(OUTLOOK_SIDELOAD_URL) +
                 " in your browser, then choose My add-ins \u2192 Custom Addins \u2192 Add a custom add-in "
                 "\u2192 Add from File, then select the exact manifest shown by Quorvane and accept "
                 "Outlook's "
                 "prompts."},
            {"Find and Pin Quorvane",
             "Open a saved email, choose the Quorvane Capture Time command, and look for the task pane. Pin "
             "it "
             "from the task-pane title bar when Outlook offers a pin. Pinning is not available for meetings, "
             "consumer Outlook accounts, or Message Compose."},
            {"Capture the First Email",
             "With Quorvane desktop still open, select a case, confirm hours and memo, then choose Save Time "
             "Entry. Email Quick Capture sends sender identity and the Outlook message identifier; it does "
             "not "
             "read or store the email body or subject."},
            {"Return to Quorvane",
             "The explicit Outlook save creates a linked communication metadata record and time entry for "
             "the "
             "selected case. Review it in Communication Hub and the case's workspace; Outlook never performs "
             "background capture."},
            {"Troubleshooting",
             "If the add-in is absent, remove the old custom add-in, fully close Outlook, reopen it, and add "
             "the packaged manifest again. Keep Quorvane open. Use Help \u2192 Repair Outlook Add-in, Repair "
             "Outlook Add-in Installation, and Outlook Add-in Diagnostics; do not delete Office caches. "
             "Contact "
             "Support if diagnostics still fail."},
        },
        {COMMUNICATION_HUB, SETTINGS, SETTINGS, SETTINGS, SETTINGS, COMMUNICATION_HUB, COMMUNICATION_HUB,
         COMMUNICATION_HUB, SETTINGS}};
}

// Six steps and six indices; the guide starts and ends on MOBILE_INTAKE, with the three setup and
// pairing steps on SETTINGS.
HelpGuide mobile() {
    return {
        "Set Up Mobile Capture",
        {
            {"Mobile Is a Capture Extension",
             "Android captures approved call/text metadata for later desktop review. It does not provide "
             "case "
             "management, billing, or automatic synchronization."},
            {"Install or Update from Quorvane",
             "In Quorvane choose Tools \u2192 Download / Update Mobile App. Scan the short-lived protected "
             "download QR on the Android phone and approve Android installation. The download QR is separate "
             "from pairing and contains no pairing secret or legal data."},
            {"Open Desktop Pairing",
             "In Quorvane open Tools \u2192 Mobile Sync / Pairing, choose a trusted private Wi-Fi or "
             "Ethernet "
             "adapter, and select Start LAN Receiver."},
            {"Pair by QR",
             "Choose Generate New Pairing QR. On the mobile app choose Scan QR, review the desktop and "
             "masked "
             "connection details, then confirm pairing."},
            {"Synchronize Deliberately",
             "Pairing does not upload anything. Review the phone queue and choose Sync Now when ready; keep "
             "both devices on the trusted private network."},
            {"Review on Desktop",
             "Synced items enter Mobile Intake, then the provider/service/repository workflow and "
             "Communication "
             "Hub for explicit review, assignment, and optional time creation. Stop the LAN receiver when "
             "finished."},
        },
        {MOBILE_INTAKE, SETTINGS, SETTINGS, SETTINGS, MOBILE_INTAKE, MOBILE_INTAKE}};
}

// Four steps, and all four point at SETTINGS.
HelpGuide backup() {
    return {
        "Backup & Restore",
        {
            {"Create a Backup",
             "Choose File \u2192 Backup Data and save the ZIP somewhere safe outside the Quorvane "
             "application-data folder."},
            {"What It Protects",
             "The validated backup preserves the local Quorvane database and required application state. "
             "Keep "
             "independent copies appropriate to your practice's recovery needs."},
            {"Restore Carefully",
             "Choose File \u2192 Restore Data, select a Quorvane backup ZIP, review its summary, and confirm "
             "only when you intend to replace the active local state. Quorvane creates a safety backup and "
             "validates the restore."},
            {"Make It Routine",
             "Configure the reminder under Settings \u2192 Backup Reminder. A reminder helps, but you remain "
             "responsible for keeping recoverable copies in a safe location."},
        },
        {SETTINGS, SETTINGS, SETTINGS, SETTINGS}};
}

}  // namespace

// std::map orders its keys alphabetically, so iterating GUIDES yields backup, getting_started,
// mobile and outlook, not the order written here. Each builder runs exactly once, when the map is
// constructed.
const std::map<std::string, HelpGuide> GUIDES = {
    {"getting_started", getting_started()},
    {"outlook", outlook()},
    {"mobile", mobile()},
    {"backup", backup()},
};

// The match is exact and case-sensitive, so "Outlook" returns nullptr. The returned pointer refers
// into a const global map that is never modified, so it stays valid for the rest of the program.
const HelpGuide* find_help_guide(const std::string& key) {
    const auto it = GUIDES.find(key);
    return it == GUIDES.end() ? nullptr : &it->second;
}

const std::string SAMPLE_WORKFLOW =
    "Create Case\n"
    "\n"
    "\u2193\n"
    "\n"
    "Capture Communication\n"
    "\u2022 Outlook Email\n"
    "\u2022 Outlook Meeting\n"
    "\u2022 Android Text\n"
    "\u2022 Android Call\n"
    "\n"
    "\u2193\n"
    "\n"
    "Review Communication\n"
    "\u2193\n"
    "Assign Case\n"
    "\u2193\n"
    "Create Time Entry\n"
    "\u2193\n"
    "Review Case Workspace\n"
    "\u2193\n"
    "Generate Invoice\n"
    "\u2193\n"
    "Backup\n";

}  // namespace qv::help_guides
