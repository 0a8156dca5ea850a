#pragma once
// The local channel through which a later start of the application reaches the copy already
// running on the same data folder, to bring its window forward. Nothing but that signal travels
// on it, and only the same user can open it: on POSIX a Unix-domain socket in the temporary
// folder with mode 0600, on Windows a named pipe whose access list names the current user and
// the system alone, refusing clients on other machines.
#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace qv::platform {

class InstanceChannel {
public:
    // Opens the channel `name` (letters, digits and '-') and calls `on_signal` on a thread of the
    // channel's own for every start that reaches it. A channel of the same name left behind by
    // a copy that ended without closing it is replaced. Null when it cannot be opened: a live
    // channel of that name held by another process, or no room for it.
    static std::unique_ptr<InstanceChannel> open(const std::string& name, std::function<void()> on_signal);

    // Closes the channel. No call of `on_signal` runs once this has returned.
    ~InstanceChannel();
    InstanceChannel(const InstanceChannel&) = delete;
    InstanceChannel& operator=(const InstanceChannel&) = delete;

    struct State;

private:
    explicit InstanceChannel(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// Signals the channel `name`: true when a copy listening on it was reached within `timeout`.
bool signal_instance_channel(const std::string& name, std::chrono::milliseconds timeout);

}  // namespace qv::platform
