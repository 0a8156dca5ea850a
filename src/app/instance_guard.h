#pragma once
// One running copy of the application per data folder. The first start takes a lock file in the
// folder's "Temp" before it recovers an interrupted restore or cleans up temporary files; a later
// start finds the lock held, asks the running copy to bring its window forward and ends without
// touching the folder. The lock is the operating system's, so a crashed copy never leaves it held.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

class QObject;

namespace qv::platform {
class FileLock;
class InstanceChannel;
}

namespace qv::app {

inline constexpr const char* INSTANCE_LOCK_FILE = "instance.lock";  // in "Temp"
inline constexpr const char* ALREADY_RUNNING_TITLE = "Quorvane";
inline constexpr const char* ALREADY_RUNNING_TEXT =
    "Quorvane is already running. Use the open Quorvane window; this copy closes without changing "
    "any data.";
// Set for the copy that a restore starts while the old copy is still closing: it waits for the
// old copy's lock instead of reporting it as a second copy.
inline constexpr const char* RESTART_ENVIRONMENT_VARIABLE = "QUORVANE_RESTARTED";
inline constexpr std::chrono::seconds RESTART_LOCK_WAIT{30};

class InstanceGuard {
public:
    // The guard of `app_data_directory` once this process holds its lock, trying for up to `wait`;
    // null when another copy holds it. Throws FileError when the lock file cannot be used.
    static std::unique_ptr<InstanceGuard> acquire(const std::filesystem::path& app_data_directory,
                                                  std::chrono::milliseconds wait = std::chrono::milliseconds(0));
    ~InstanceGuard();
    InstanceGuard(const InstanceGuard&) = delete;
    InstanceGuard& operator=(const InstanceGuard&) = delete;

    // Answers later starts: `activate` runs on this thread for each one. Needs the Qt application.
    // Returns false when the local channel could not be opened (the lock still holds).
    bool listen(std::function<void()> activate);

private:
    InstanceGuard(std::unique_ptr<platform::FileLock> lock, std::string server_name);

    std::unique_ptr<platform::FileLock> lock_;
    std::string server_name_;
    // Receives the channel's signals on the Qt thread; goes after the channel.
    std::unique_ptr<QObject> receiver_;
    std::unique_ptr<platform::InstanceChannel> channel_;
    std::function<void()> activate_;
};

// The local channel's name: one per data folder and user.
std::string instance_channel_name(const std::filesystem::path& app_data_directory);

// Asks the copy running on the folder to bring its window forward; true when it was reached.
bool ask_running_instance_to_activate(const std::filesystem::path& app_data_directory);

}  // namespace qv::app
