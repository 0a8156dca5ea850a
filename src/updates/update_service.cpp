/*
 * Talks HTTPS to the update service. request builds a JSON call with fixed headers and time-outs,
 * runs it through perform_transfer into a size-limited LimitedBody, and maps transport, HTTP error
 * and body-shape failures to ServiceClientError kinds. check_updates posts the version query and
 * requires the catalog's exact keys. fetch_update_catalog then validates that catalog and folds
 * every failure into UpdateError. fetch_update_manifest is a separate path for a plain manifest
 * URL: it follows redirects, checks the final URL and validates the manifest.
 */
#include "updates/update_service.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <set>

#include "common/errors.h"
#include "updates/https_transfer.h"
#include "updates/update_catalog.h"
#include "updates/update_text.h"
#include "updates/update_url.h"

namespace qv::updates {

namespace {

using nlohmann::json;

// Limits both the connection and any gap without data.
constexpr std::chrono::seconds SERVICE_TIMEOUT{15};
// The service's answers are small; a server trickling bytes to stay under the inactivity
// time-out is cut off here.
constexpr std::chrono::seconds SERVICE_TOTAL_TIMEOUT{60};

// Collects a body of at most MAX_SERVICE_RESPONSE_BYTES; stops at a bad or too large length.
class LimitedBody final : public TransferSink {
public:
    // Records why the sink stopped early, so callers can tell a bad or oversized length from other
    // endings.
    enum class Problem { None, MalformedLength, TooLarge };

    // A missing Content-Length is allowed; then only the running check in on_body bounds the body.
    bool on_head(const ResponseHead& head) override {
        head_ = head;
        if (auto length = head.header("content-length")) {
            const auto value = decimal_header(*length);
            if (!value) {
                problem_ = Problem::MalformedLength;
                return false;
            }
            if (*value > MAX_SERVICE_RESPONSE_BYTES) {
                problem_ = Problem::TooLarge;
                return false;
            }
        }
        return true;
    }

    bool on_body(const char* data, std::size_t size) override {
        // The sum is checked before appending, so the stored body never passes the limit even when
        // the declared length was absent or untrue.
        if (body_.size() + size > MAX_SERVICE_RESPONSE_BYTES) {
            problem_ = Problem::TooLarge;
            return false;
        }
        body_.append(data, size);
        return true;
    }

