#pragma once
// Sliding-window rate limiting for the bridge: a bucket maps a text key ("ip:<address>",
// "device:<id>", a bare address) to the times of the events still inside the window. Buckets
// are owned by the application context and shared by every request thread.
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/clock.h"

namespace qv::bridge {

inline constexpr double RATE_WINDOW_SECONDS = 60.0;
inline constexpr std::size_t MAX_REQUESTS_PER_WINDOW = 30;
inline constexpr std::size_t MAX_FAILED_AUTH_PER_WINDOW = 10;

// One bucket of event times (wall-clock seconds) per key, under one mutex. A key's list is
// pruned when the key is used again, and once per window every key is pruned and keys left
// without events are removed, so keys that are never used again (random device ids, say) do
// not accumulate.
class RateBucket {
public:
    // `clock` must outlive the bucket; it gives "now" when the caller passes none.
    explicit RateBucket(const Clock& clock) : clock_(clock) {}
    RateBucket(const RateBucket&) = delete;
    RateBucket& operator=(const RateBucket&) = delete;

private:
    friend bool rate_limited(RateBucket& bucket, std::string_view key, std::size_t limit,
                             std::optional<double> now);
    friend std::size_t tracked_keys(RateBucket& bucket);

    const Clock& clock_;
    std::mutex mutex_;
    std::unordered_map<std::string, std::vector<double>> events_;
    double last_sweep_ = 0.0;
};

// Number of keys holding events (for tests of the sweep).
std::size_t tracked_keys(RateBucket& bucket);

// True when the caller must refuse: `limit` events of `key` already lie within the window
// ending at `now` (default: the bucket clock's wall-clock time in seconds). A refused event is
// not recorded; an accepted one is. Read, prune, decide and store happen under the bucket's
// mutex, so concurrent callers never exceed the limit together.
bool rate_limited(RateBucket& bucket, std::string_view key, std::size_t limit,
                  std::optional<double> now = std::nullopt);

// The two process-wide buckets: requests per address or device, and failed authentications
// per address.
struct RateBuckets {
    explicit RateBuckets(const Clock& clock) : rate_events(clock), failed_auth_events(clock) {}
    RateBucket rate_events;
    RateBucket failed_auth_events;
};

}  // namespace qv::bridge
