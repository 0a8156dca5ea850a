#pragma once
// The dialogs through which the user trusts the local HTTPS certificate of the Outlook add-in:
// the consent question, the setup (consent, certificate, Windows trust, verification) and the
// offer made once at start until the user has answered it.
#include <QString>
#include <filesystem>
#include <functional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "outlook/outlook_certificate.h"

class QWidget;

namespace qv::ui {
class Prompts;
}

namespace qv::outlook_ui {

inline constexpr const char* SETUP_TITLE = "Set Up Outlook Add-in";
inline constexpr const char* SETUP_REFERENCE = "OUTLOOK-CERT-SETUP";
// The first-use settings key that records that the offer was answered.
inline constexpr const char* PROMPTED_SETTING = "outlook_certificate_prompted";

// Reading and writing the first-use settings file (the application's load and save functions).
using SettingsLoader = std::function<nlohmann::json(const std::filesystem::path&)>;
using SettingsSaver = std::function<nlohmann::json(const std::filesystem::path&, const nlohmann::json&)>;

// What the dialogs need from the application. The prompts and both settings functions are
// required; the three callbacks may be left empty.
struct CertificateSetupContext {
    ui::Prompts* prompts = nullptr;
    QWidget* parent = nullptr;
    std::filesystem::path app_data_directory;
    std::filesystem::path settings_file;  // "beta_settings.json"
    SettingsLoader load_settings;
    SettingsSaver save_settings;
    std::function<bool()> https_listener_running;   // null: the listener is not running
    std::function<std::string()> manifest_version;  // null: "unknown"
    std::function<bool()> guided_tour_visible;      // null: no tour window
    outlook_certificate::SystemServices services;
    outlook_certificate::EndpointOptions endpoint;
};

// Asks whether to trust the application's certificate; true only for "Set Up".
bool outlook_certificate_consent(ui::Prompts& prompts, QWidget* parent, const QString& title = SETUP_TITLE);

// Consent, certificate, trust and verification. Declining on the first-run path records the
// answer; a failure shows the setup warning and leaves the answer unrecorded. True on success.
bool setup_outlook_certificate(const CertificateSetupContext& context, bool first_run = false);

// The offer at start: runs the first-run setup when the certificate is not trusted and the
// user has not answered before; does nothing while the guided tour is on screen.
void offer_outlook_certificate_setup(const CertificateSetupContext& context);

}  // namespace qv::outlook_ui
