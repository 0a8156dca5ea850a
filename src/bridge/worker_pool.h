#pragma once
// A fixed set of threads running queued jobs in order of arrival.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace qv::bridge {

class WorkerPool {
public:
    explicit WorkerPool(std::size_t threads);
    // Lets the jobs in progress finish, drops the waiting ones and joins the threads.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // `job` must not throw; whatever it does is its own business.
    void post(std::function<void()> job);

private:
    void work();

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> jobs_;
    bool ending_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace qv::bridge
