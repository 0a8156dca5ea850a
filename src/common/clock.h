#pragma once
// Injectable time source: behaviour that depends on time takes a Clock, so tests set the time.
#include <chrono>
#include <mutex>

namespace qv {

class Clock {
public:
    virtual ~Clock() = default;
    virtual std::chrono::system_clock::time_point now() const = 0;
    // Monotonic seconds for windows and time-outs.
    virtual double monotonic_seconds() const = 0;
};

class SystemClock final : public Clock {
public:
    std::chrono::system_clock::time_point now() const override { return std::chrono::system_clock::now(); }
    double monotonic_seconds() const override {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
};

// A clock that stands still until moved; for tests.
class ManualClock final : public Clock {
public:
    explicit ManualClock(std::chrono::system_clock::time_point start = {}) : now_(start) {}
    std::chrono::system_clock::time_point now() const override {
        std::lock_guard lock(mutex_);
        return now_;
    }
    double monotonic_seconds() const override {
        std::lock_guard lock(mutex_);
        return monotonic_;
    }
    void advance(double seconds) {
        std::lock_guard lock(mutex_);
        monotonic_ += seconds;
        now_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::duration<double>(seconds));
    }
    void set(std::chrono::system_clock::time_point t) {
        std::lock_guard lock(mutex_);
        now_ = t;
    }

private:
    mutable std::mutex mutex_;
    std::chrono::system_clock::time_point now_;
    double monotonic_ = 1000.0;
};

}  // namespace qv
