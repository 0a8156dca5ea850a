#pragma once
// One HTTPS exchange over libcurl as the update code needs it: certificate and host-name
// verification, HTTPS only (redirects included), connect and inactivity time-outs rather than
// a total that would cut a large download short, cancellation checked while waiting, and the
// response handed to a sink head first, then body block by block, so limits apply before
// anything is kept.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "updates/update_config.h"

namespace qv::updates {

// libcurl's process-wide set-up. Called on the user-interface thread before any worker starts;
// later calls do nothing.
void initialize_https();

struct ResponseHead {
    long status = 0;
    std::map<std::string, std::string> headers;  // lower-case names; repeated values joined by ", "

    std::optional<std::string> header(const std::string& lower_case_name) const;
};

struct TransferRequest {
    std::string method = "GET";  // "GET" or "POST"
    std::string url;
    std::vector<std::string> headers;  // "Name: value"
    std::optional<std::string> body;   // sent with POST
    std::chrono::seconds connect_timeout{15};
    // The transfer fails when less than min_bytes_per_second arrives on average over this long.
    std::chrono::seconds inactivity_timeout{15};
    std::size_t min_bytes_per_second = 1024;
    std::chrono::seconds total_timeout{0};  // 0: none
    bool follow_redirects = false;          // HTTPS targets only, at most five
    const std::atomic<bool>* cancel = nullptr;  // besides HttpsOptions::leaving
    std::size_t receive_buffer = 0;  // 0: libcurl's default
};

class TransferSink {
public:
    virtual ~TransferSink() = default;
    // The head of the response whose body follows (interim and followed redirect responses are
    // not reported). Returning false stops the transfer.
    virtual bool on_head(const ResponseHead& head) = 0;
    virtual bool on_body(const char* data, std::size_t size) = 0;
};

enum class TransferOutcome {
    Completed,
    Stopped,    // the sink refused the head or a block
    Cancelled,  // the cancel flag was seen
    TlsFailure,
    NetworkFailure,  // connection, time-out, socket or protocol error
};

struct TransferResult {
    TransferOutcome outcome = TransferOutcome::NetworkFailure;
    long status = 0;
    long redirects = 0;
    std::string effective_url;
};

TransferResult perform_transfer(const TransferRequest& request, const HttpsOptions& https,
                                TransferSink& sink);

// Whether a header value is a plain decimal number ("Content-Length"); its value when it is.
std::optional<unsigned long long> decimal_header(const std::string& value);

}  // namespace qv::updates
