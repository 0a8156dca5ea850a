#pragma once
// Connects the backup, restore and reminder commands to the main window (File > Backup Data and
// Restore Data, the "Backup Reminder" Settings row, the reminder raised on closing) and the
// support exports and About box of the Help menu.
#include <functional>

namespace qv::app {

struct AppContext;

struct SupportWiring {
    // Stops the phone receiver and both loopback listeners before a restore swaps files.
    std::function<void()> stop_services;
    // Starts the new instance after a restore; the listeners and the database are closed by then.
    std::function<void()> restart;
};

// Call once the main window exists.
void connect_backup_actions(AppContext& context, SupportWiring wiring);

// Help > Export Support Package, Export Diagnostic Report, Report Feedback and About.
void connect_support_exports(AppContext& context);

}  // namespace qv::app
