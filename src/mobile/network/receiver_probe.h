#pragma once
// The desktop's own test of the running phone receiver: can a TCP connection be made to the
// receiver's address, and does "/health" answer 200? Never fails; every problem is a category.
#include <chrono>
#include <string>
#include <string_view>

#include "common/constants.h"

namespace qv::mobile_network {

inline constexpr std::string_view LOCAL_TEST_READY = "READY";
inline constexpr std::string_view LOCAL_TEST_TCP_TIMEOUT = "TCP_TIMEOUT";
inline constexpr std::string_view LOCAL_TEST_CONNECTION_REFUSED = "CONNECTION_REFUSED";
inline constexpr std::string_view LOCAL_TEST_RESPONSE_INVALID = "RESPONSE_INVALID";

struct LocalTestResult {
    bool tcp = false;
    bool health = false;
    std::string category = std::string(LOCAL_TEST_CONNECTION_REFUSED);
    bool operator==(const LocalTestResult&) const = default;
};

// `ip` must be a private LAN address other than loopback and `port` 1-65535; otherwise the result
// is "RESPONSE_INVALID" without any traffic. Each of the two steps (connect, then GET "/health")
// has `timeout`. Proxies are never used.
LocalTestResult test_receiver_locally(const std::string& ip, int port = MOBILE_SYNC_PORT,
                                      std::chrono::milliseconds timeout = std::chrono::seconds(3));

}  // namespace qv::mobile_network