    const ResponseHead& head() const { return head_; }
    const std::string& body() const { return body_; }
    Problem problem() const { return problem_; }

private:
    ResponseHead head_;
    std::string body_;
    Problem problem_ = Problem::None;
};

// The body as a JSON object, when it is one.
std::optional<json> object_body(const LimitedBody& sink) {
    // A body cut off by the sink is never parsed, even when its first part would be valid JSON.
    if (sink.problem() != LimitedBody::Problem::None) {
        return std::nullopt;
    }
    auto parsed = update_text::parse_bounded_json(sink.body());
    if (!parsed || !parsed->is_object()) {
        return std::nullopt;
    }
    return parsed;
}

std::optional<iso8601::UtcTime> server_time(const ResponseHead& head) {
    const auto date = head.header("date");
    if (!date) {
        return std::nullopt;
    }
    // libcurl's date reader takes RFC 5322 dates; one without a zone is read as UTC.
    const time_t seconds = curl_getdate(date->c_str(), nullptr);
    // curl_getdate returns -1 for a date it cannot read.
    if (seconds == -1) {
        return std::nullopt;
    }
    // curl_getdate returns seconds since the Unix epoch, which fit the UTC time point directly.
    return iso8601::UtcTime(std::chrono::seconds(seconds));
}

[[noreturn]] void fail_transport(const TransferResult& result) {
    // Only a TLS failure is reported separately; every other transport outcome counts as a network
    // failure.
    if (result.outcome == TransferOutcome::TlsFailure) {
        throw ServiceClientError(ServiceFailure::Tls,
                                 "The update service's certificate could not be verified.");
    }
    throw ServiceClientError(ServiceFailure::Network, "The update service could not be reached.");
}

}  // namespace

ServiceClientError::ServiceClientError(ServiceFailure kind, const std::string& message, long status,
                                       std::string code, std::string request_id)
    : std::runtime_error(message),
      kind_(kind),
      status_(status),
      code_(std::move(code)),
      request_id_(std::move(request_id)) {}

UpdateServiceClient::UpdateServiceClient(std::string api_root, HttpsOptions https)
    : api_root_(std::move(api_root)), https_(std::move(https)) {}

ServiceResponse UpdateServiceClient::request(std::string_view method, std::string_view path,
                                             const std::optional<json>& body,
                                             const std::vector<long>& expected_status) const {
    if (!api_root_.starts_with("https://") || api_root_.ends_with("/")) {
        throw ServiceClientError(ServiceFailure::InvalidArgument, "The update service root is invalid.");
    }
    // The path may not carry a query or fragment, so the URL is only root plus path.
    if (!path.starts_with("/") || path.find_first_of("?#") != std::string_view::npos) {
        throw ServiceClientError(ServiceFailure::InvalidArgument, "The update service path is invalid.");
    }
    if (method != "GET" && method != "POST") {
        throw ServiceClientError(ServiceFailure::InvalidArgument, "The update service method is invalid.");
    }
    TransferRequest request;
    request.method = std::string(method);
    request.url = api_root_ + std::string(path);
    request.headers = {"Accept: application/json", "User-Agent: " + std::string(SERVICE_USER_AGENT)};
    if (body) {
        request.headers.emplace_back("Content-Type: application/json");
        try {
            // nlohmann's dump throws on a string that is not valid UTF-8, and that is reported as
            // an invalid argument.
            request.body = body->dump();
        } catch (const json::exception&) {
            throw ServiceClientError(ServiceFailure::InvalidArgument,
                                     "The update request is not valid JSON.");
        }
    }
    request.connect_timeout = SERVICE_TIMEOUT;
    request.inactivity_timeout = SERVICE_TIMEOUT;
    request.total_timeout = SERVICE_TOTAL_TIMEOUT;

    LimitedBody sink;
    const TransferResult result = perform_transfer(request, https_, sink);
    // A transfer ended as Stopped is handled like a finished one; if the sink recorded a problem,
    // object_body gives nothing and the status rules below choose the error.
    if (result.outcome != TransferOutcome::Completed && result.outcome != TransferOutcome::Stopped) {
        fail_transport(result);
    }
    const long status = sink.head().status;
    const std::optional<json> answer = object_body(sink);
    // For 4xx and 5xx: no usable body gives an Api error with "REQUEST_FAILED", an error body of
    // known keys with "ok" false gives an Api error with the server's code, and anything else
    // gives a Protocol error.
    if (status >= 400 && status <= 599) {
        if (!answer) {
            throw ServiceClientError(ServiceFailure::Api, "The update service refused the request.", status,
                                     "REQUEST_FAILED");
        }
        static const std::set<std::string> error_keys = {"ok", "error", "message", "request_id"};
        bool known_keys = true;
        for (const auto& item : answer->items()) {
            // One unknown key makes the whole answer unknown; {"ok":false,"error":"X","debug":1}
            // ends as a Protocol error.
            known_keys = known_keys && error_keys.contains(item.key());
        }
        const auto ok = answer->find("ok");
        // "ok" must be the boolean false; a missing "ok" also leads to Protocol.
        if (known_keys && ok != answer->end() && *ok == false) {
            const auto error = answer->find("error");
            const auto request_id = answer->find("request_id");
            throw ServiceClientError(
                ServiceFailure::Api, "The update service refused the request.", status,
                error != answer->end() && error->is_string() ? error->get<std::string>() : "REQUEST_FAILED",
                request_id != answer->end() && request_id->is_string() ? request_id->get<std::string>() : "");
        }
        throw ServiceClientError(ServiceFailure::Protocol, "The update service answered in an unknown form.",
                                 status);
    }
    if (!answer) {
        throw ServiceClientError(ServiceFailure::Protocol, "The update service answered in an unknown form.",
                                 status);
    }
    // Any status outside 4xx and 5xx, including other 2xx codes, must appear in expected_status.
    if (std::find(expected_status.begin(), expected_status.end(), status) == expected_status.end()) {
        throw ServiceClientError(ServiceFailure::Protocol,
                                 "The update service answered with an unexpected status.", status);
    }
    // The server time is left empty when the Date header is missing or unreadable.
    return ServiceResponse{*answer, server_time(sink.head())};
}

ServiceResponse UpdateServiceClient::check_updates(std::string_view desktop_version,
                                                   const std::optional<std::string>& android_version,
                                                   std::string_view channel) const {
    json body = json::object();
    body["desktop_version"] = std::string(desktop_version);
    body["android_version"] = android_version ? json(*android_version) : json(nullptr);
    body["channel"] = std::string(channel);
    ServiceResponse response = request("POST", "/updates/check", body);
    // The same exact-key rule as has_exactly, applied here so that a differently shaped answer
    // fails as a Protocol error before any validation.
    const bool exact = response.body.size() == CATALOG_KEYS.size() &&
                       std::all_of(CATALOG_KEYS.begin(), CATALOG_KEYS.end(),
                                   [&](const std::string& key) { return response.body.contains(key); });
    if (!exact) {
        throw ServiceClientError(ServiceFailure::Protocol, "The update catalog has unexpected fields.", 200);
    }
    return response;
}

json fetch_update_catalog(const UpdateServiceClient& client, std::string_view desktop_version,
                          const std::optional<std::string>& android_version, std::string_view environment,
                          std::string_view channel, const std::vector<std::string>& approved_hosts,
                          iso8601::UtcTime now) {
    ServiceResponse response;
    try {
        response = client.check_updates(desktop_version, android_version, channel);
    } catch (const ServiceClientError&) {
        // Kind, status, code and request id are dropped; every client failure becomes this one
        // sentence.
        throw UpdateError("The update service is unavailable or refused access.");
    }
    try {
        return validate_update_catalog(response.body, environment, channel, approved_hosts, now);
    } catch (const UpdateError&) {
        throw;
    } catch (const ValidationError&) {
        throw UpdateError("The update catalog is malformed.");
    }
}

namespace {

struct UrlHandleDeleter {
    // Lets unique_ptr release the libcurl URL handle on every path, including the throwing ones.
    void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};

// The manifest URL with "current_version" appended to its query, the earlier parameters kept.
std::string with_current_version(std::string_view manifest_url, std::string_view current_version) {
    std::unique_ptr<CURLU, UrlHandleDeleter> handle(curl_url());
    const std::string text(manifest_url);
    const std::string parameter = "current_version=" + std::string(current_version);
    char* joined = nullptr;
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), CURLU_PATH_AS_IS) != CURLUE_OK ||
        curl_url_set(handle.get(), CURLUPART_QUERY, parameter.c_str(), CURLU_APPENDQUERY | CURLU_URLENCODE) !=
            CURLUE_OK ||
        curl_url_get(handle.get(), CURLUPART_URL, &joined, 0) != CURLUE_OK) {
        // Any libcurl failure here, including an unparsable URL, is reported with this sentence.
        throw UpdateError("Update manifest URL must use HTTPS.");
    }
    // The text from curl_url_get must be released with curl_free, so it is copied first.
    std::string out(joined);
    curl_free(joined);
    return out;
}

}  // namespace

