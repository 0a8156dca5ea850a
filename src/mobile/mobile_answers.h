#pragma once
// How failed phone requests are answered: authentication failures (401 with a category, or 429
// once one address has failed too often) and the other categorised failures.
#include <string_view>

#include "bridge/bridge_reply.h"

namespace qv::bridge {
class RateBucket;
}

namespace qv::mobile_receiver {

class ReceiverDiagnostics;

inline constexpr std::string_view AUTHENTICATION_FAILED_MESSAGE = "Authentication failed.";

// Records `category` as the last failed stage with "Rejected", then consults the
// failed-authentication bucket under the client address ("unknown" when there is none): with 10
// failures in the last 60 s, 429 without a category (not recorded); otherwise the failure is
// recorded and answered 401 {"error": "Authentication failed.", "category": category}.
// `answered_category`, when given, is what the phone is told instead of `category`; the
// diagnostics keep the real one.
bridge::Reply authentication_failure(ReceiverDiagnostics& diagnostics, bridge::RateBucket& failed_auth_events,
                                     std::string_view client_address, std::string_view category,
                                     std::string_view answered_category = {});

// Records `category` as the last failed stage, result and current stage, and answers `status`
// {"error": message, "category": category}.
bridge::Reply mobile_sync_failure(ReceiverDiagnostics& diagnostics, std::string_view category,
                                  std::string_view message, int status_code);

}  // namespace qv::mobile_receiver
