/*
 * Runs a fixed number of threads that take jobs from one shared queue in arrival order. Each
 * worker sleeps on `ready_` until a job arrives or the pool is ending. `post` appends a job and
 * wakes one worker. The destructor sets `ending_` and empties the queue under the mutex, then
 * wakes all workers and joins them.
 */
#include "bridge/worker_pool.h"

#include <utility>

namespace qv::bridge {

WorkerPool::WorkerPool(std::size_t threads) {
    threads_.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) {
        threads_.emplace_back([this] { work(); });
    }
}

WorkerPool::~WorkerPool() {
    // The waiting jobs are moved out here and destroyed when the destructor returns, after the
    // joins and outside the lock.
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
        dropped.swap(jobs_);
    }
    ready_.notify_all();
    for (auto& thread : threads_) {
        thread.join();
    }
}

void WorkerPool::post(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    ready_.notify_one();
}

void WorkerPool::work() {
    while (true) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            // The predicate guards against spurious wake-ups and against a notify that arrived
            // before this thread began waiting.
            ready_.wait(lock, [this] { return ending_ || !jobs_.empty(); });
            // `ending_` is checked before the queue, so once shutdown starts no worker picks up
            // another job.
            if (ending_) {
                return;
            }
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        try {
            job();
        } catch (...) {
            // A job answers its own failures; nothing may end the worker.
        }
    }
}

}  // namespace qv::bridge