json fetch_update_manifest(std::string_view manifest_url, std::string_view current_version,
                           std::chrono::seconds timeout, const HttpsOptions& https) {
    if (!passes_https_rule(split_url(manifest_url))) {
        throw UpdateError("Update manifest URL must use HTTPS.");
    }
    TransferRequest request;
    request.url = with_current_version(manifest_url, current_version);
    request.headers = {"User-Agent: Quorvane/" + std::string(current_version)};
    request.connect_timeout = timeout;
    request.inactivity_timeout = timeout;
    request.total_timeout = SERVICE_TOTAL_TIMEOUT;
    // Redirects are followed, so the final URL is checked for HTTPS again after the transfer.
    request.follow_redirects = true;

    LimitedBody sink;
    const TransferResult result = perform_transfer(request, https, sink);
    if (result.outcome != TransferOutcome::Completed && result.outcome != TransferOutcome::Stopped) {
        throw UpdateError("The update service is unavailable.");
    }
    if (!passes_https_rule(split_url(result.effective_url))) {
        throw UpdateError("Final manifest URL must use HTTPS.");
    }
    // Length problems are reported before the status, so an oversized error page reads as "too
    // large".
    switch (sink.problem()) {
        case LimitedBody::Problem::MalformedLength:
            throw UpdateError("Update manifest response is malformed.");
        case LimitedBody::Problem::TooLarge:
            throw UpdateError("Update manifest is too large.");
        case LimitedBody::Problem::None:
            break;
    }
    // Only 200 is accepted; every other status reads as "unavailable".
    if (sink.head().status != 200) {
        throw UpdateError("The update service is unavailable.");
    }
    try {
        const auto parsed = update_text::parse_bounded_json(sink.body());
        if (!parsed) {
            throw ValidationError("The update manifest is not JSON.");
        }
        return validate_update_manifest(*parsed);
    } catch (const Error&) {
        throw UpdateError("The update manifest is malformed.");
    }
}

}  // namespace qv::updates
