/*
 * Builds the replies for rejected phone requests, recording each rejection in the shared
 * diagnostics before answering.
 */
#include "mobile/mobile_answers.h"

#include <nlohmann/json.hpp>
#include <string>

#include "bridge/rate_limiter.h"
#include "mobile/mobile_diagnostics.h"

namespace qv::mobile_receiver {

bridge::Reply authentication_failure(ReceiverDiagnostics& diagnostics, bridge::RateBucket& failed_auth_events,
                                     std::string_view client_address, std::string_view category,
                                     std::string_view answered_category) {
    // The diagnostics are updated even when the answer becomes 429, so they keep the real
    // category.
    diagnostics.update_mobile_receiver_diagnostics(category, "", "Rejected", "");
    // Requests without an address all share one bucket under "unknown".
    const std::string key = client_address.empty() ? std::string("unknown") : std::string(client_address);
    if (bridge::rate_limited(failed_auth_events, key, bridge::MAX_FAILED_AUTH_PER_WINDOW)) {
        return bridge::Reply::failure(429, bridge::TOO_MANY_REQUESTS_MESSAGE);
    }
    const std::string_view answered = answered_category.empty() ? category : answered_category;
    return bridge::Reply::failure(401, AUTHENTICATION_FAILED_MESSAGE, {{"category", std::string(answered)}});
}

bridge::Reply mobile_sync_failure(ReceiverDiagnostics& diagnostics, std::string_view category,
                                  std::string_view message, int status_code) {
    // The category fills the failed stage, the result and the current stage; the authentication
    // result is left as it was.
    diagnostics.update_mobile_receiver_diagnostics(category, category, "", category);
    return bridge::Reply::failure(status_code, message, {{"category", std::string(category)}});
}

}  // namespace qv::mobile_receiver
