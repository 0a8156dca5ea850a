#pragma once
// The threads that run update work (checks, downloads, the signer check), owned by whoever
// starts them: each job gets a cancel flag, and stop() raises every flag and waits, for a
// bounded time, until the jobs have returned and their threads are joined. Nothing of the update
// code then runs while the process tears down what it was using (libcurl and TLS state).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace qv::updates {

class BackgroundWorkers {
public:
    using Job = std::function<void(const std::atomic<bool>& cancel)>;

    BackgroundWorkers() = default;
    // stop() with DEFAULT_STOP_WAIT.
    ~BackgroundWorkers();
    BackgroundWorkers(const BackgroundWorkers&) = delete;
    BackgroundWorkers& operator=(const BackgroundWorkers&) = delete;

    static constexpr std::chrono::milliseconds DEFAULT_STOP_WAIT{5000};

    // Runs `job` on a new thread. Threads of jobs that have returned are joined here first.
    // After stop(), jobs are not started.
    void start(Job job);
    // Raises the cancel flag of every job started so far.
    void cancel_all();
    // Cancels every job, waits at most `wait` for all of them to return and joins their threads.
    // False when some job is still running after the wait; its thread is then left detached
    // (the caller decides what leaving means). start(), stop() and the destructor belong to the
// thread that owns the object.
    bool stop(std::chrono::milliseconds wait);
    std::size_t running() const;

private:
    // Shared with the threads, so that a thread left behind by a stop() that timed out touches
    // nothing that is gone.
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        std::size_t running = 0;
        std::atomic<bool> cancel{false};
    };
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };
    // Joins the threads whose jobs have returned. Owner's thread only.
    void join_finished();

    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    std::vector<Worker> workers_;  // owner's thread only
    bool stopped_ = false;
};

}  // namespace qv::updates
