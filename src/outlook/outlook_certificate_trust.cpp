// Trusting the certificate in the current user's root store, removing that trust, and checking
// the HTTPS endpoint the way Outlook does, for the diagnostics.
#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <mutex>

#include "outlook/outlook_certificate.h"
#include "outlook/outlook_certificate_internal.h"

namespace qv::outlook_certificate {

namespace {

using namespace detail;

// Only plain relative paths; the check must never be pointed elsewhere through its argument.
bool is_plain_path(const std::string& path) {
    // Rejects empty, absolute and any "..". For example, "health" passes, while "/health",
    // "a/../b" and "a..b" fail. Characters such as '?', '%', ':' or '@' fail the character check,
    // so the path cannot add a query, port or host.
    if (path.empty() || path.front() == '/' || path.find("..") != std::string::npos) {
        return false;
    }
    return std::all_of(path.begin(), path.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_' || c == '/';
    });
}

// Returning the full size * count tells curl every byte was consumed. A smaller value would abort
// the transfer.
std::size_t discard_body(char*, std::size_t size, std::size_t count, void*) {
    return size * count;
}

}  // namespace

// Off Windows the answer is always false. load_certificate may throw, and certificate_diagnostics
// turns that into "not trusted".
bool certificate_is_trusted(const fs::path& certificate_path, const SystemServices& services) {
    if (services.system != HostSystem::Windows) {
        return false;
    }
    return store_contains(services, certificate_thumbprint(load_certificate(certificate_path)));
}

// The certificate is loaded first, so an unreadable file fails before the platform check. A clean
// certutil exit is not taken as proof: the SHA-256 must then be found in the store, or
// TRUST_NOT_VERIFIED is raised.
std::string trust_certificate(const fs::path& certificate_path, const SystemServices& services) {
    const std::string thumbprint = certificate_thumbprint(load_certificate(certificate_path));
    if (services.system != HostSystem::Windows) {
        fail(STORE_UNAVAILABLE);
    }
    const auto result = run_in_console(services, {"-user", "-addstore", "Root", to_utf8(certificate_path)});
    if (!result.started || result.timed_out || result.exit_code != 0) {
        fail(NOT_TRUSTED);
    }
    if (!store_contains(services, thumbprint)) {
        fail(TRUST_NOT_VERIFIED);
    }
    return thumbprint;
}

// Returns false when the file is missing or unreadable, the certificate is not owned, or the host
// is not Windows. certutil deletes by SHA-1 thumbprint, so only a certificate accepted by
// certificate_is_owned is removed.
bool remove_owned_trust_certificate(const fs::path& certificate_path, const SystemServices& services) {
    std::error_code ec;
    if (!fs::exists(certificate_path, ec)) {
        return false;
    }
    std::optional<Certificate> certificate;
    try {
        certificate = load_certificate(certificate_path);
    } catch (const OutlookCertificateError&) {
        return false;  // ownership cannot be established for an unreadable file
    }
    if (!certificate_is_owned(*certificate) || services.system != HostSystem::Windows) {
        return false;
    }
    const auto result =
        run_in_console(services, {"-user", "-delstore", "Root", certificate_sha1_thumbprint(*certificate)});
    return result.started && !result.timed_out && result.exit_code == 0;
}

bool verify_https_endpoint(const std::string& path, std::chrono::milliseconds timeout,
                           const EndpointOptions& endpoint) {
    // The port must lie in 1..65535 and the timeout must be positive. Anything else returns false
    // without any network activity.
    if (!is_plain_path(path) || endpoint.port <= 0 || endpoint.port > 65535 || timeout.count() <= 0) {
        return false;
    }
    static std::once_flag curl_ready;
    // std::call_once runs the global curl setup exactly once per process, even with concurrent
    // callers.
    std::call_once(curl_ready, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    std::unique_ptr<CURL, Deleter<curl_easy_cleanup>> curl(curl_easy_init());
    if (!curl) {
        return false;
    }
    const std::string url = "https://127.0.0.1:" + std::to_string(endpoint.port) + "/" + path;
    const std::string ca_file = to_utf8(endpoint.ca_file);
    const long timeout_ms = static_cast<long>(timeout.count());
    CURL* handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, timeout_ms);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, timeout_ms);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    // With redirects not followed, a redirect answers with its own status, which is not 200, so
    // the check fails.
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    // The listener is on this computer; a configured proxy must not stand in for it.
    curl_easy_setopt(handle, CURLOPT_PROXY, "");
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, discard_body);
    // An explicit CA file replaces the default trust source. This can be used to check the
    // certificate file itself.
    if (!ca_file.empty()) {
        curl_easy_setopt(handle, CURLOPT_CAINFO, ca_file.c_str());
    } else {
#ifdef _WIN32
        // The certificate is trusted in the Windows store, which OpenSSL does not read by itself.
        curl_easy_setopt(handle, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
#endif
    }
    if (curl_easy_perform(handle) != CURLE_OK) {
        return false;
    }
    // Only HTTP 200 counts as reachable. Any other status, or a transfer error, gives false.
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    return status == 200;
}

CertificateDiagnostics certificate_diagnostics(const fs::path& app_data_directory, bool listener_running,
                                               const std::string& manifest_version,
                                               const SystemServices& services,
                                               const EndpointOptions& endpoint) {
    CertificateDiagnostics diagnostics;
    const auto [certificate_path, key_path] = certificate_paths(app_data_directory);
    diagnostics.health = validate_certificate_files(certificate_path, key_path);
    // Trust is looked up only for a valid pair, and a load error during the lookup becomes false.
    // Both endpoints are probed only when the listener is reported running.
    if (diagnostics.health.valid) {
        try {
            diagnostics.certificate_trusted = certificate_is_trusted(certificate_path, services);
        } catch (const OutlookCertificateError&) {
            diagnostics.certificate_trusted = false;
        }
    }
    diagnostics.listener_running = listener_running;
    if (listener_running) {
        diagnostics.health_reachable = verify_https_endpoint("health", ENDPOINT_TIMEOUT, endpoint);
        diagnostics.taskpane_reachable = verify_https_endpoint("taskpane.html", ENDPOINT_TIMEOUT, endpoint);
    }
    diagnostics.manifest_version = manifest_version;
    return diagnostics;
}

}  // namespace qv::outlook_certificate
