#include "app/instance_guard.h"

#include <QObject>
#include <cstdint>
#include <cstdio>
#include <thread>

#include "common/path_text.h"
#include "platform/file_lock.h"
#include "platform/instance_channel.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace qv::app {

namespace {

constexpr int CHANNEL_TIMEOUT_MS = 1000;
constexpr auto LOCK_POLL = std::chrono::milliseconds(100);

}  // namespace

std::string instance_channel_name(const std::filesystem::path& app_data_directory) {
    std::error_code ec;
    std::filesystem::path folder = std::filesystem::weakly_canonical(app_data_directory, ec);
    if (ec) {
        folder = app_data_directory;
    }
    // A name, not a secret: two FNV-1a digests, forwards and backwards, 128 bits in all. A
    // cryptographic hash here would initialise OpenSSL before the window is shown.
    const std::string text = path_text::to_utf8(folder);
    constexpr std::uint64_t OFFSET = 14695981039346656037ULL;
    constexpr std::uint64_t PRIME = 1099511628211ULL;
    std::uint64_t forwards = OFFSET;
    std::uint64_t backwards = OFFSET;
    for (std::size_t i = 0; i < text.size(); ++i) {
        forwards = (forwards ^ static_cast<unsigned char>(text[i])) * PRIME;
        backwards = (backwards ^ static_cast<unsigned char>(text[text.size() - 1 - i])) * PRIME;
    }
    char name[48];
    std::snprintf(name, sizeof name, "quorvane-%016llx%016llx", static_cast<unsigned long long>(forwards),
                  static_cast<unsigned long long>(backwards));
    return name;
}

std::unique_ptr<InstanceGuard> InstanceGuard::acquire(const std::filesystem::path& app_data_directory,
                                                      std::chrono::milliseconds wait) {
    const std::filesystem::path temp = app_data_directory / "Temp";
    std::filesystem::create_directories(temp);
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        if (auto lock = platform::FileLock::try_lock(temp / INSTANCE_LOCK_FILE)) {
            return std::unique_ptr<InstanceGuard>(
                new InstanceGuard(std::move(lock), instance_channel_name(app_data_directory)));
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return nullptr;
        }
        std::this_thread::sleep_for(LOCK_POLL);
    }
}

InstanceGuard::InstanceGuard(std::unique_ptr<platform::FileLock> lock, std::string server_name)
    : lock_(std::move(lock)), server_name_(std::move(server_name)) {}

InstanceGuard::~InstanceGuard() {
    channel_.reset();  // the channel closes before the lock is let go
    receiver_.reset();
}

bool InstanceGuard::listen(std::function<void()> activate) {
    activate_ = std::move(activate);
    if (channel_) {
        return true;
    }
    if (!receiver_) {
        receiver_ = std::make_unique<QObject>();
    }
    QObject* receiver = receiver_.get();
    // Whoever holds the lock owns the name: a channel left by a crashed copy is stale.
    channel_ = platform::InstanceChannel::open(server_name_, [this, receiver]() {
        // From the channel's thread to this one; dropped if the guard is gone by then.
        QMetaObject::invokeMethod(
            receiver,
            [this]() {
                if (activate_) {
                    activate_();
                }
            },
            Qt::QueuedConnection);
    });
    return channel_ != nullptr;
}

bool ask_running_instance_to_activate(const std::filesystem::path& app_data_directory) {
#ifdef _WIN32
    // Lets the running copy take the foreground, which Windows otherwise refuses a background
    // process.
    AllowSetForegroundWindow(ASFW_ANY);
#endif
    return platform::signal_instance_channel(instance_channel_name(app_data_directory),
                                             std::chrono::milliseconds(CHANNEL_TIMEOUT_MS));
}

}  // namespace qv::app
