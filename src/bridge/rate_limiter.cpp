/*
 * Implements the sliding-window check and the key count; each call holds the bucket's mutex for
 * all its reads and writes, prunes expired times, then refuses or records the event.
 */
#include "bridge/rate_limiter.h"

#include <algorithm>
#include <chrono>
#include <iterator>

namespace qv::bridge {

bool rate_limited(RateBucket& bucket, std::string_view key, std::size_t limit, std::optional<double> now) {
    const double current =
        now ? *now : std::chrono::duration<double>(bucket.clock_.now().time_since_epoch()).count();

    std::lock_guard lock(bucket.mutex_);
    // A time is expired once a full window has passed: at current 100, a time of 40 gives 60, not
    // below 60, so it goes; 41 stays.
    const auto expired = [current](double t) { return !(current - t < RATE_WINDOW_SECONDS); };
    if (!(current - bucket.last_sweep_ < RATE_WINDOW_SECONDS)) {
        for (auto entry = bucket.events_.begin(); entry != bucket.events_.end();) {
            std::erase_if(entry->second, expired);
            entry = entry->second.empty() ? bucket.events_.erase(entry) : std::next(entry);
        }
        bucket.last_sweep_ = current;
    }
    // A new key gets an empty list here, and it stays even when refused until a later sweep
    // removes it.
    auto& events = bucket.events_[std::string(key)];
    std::erase_if(events, expired);
    if (events.size() >= limit) {
        return true;
    }
    events.push_back(current);
    return false;
}

std::size_t tracked_keys(RateBucket& bucket) {
    std::lock_guard lock(bucket.mutex_);
    return bucket.events_.size();
}

}  // namespace qv::bridge
