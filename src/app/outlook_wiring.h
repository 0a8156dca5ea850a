#pragma once
// Connects the Outlook add-in's Help-menu entries (diagnostics, certificate repair, reinstall
// guide) to the main window, and gives the facts about the add-in that reports show.
#include <string>

namespace qv::app {

struct AppContext;

// Help > Repair Outlook Add-in, Repair Outlook Add-in Installation and Outlook Add-in
// Diagnostics. Call once the main window and the bridge server exist.
void connect_outlook_addin_actions(AppContext& context);

// Starts the add-in's HTTPS listener with the certificate checked, or made when it is missing or
// invalid. Throws what the check or the listener throws; the bridge server must exist.
void start_outlook_addin_listener(AppContext& context);

// The local modification date of the running executable as "YYYY-MM-DD"; "unknown" when it
// cannot be read.
std::string get_build_date();

// The version of the shipped add-in manifest, "unknown" when it cannot be inspected.
std::string get_outlook_manifest_version();

}  // namespace qv::app
