#include "bridge/rate_limiter.h"

#include <algorithm>
#include <chrono>

namespace qv::bridge {

bool rate_limited(RateBucket& bucket, std::string_view key, std::size_t limit, std::optional<double> now) {
    const double current =
        now ? *now : std::chrono::duration<double>(bucket.clock_.now().time_since_epoch()).count();

    std::lock_guard lock(bucket.mutex_);
    auto& events = bucket.events_[std::string(key)];
    std::erase_if(events, [current](double t) { return !(current - t < RATE_WINDOW_SECONDS); });
    if (events.size() >= limit) {
        return true;
    }
    events.push_back(current);
    return false;
}

}  // namespace qv::bridge
