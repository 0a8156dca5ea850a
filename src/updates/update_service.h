#pragma once
// The update service: a small HTTPS JSON client bound to the API root, the update check that
// answers with the release catalog, and the plain manifest fetch of builds that use a fixed
// manifest URL instead of the catalog.
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/iso8601.h"
#include "updates/update_config.h"

namespace qv::updates {

// Largest body the service may answer with.
inline constexpr std::size_t MAX_SERVICE_RESPONSE_BYTES = 262144;
inline constexpr std::string_view SERVICE_USER_AGENT = "Quorvane/5.0";

enum class ServiceFailure { InvalidArgument, Network, Tls, Protocol, Api };

// A failed service request. Not an UpdateError: the callers decide what it becomes.
class ServiceClientError : public std::runtime_error {
public:
    ServiceClientError(ServiceFailure kind, const std::string& message, long status = 0,
                       std::string code = {}, std::string request_id = {});
    ServiceFailure kind() const noexcept { return kind_; }
    long status() const noexcept { return status_; }
    const std::string& code() const noexcept { return code_; }  // API failures: the service's error code
    const std::string& request_id() const noexcept { return request_id_; }

private:
    ServiceFailure kind_;
    long status_;
    std::string code_;
    std::string request_id_;
};

struct ServiceResponse {
    nlohmann::json body;                          // always an object
    std::optional<iso8601::UtcTime> server_time;  // the Date header, when readable
};

class UpdateServiceClient {
public:
    // `api_root` must begin with "https://" and must not end with "/"; otherwise every request
    // fails as an invalid argument.
    explicit UpdateServiceClient(std::string api_root, HttpsOptions https = {});

    // `path` begins with "/" and holds neither "?" nor "#". Only the expected statuses succeed.
    ServiceResponse request(std::string_view method, std::string_view path,
                            const std::optional<nlohmann::json>& body = std::nullopt,
                            const std::vector<long>& expected_status = {200}) const;

    // POST /updates/check; the answer must have exactly the seven catalog keys.
    ServiceResponse check_updates(std::string_view desktop_version,
                                  const std::optional<std::string>& android_version,
                                  std::string_view channel) const;

private:
    std::string api_root_;
    HttpsOptions https_;
};

// The update check followed by catalog validation. Client failures and broken rules become
// UpdateError; an UpdateError raised by the validation passes through unchanged.
nlohmann::json fetch_update_catalog(const UpdateServiceClient& client, std::string_view desktop_version,
                                    const std::optional<std::string>& android_version,
                                    std::string_view environment, std::string_view channel,
                                    const std::vector<std::string>& approved_hosts, iso8601::UtcTime now);

// GET of a plain update manifest with "current_version" appended to its query; the validated
// manifest, or UpdateError.
nlohmann::json fetch_update_manifest(std::string_view manifest_url, std::string_view current_version,
                                     std::chrono::seconds timeout = std::chrono::seconds(8),
                                     const HttpsOptions& https = {});

}  // namespace qv::updates
