#pragma once
// The combined Outlook add-in diagnostics: the shipped manifest, the local certificate and
// HTTPS listener, the Outlook environment and the last runtime report of the task pane, with
// the pinning classification and the next action, and the texts the Help menu shows for them.
// Reading them never fails; reading blocks for the certificate's endpoint checks and tasklist.
#include <filesystem>
#include <functional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "outlook/outlook_certificate.h"
#include "outlook/outlook_environment.h"
#include "outlook/outlook_manifest_inspection.h"

namespace qv::bridge {
class RuntimeReportStore;
}

namespace qv::outlook_addin_diagnostics {

inline constexpr const char* MANIFEST_FILENAME = "manifest.xml";
// Outlook's page for managing custom add-ins.
inline constexpr const char* CUSTOM_ADDINS_LINK = "https://aka.ms/olksideload";

// Where the diagnostics read from. The runtime store may be null (no report yet); the listener
// flag and endpoint functions may be empty (listener off; the standard port).
struct DiagnosticsSources {
    std::filesystem::path app_data_directory;
    std::filesystem::path addin_directory;  // "OutlookAddInStatic"
    const bridge::RuntimeReportStore* runtime_reports = nullptr;
    std::function<bool()> https_listener_running;
    std::function<outlook_certificate::EndpointOptions()> endpoint;
    outlook_certificate::SystemServices certificate_services;
    EnvironmentSources environment;

    bool listener_running() const { return https_listener_running && https_listener_running(); }
    outlook_certificate::EndpointOptions endpoint_options() const {
        return endpoint ? endpoint() : outlook_certificate::EndpointOptions{};
    }
};

std::filesystem::path manifest_path(const std::filesystem::path& addin_directory);

// "manifest_version" of the shipped manifest's report ("unknown" when it cannot be inspected).
std::string get_outlook_manifest_version(const std::filesystem::path& addin_directory);

// The certificate diagnostics record for the data folder, the listener's running flag and the
// shipped manifest version.
nlohmann::ordered_json get_outlook_certificate_status(const DiagnosticsSources& sources);

// The combined record from its parts, keys in reporting order. `runtime` is a copy of the
// runtime report store; values of the wrong type read as missing.
nlohmann::ordered_json addin_diagnostics_record(const ManifestReport& manifest,
                                                const nlohmann::ordered_json& certificate_status,
                                                const nlohmann::ordered_json& environment,
                                                const nlohmann::json& runtime);

// Inspects, reads and classifies everything now.
nlohmann::ordered_json get_outlook_addin_diagnostics(const DiagnosticsSources& sources);

// The text of the "Outlook Add-in Diagnostics" box for a combined record.
std::string diagnostics_text(const nlohmann::ordered_json& record);

// The Outlook processes as the reinstallation guide names them: "Classic Outlook, New Outlook",
// "No Outlook process detected" or "Outlook process state unavailable".
std::string outlook_process_state(const OutlookProcesses& processes);

// The text of the "Repair Outlook Add-in Installation" box.
std::string installation_guide_text(const std::filesystem::path& manifest, const std::string& outlook_state,
                                    bool certificate_trusted, bool listener_healthy);

}  // namespace qv::outlook_addin_diagnostics
