#pragma once
// Connects the Mobile Intake page to the intake dialog: "Open Mobile Intake" opens it, and what it
// changes reaches the Time Entries page and the dashboard. "Sync Phone / Pairing" stays disabled
// until the phone setup dialog hands in its handler.
#include <functional>

#include "records/ui/dialog_runner.h"

namespace qv::mobile_intake_ui {
class MobileIntake;
}

namespace qv::app {

struct AppContext;
class MainWindow;

// Call once the main window exists. The opener belongs to the window; `run_dialog` runs the
// intake dialog and its review (tests drive them).
mobile_intake_ui::MobileIntake* connect_mobile_intake(
    AppContext& context, records_ui::DialogRunner run_dialog = records_ui::exec_dialog);

// Enables the page's "Sync Phone / Pairing" button and makes it run `handler`.
void set_mobile_pairing_handler(MainWindow& window, std::function<void()> handler);

}  // namespace qv::app
