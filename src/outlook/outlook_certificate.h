#pragma once
// The local HTTPS certificate of the Outlook add-in listener (127.0.0.1:5056): its two files in
// the data folder, its fixed profile, how the application recognises its own certificate, when
// the pair is regenerated, how the private key is locked down, how the certificate is trusted,
// verified and removed from the trust store, and the health and diagnostics records.
//
// Trusting, trust checks and the Windows key permissions exist only on Windows; elsewhere the
// functions give the answers documented on each. The Windows steps go through SystemServices,
// so tests can run them against recorded commands and a fake root store.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "common/constants.h"
#include "common/errors.h"
#include "outlook/outlook_certificate_system.h"

namespace qv::outlook_certificate {

namespace fs = std::filesystem;
using TimePoint = std::chrono::system_clock::time_point;

inline constexpr const char* CERTIFICATE_FILENAME = "localhost.crt";
inline constexpr const char* PRIVATE_KEY_FILENAME = "localhost.key";
inline constexpr const char* CERTIFICATE_ORGANIZATION = "Quorvane";
inline constexpr const char* CERTIFICATE_ORGANIZATIONAL_UNIT = "Local Outlook Service";
inline constexpr const char* CERTIFICATE_COMMON_NAME = "Pellamon Desk localhost";
inline constexpr int CERTIFICATE_KEY_BITS = 2048;
inline constexpr int CERTIFICATE_VALIDITY_DAYS = 1825;
inline constexpr std::chrono::minutes CERTIFICATE_BACKDATE{5};

// Waits for the hidden Windows commands (whoami, icacls) and for certutil, which waits on the
// user's answer to the Windows confirmation.
inline constexpr std::chrono::seconds COMMAND_TIMEOUT{20};
inline constexpr std::chrono::seconds TRUST_COMMAND_TIMEOUT{120};
inline constexpr std::chrono::milliseconds ENDPOINT_TIMEOUT{4000};

// The security identifier of the local system account, which keeps access to the key.
inline constexpr const char* LOCAL_SYSTEM_SID = "S-1-5-18";

class OutlookCertificateError : public CertificateError {
public:
    using CertificateError::CertificateError;
    const char* type_name() const noexcept override { return "OutlookCertificateError"; }
};

// A parsed X.509 certificate, kept as its DER encoding.
class Certificate {
public:
    // Throws OutlookCertificateError when `der` is not one DER-encoded certificate.
    static Certificate from_der(std::string der);
    const std::string& der() const { return der_; }

private:
    explicit Certificate(std::string der) : der_(std::move(der)) {}
    std::string der_;
};

// The health record; to_json() gives the keys in the reporting order.
struct CertificateHealth {
    bool certificate_generated = false;     // the certificate file exists
    bool private_key_present = false;       // the key file exists
    bool certificate_owned = false;         // the ownership markers hold
    bool certificate_expired = false;       // the check lies outside not-before..not-after
    bool certificate_key_match = false;     // same SubjectPublicKeyInfo in both files
    bool certificate_usage_valid = false;   // SAN localhost + 127.0.0.1, EKU server authentication
    std::optional<std::string> thumbprint;  // SHA-256; empty when a file is missing or unreadable
    bool valid = false;

    nlohmann::ordered_json to_json() const;
};

// What the add-in diagnostics and the diagnostic report show about the certificate.
struct CertificateDiagnostics {
    CertificateHealth health;
    bool certificate_trusted = false;
    bool listener_running = false;
    bool health_reachable = false;
    bool taskpane_reachable = false;
    std::string manifest_version = "unknown";

    // The health record without "private_key_present", then the five fields above.
    nlohmann::ordered_json to_json() const;
};

// Where the HTTPS endpoint check connects and what it trusts.
struct EndpointOptions {
    int port = OUTLOOK_ADDIN_PORT;
    // Empty: the system's trusted roots. Otherwise the only trusted certificates (tests).
    fs::path ca_file;
};

struct CertificateFiles {
    fs::path certificate_path;
    fs::path key_path;
    CertificateHealth health;
};

// (data folder / "localhost.crt", data folder / "localhost.key").
std::pair<fs::path, fs::path> certificate_paths(const fs::path& app_data_directory);

// Reads a PEM certificate. Throws OutlookCertificateError when it cannot be read or parsed.
Certificate load_certificate(const fs::path& path);

// SHA-256 of the DER encoding, 64 upper-case hexadecimal characters.
std::string certificate_thumbprint(const Certificate& certificate);
// SHA-1 of the DER encoding, 40 upper-case hexadecimal characters (names it to certutil).
std::string certificate_sha1_thumbprint(const Certificate& certificate);

// First CN of the subject is CERTIFICATE_COMMON_NAME, first O is CERTIFICATE_ORGANIZATION, and
// the subject equals the issuer.
bool certificate_is_owned(const Certificate& certificate);

// Never throws; `now` defaults to the current time.
CertificateHealth validate_certificate_files(const fs::path& certificate_path, const fs::path& key_path,
                                             std::optional<TimePoint> now = std::nullopt);

// Writes a new key and certificate (through ".crt.tmp" / ".key.tmp" files that never outlive
// the call) and returns the new SHA-256 thumbprint. Throws OutlookCertificateError.
std::string generate_certificate_files(const fs::path& certificate_path, const fs::path& key_path,
                                       std::optional<TimePoint> now = std::nullopt,
                                       const SystemServices& services = {});

// Leaves the key readable only by the current user (and, on Windows, the local system
// account). Throws OutlookCertificateError.
void restrict_private_key_acl(const fs::path& key_path, const SystemServices& services = {});

// Validates the pair in the data folder and regenerates it when it is not valid. Throws
// OutlookCertificateError when no valid pair can be made.
CertificateFiles ensure_valid_certificate(const fs::path& app_data_directory,
                                          const SystemServices& services = {});

// Whether the certificate is in the trusted root store; always false off Windows. Throws
// OutlookCertificateError when the certificate file cannot be read.
bool certificate_is_trusted(const fs::path& certificate_path, const SystemServices& services = {});

// Adds the certificate to the current user's root store (Windows asks the user to confirm) and
// returns its SHA-256 thumbprint. Throws OutlookCertificateError, off Windows always.
std::string trust_certificate(const fs::path& certificate_path, const SystemServices& services = {});

// Removes the certificate from the current user's root store when it is the application's own.
// False when the file is missing, the certificate is not owned, off Windows, or certutil fails.
bool remove_owned_trust_certificate(const fs::path& certificate_path, const SystemServices& services = {});

// GET https://127.0.0.1:<port>/<path> with full certificate and host-name verification; true
// only for status 200.
bool verify_https_endpoint(const std::string& path = "health",
                           std::chrono::milliseconds timeout = ENDPOINT_TIMEOUT,
                           const EndpointOptions& endpoint = {});

// Validation, trust (only for a valid pair) and reachability (only while the listener runs).
CertificateDiagnostics certificate_diagnostics(const fs::path& app_data_directory,
                                               bool listener_running = false,
                                               const std::string& manifest_version = "unknown",
                                               const SystemServices& services = {},
                                               const EndpointOptions& endpoint = {});

}  // namespace qv::outlook_certificate
