#include "outlook/ui/addin_repair.h"

#include <QCursor>
#include <QGuiApplication>
#include <stdexcept>
#include <system_error>

#include <nlohmann/json.hpp>

#include "common/errors.h"
#include "outlook/ui/certificate_dialogs.h"
#include "ui/prompts.h"

namespace qv::outlook_ui {

namespace fs = std::filesystem;
namespace oc = outlook_certificate;
namespace diag = outlook_addin_diagnostics;

namespace {

const char* const REPAIR_FAILED_TITLE = "Outlook Add-in Repair";
const char* const REPAIR_FAILED_TEXT =
    "The Outlook add-in could not be repaired. No certificate validation was bypassed.";
const char* const REPAIRED_TITLE = "Outlook Add-in Repaired";
const char* const REPAIRED_TEXT =
    "The Outlook add-in certificate was repaired successfully. Close and reopen Outlook to finish.";

// A busy cursor while the facts are gathered (the endpoint checks and tasklist can take
// seconds), gone before any box is shown.
class BusyCursor {
public:
    BusyCursor() { QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
    ~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

void stop_listener(const AddinRepairContext& context) {
    if (context.stop_https_listener) {
        context.stop_https_listener();
    }
}

// Steps 2 to 6: listener off, the old trust entry gone (when it is ours), a new pair, trusted,
// the listener back on and both pages verified over HTTPS. Throws on failures; false when the
// new pair or the pages do not check out.
bool replace_and_verify(const AddinRepairContext& context) {
    BusyCursor busy;
    const auto& services = context.sources.certificate_services;
    stop_listener(context);
    const auto [certificate, key] = oc::certificate_paths(context.sources.app_data_directory);
    if (fs::exists(certificate)) {
        // Best effort: a certificate that is not ours, or a removal Windows refuses, stays.
        try {
            oc::remove_owned_trust_certificate(certificate, services);
        } catch (const Error&) {
        }
    }
    fs::remove(certificate);
    fs::remove(key);
    oc::generate_certificate_files(certificate, key, std::nullopt, services);
    if (!oc::validate_certificate_files(certificate, key).valid) {
        return false;
    }
    oc::trust_certificate(certificate, services);
    if (!context.start_https_listener) {
        return false;
    }
    context.start_https_listener();
    const auto endpoint = context.sources.endpoint_options();
    return oc::verify_https_endpoint("health", oc::ENDPOINT_TIMEOUT, endpoint) &&
           oc::verify_https_endpoint("taskpane.html", oc::ENDPOINT_TIMEOUT, endpoint);
}

}  // namespace

void show_outlook_addin_diagnostics(const AddinRepairContext& context) {
    std::string text;
    {
        BusyCursor busy;
        text = diag::diagnostics_text(diag::get_outlook_addin_diagnostics(context.sources));
    }
    context.prompts->information(context.parent, QString::fromUtf8(DIAGNOSTICS_TITLE),
                                 QString::fromStdString(text));
}

bool repair_outlook_addin(const AddinRepairContext& context) {
    if (!outlook_certificate_consent(*context.prompts, context.parent, QString::fromUtf8(REPAIR_TITLE))) {
        return false;
    }
    bool repaired = false;
    try {
        repaired = replace_and_verify(context);
    } catch (const Error&) {
        repaired = false;
    } catch (const std::system_error&) {
        repaired = false;
    } catch (const std::invalid_argument&) {
        repaired = false;
    } catch (...) {
        // Whatever else went wrong, the listener does not keep serving a half-replaced pair.
        stop_listener(context);
        throw;
    }
    if (!repaired) {
        stop_listener(context);
        context.prompts->warning(context.parent, QString::fromUtf8(REPAIR_FAILED_TITLE),
                                 QString::fromUtf8(REPAIR_FAILED_TEXT) + QStringLiteral("\n\nReference: ") +
                                     QString::fromUtf8(REPAIR_REFERENCE));
        return false;
    }
    context.prompts->information(context.parent, QString::fromUtf8(REPAIRED_TITLE),
                                 QString::fromUtf8(REPAIRED_TEXT));
    return true;
}

InstallationRepair repair_outlook_addin_installation(const AddinRepairContext& context) {
    const auto& sources = context.sources;
    InstallationRepair result;
    result.manifest_path = diag::manifest_path(sources.addin_directory);
    std::string text;
    {
        BusyCursor busy;
        result.outlook_state =
            diag::outlook_process_state(diag::running_outlook_processes(*sources.environment.commands));
        // Only the trust is needed here: the page checks are skipped by reporting the listener off.
        const auto status =
            oc::certificate_diagnostics(sources.app_data_directory, false, "unknown",
                                        sources.certificate_services, sources.endpoint_options());
        text = diag::installation_guide_text(result.manifest_path, result.outlook_state,
                                             status.certificate_trusted, sources.listener_running());
    }
    context.prompts->information(context.parent, QString::fromUtf8(INSTALLATION_TITLE),
                                 QString::fromStdString(text));
    return result;
}

}  // namespace qv::outlook_ui
