#pragma once
// Opens "Mobile Sync Setup" from Tools > Mobile Sync / Pairing, the Settings row "Mobile Sync /
// Paired Devices", the Mobile Intake page and the companion-app update dialog, with the dialog
// bound to the real receiver, pairing secret, network settings, adapters and firewall.
#include <QDialog>
#include <functional>

#include "mobile/setup/mobile_sync_setup_services.h"

namespace qv::app {

struct AppContext;

// The dialog's services over the application's components. `run_dialog` runs the dialog's child
// windows (null: QDialog::exec).
mobile_setup::MobileSyncSetupServices mobile_sync_setup_services(
    AppContext& ctx, std::function<int(QDialog&)> run_dialog = {});

// Call once the main window and the phone receiver exist.
void connect_mobile_sync_setup(AppContext& ctx);

}  // namespace qv::app
