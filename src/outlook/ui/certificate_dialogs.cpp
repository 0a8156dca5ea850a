/*
 * Shows the consent question for trusting the add-in's local certificate and runs the setup behind
 * it: it makes the certificate, trusts it, verifies the result, then shows a warning or a ready
 * message. The start-up offer checks whether the certificate is already trusted and runs the
 * first-run setup once. The answer is stored in the settings file under PROMPTED_SETTING, through
 * the context's load and save functions. It is written when the user declines on the first-run
 * path or when setup succeeds, so a failed setup is offered again at the next start.
 */
#include "outlook/ui/certificate_dialogs.h"

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <system_error>

#include "common/errors.h"
#include "common/json_file.h"
#include "ui/prompts.h"

namespace qv::outlook_ui {

namespace oc = outlook_certificate;

namespace {

const char* const CONSENT_TEXT =
    "Outlook needs a trusted local certificate to connect securely to Quorvane. Set it up now?";
const char* const CONSENT_DETAILS =
    "This trusts only the certificate created for this application on this Windows account. It is used only "
    "between Outlook and the desktop application on this computer and does not enable internet or cloud "
    "access. Windows will ask you to confirm this exact certificate next.";
const char* const FAILURE_TITLE = "Outlook Add-in Setup";
const char* const FAILURE_TEXT =
    "The Outlook add-in certificate could not be set up. Use Help > Repair Outlook Add-in and try again.";
const char* const READY_TITLE = "Outlook Add-in Ready";
const char* const READY_TEXT =
    "The Outlook add-in certificate was set up successfully. Close and reopen Outlook to finish.";

// The key defaults to false, so a settings file without it means the offer has not been answered
// yet.
bool prompted(const CertificateSetupContext& context) {
    const nlohmann::json settings = context.load_settings(context.settings_file);
    return json_file::bool_or(settings, PROMPTED_SETTING, false);
}

void record_prompted(const CertificateSetupContext& context) {
    nlohmann::json settings = context.load_settings(context.settings_file);
    // Content that is not an object is replaced by an empty object so the key can be set. Anything
    // else in such a file is dropped on save.
    if (!settings.is_object()) {
        settings = nlohmann::json::object();
    }
    settings[PROMPTED_SETTING] = true;
    context.save_settings(context.settings_file, settings);
}

// Steps 2 to 4 of the setup: certificate, trust, status and, with the listener up, both pages
// over verified HTTPS. False when the status does not confirm the trust or the pages.
bool trust_and_verify(const CertificateSetupContext& context) {
    const auto files = oc::ensure_valid_certificate(context.app_data_directory, context.services);
    oc::trust_certificate(files.certificate_path, context.services);
    // An empty callback counts as a stopped listener.
    const bool listener_running = context.https_listener_running && context.https_listener_running();
    const std::string manifest = context.manifest_version ? context.manifest_version() : "unknown";
    const auto status = oc::certificate_diagnostics(context.app_data_directory, listener_running, manifest,
                                                    context.services, context.endpoint);
    if (!status.certificate_trusted) {
        return false;
    }
    // With the listener stopped, the trust alone decides. With it running, both pages must answer.
    // For example, health reachable but task pane not gives false.
    return !listener_running || (status.health_reachable && status.taskpane_reachable);
}

}  // namespace

bool outlook_certificate_consent(ui::Prompts& prompts, QWidget* parent, const QString& title) {
    ui::MessageSpec box;
    box.icon = ui::MessageIcon::Information;
    box.title = title;
    box.text = QString::fromUtf8(CONSENT_TEXT);
    box.informative_text = QString::fromUtf8(CONSENT_DETAILS);
    // Index 0 is "Set Up", and Escape maps to index 1, so closing the box counts as declining.
    box.buttons = {QStringLiteral("Set Up"), QStringLiteral("Not Now")};
    box.default_button = 0;
    box.escape_button = 1;
    return prompts.message(parent, box) == 0;
}

bool setup_outlook_certificate(const CertificateSetupContext& context, bool first_run) {
    if (!outlook_certificate_consent(*context.prompts, context.parent)) {
        if (first_run) {
            record_prompted(context);
        }
        return false;
    }
    bool ready = false;
    try {
        // Only these three exception types are turned into a failure. Any other type propagates to
        // the caller.
        ready = trust_and_verify(context);
    } catch (const Error&) {
        ready = false;
    } catch (const std::system_error&) {
        ready = false;
    } catch (const std::invalid_argument&) {
        ready = false;
    }
    // The answer stays unrecorded here, so offer_outlook_certificate_setup asks again at the next
    // start.
    if (!ready) {
        context.prompts->warning(context.parent, QString::fromUtf8(FAILURE_TITLE),
                                 QString::fromUtf8(FAILURE_TEXT) + QStringLiteral("\n\nReference: ") +
                                     QString::fromUtf8(SETUP_REFERENCE));
        return false;
    }
    // Recording on success as well keeps the start-up offer from appearing again on a later start.
    record_prompted(context);
    context.prompts->information(context.parent, QString::fromUtf8(READY_TITLE),
                                 QString::fromUtf8(READY_TEXT));
    return true;
}

void offer_outlook_certificate_setup(const CertificateSetupContext& context) {
    // An empty callback means no tour window.
    if (context.guided_tour_visible && context.guided_tour_visible()) {
        return;
    }
    const bool already_prompted = prompted(context);
    bool trusted = false;
    // A certificate that cannot be created or checked counts as untrusted, so the offer still
    // appears.
    try {
        const auto files = oc::ensure_valid_certificate(context.app_data_directory, context.services);
        trusted = oc::certificate_is_trusted(files.certificate_path, context.services);
    } catch (const Error&) {
        trusted = false;
    } catch (const std::system_error&) {
        trusted = false;
    } catch (const std::invalid_argument&) {
        trusted = false;
    }
    if (!trusted && !already_prompted) {
        // first_run is true, so declining here records the answer.
        setup_outlook_certificate(context, true);
    }
}

}  // namespace qv::outlook_ui
