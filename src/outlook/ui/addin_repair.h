#pragma once
// The three Help-menu entries of the Outlook add-in: the diagnostics box, the certificate repair
// (new certificate, trust, HTTPS listener restarted and verified) and the reinstallation guide.
#include <QString>
#include <filesystem>
#include <functional>
#include <string>

#include "outlook/outlook_addin_diagnostics.h"

class QWidget;

namespace qv::ui {
class Prompts;
}

namespace qv::outlook_ui {

inline constexpr const char* DIAGNOSTICS_TITLE = "Outlook Add-in Diagnostics";
inline constexpr const char* REPAIR_TITLE = "Repair Outlook Add-in";
inline constexpr const char* INSTALLATION_TITLE = "Repair Outlook Add-in Installation";
inline constexpr const char* REPAIR_REFERENCE = "OUTLOOK-CERT-REPAIR";

// What the add-in actions need. Prompts are required. The listener functions control the
// loopback HTTPS listener: `stop_https_listener` returns at once (connections are closed, not
// waited for); `start_https_listener` throws when the listener cannot start.
struct AddinRepairContext {
    ui::Prompts* prompts = nullptr;
    QWidget* parent = nullptr;
    outlook_addin_diagnostics::DiagnosticsSources sources;
    std::function<void()> stop_https_listener;
    std::function<void()> start_https_listener;
};

// Help > Outlook Add-in Diagnostics: the combined record as an information box.
void show_outlook_addin_diagnostics(const AddinRepairContext& context);

// Help > Repair Outlook Add-in: after consent, replaces and re-trusts the certificate and
// restarts the HTTPS listener, which must then serve both pages over verified HTTPS. Any
// failure leaves the listener stopped and shows the repair warning. True when repaired.
bool repair_outlook_addin(const AddinRepairContext& context);

struct InstallationRepair {
    std::filesystem::path manifest_path;
    std::string outlook_state;
};

// Help > Repair Outlook Add-in Installation: shows the steps to sideload the shipped manifest
// again. Changes nothing on the system.
InstallationRepair repair_outlook_addin_installation(const AddinRepairContext& context);

}  // namespace qv::outlook_ui
