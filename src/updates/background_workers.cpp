/*
 * Runs jobs on their own threads. The jobs share a cancel flag and a running count, guarded by a
 * mutex and condition variable in a Shared block that each thread holds through a shared_ptr. Each
 * job sets its own finished flag when it returns. start() and stop() join the threads whose flag
 * is set, and stop() detaches whatever is still running once its wait ends.
 */
#include "updates/background_workers.h"

#include <algorithm>
#include <iterator>

namespace qv::updates {

BackgroundWorkers::~BackgroundWorkers() {
    stop(DEFAULT_STOP_WAIT);
}

void BackgroundWorkers::start(Job job) {
    if (stopped_) {
        return;
    }
    join_finished();
    auto finished = std::make_shared<std::atomic<bool>>(false);
    {
        std::lock_guard lock(shared_->mutex);
        ++shared_->running;
    }
    Worker worker;
    worker.finished = finished;
    // `shared` is captured by copy, so a thread left detached keeps the Shared block alive after
    // this object is destroyed.
    worker.thread = std::thread([shared = shared_, job = std::move(job), finished] {
        try {
            job(shared->cancel);
        } catch (...) {
            // A job reports its own failures; nothing may end the process from here.
        }
        // The finished flag, the count and the notification all change under the lock, so stop()'s
        // predicate never reads a count in mid-update.
        std::lock_guard lock(shared->mutex);
        finished->store(true);
        --shared->running;
        shared->changed.notify_all();
    });
    workers_.push_back(std::move(worker));
}

void BackgroundWorkers::cancel_all() {
    shared_->cancel.store(true);
}

bool BackgroundWorkers::stop(std::chrono::milliseconds wait) {
    stopped_ = true;
    shared_->cancel.store(true);
    bool all = false;
    {
        std::unique_lock lock(shared_->mutex);
        // wait_for with a predicate returns the predicate's final value: true only when the count
        // reached 0 within `wait`.
        all = shared_->changed.wait_for(lock, wait, [this] { return shared_->running == 0; });
    }
    join_finished();
    for (auto& worker : workers_) {
        // Only threads that are still running remain here. Detaching them keeps the vector from
        // destroying joinable threads, which would call std::terminate.
        worker.thread.detach();
    }
    workers_.clear();
    return all;
}

std::size_t BackgroundWorkers::running() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->running;
}

void BackgroundWorkers::join_finished() {
    // The partition puts unfinished workers first, so `done` points at the first worker whose job
    // has returned.
    const auto done = std::partition(workers_.begin(), workers_.end(),
                                     [](const Worker& worker) { return !worker.finished->load(); });
    for (auto it = done; it != workers_.end(); ++it) {
        it->thread.join();  // returns at once: the job is over, only the unlock remained
    }
    workers_.erase(done, workers_.end());
}

}  // namespace qv::updates
