// The instance channel on Windows: a named pipe with one instance, made by this process alone
// (FILE_FLAG_FIRST_PIPE_INSTANCE), refusing remote clients, with an access list that names the
// current user and the system only. A thread waits for a client with an overlapped
// ConnectNamedPipe and for the destructor's stop event, drops each client at once and reports
// the signal. Windows removes the pipe when the process ends, so nothing is left after a crash.
#include <windows.h>

#include <sddl.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/instance_channel.h"
#include "platform/windows/current_user.h"

namespace qv::platform {

namespace {

constexpr char SIGNAL_TEXT[] = "activate\n";
constexpr DWORD RETRY_PAUSE_MS = 100;

std::wstring pipe_name(const std::string& name) {
    std::wstring wide(name.begin(), name.end());  // letters, digits and '-'
    return L"\\\\.\\pipe\\" + wide;
}

// "D:P(A;;GA;;;<user>)(A;;GA;;;SY)": the user of this process's token and the system, nothing
// inherited. Empty when the token cannot be read.
std::wstring owner_only_sddl() {
    std::vector<BYTE> token_user = current_user_token();
    LPWSTR sid_text = nullptr;
    if (token_user.empty() ||
        !ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(token_user.data())->User.Sid, &sid_text)) {
        return {};
    }
    std::wstring sddl = L"D:P(A;;GA;;;" + std::wstring(sid_text) + L")(A;;GA;;;SY)";
    LocalFree(sid_text);
    return sddl;
}

void close_handle(HANDLE& handle) {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
    }
    handle = nullptr;
}

}  // namespace

struct InstanceChannel::State {
    HANDLE pipe = INVALID_HANDLE_VALUE;
    HANDLE connected = nullptr;  // manual-reset, set by the overlapped ConnectNamedPipe
    HANDLE stop = nullptr;       // manual-reset, set by the destructor
    std::function<void()> on_signal;
    std::thread waiter;

    // Waits for the next client; false once the channel is closing.
    bool wait_for_client(bool& reached) {
        OVERLAPPED overlapped{};
        overlapped.hEvent = connected;
        ResetEvent(connected);
        reached = false;
        if (ConnectNamedPipe(pipe, &overlapped)) {
            reached = true;
            return true;
        }
        const DWORD error = GetLastError();
        if (error == ERROR_PIPE_CONNECTED || error == ERROR_NO_DATA) {
            reached = true;  // connected between creation and this call; or came and went
            return true;
        }
        if (error != ERROR_IO_PENDING) {
            DisconnectNamedPipe(pipe);
            return WaitForSingleObject(stop, RETRY_PAUSE_MS) == WAIT_TIMEOUT;
        }
        HANDLE events[2] = {stop, connected};
        const DWORD which = WaitForMultipleObjects(2, events, FALSE, INFINITE);
        DWORD transferred = 0;
        if (which != WAIT_OBJECT_0 + 1) {
            CancelIoEx(pipe, &overlapped);
            GetOverlappedResult(pipe, &overlapped, &transferred, TRUE);
            return false;
        }
        reached = GetOverlappedResult(pipe, &overlapped, &transferred, FALSE) != 0;
        return true;
    }

    void run() {
        bool reached = false;
        while (wait_for_client(reached)) {
            if (reached) {
                DisconnectNamedPipe(pipe);
                on_signal();
            }
        }
    }

    ~State() {
        if (waiter.joinable()) {
            SetEvent(stop);
            waiter.join();
        }
        close_handle(pipe);
        close_handle(connected);
        close_handle(stop);
    }
};

InstanceChannel::InstanceChannel(std::unique_ptr<State> state) : state_(std::move(state)) {}

InstanceChannel::~InstanceChannel() = default;

std::unique_ptr<InstanceChannel> InstanceChannel::open(const std::string& name, std::function<void()> on_signal) {
    const std::wstring sddl = owner_only_sddl();
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (sddl.empty() ||
        !ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
        return nullptr;
    }
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    auto state = std::make_unique<State>();
    state->pipe = CreateNamedPipeW(pipe_name(name).c_str(),
                                   PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                   PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
                                   0, 64, 0, &attributes);
    LocalFree(descriptor);
    if (state->pipe == INVALID_HANDLE_VALUE) {
        return nullptr;
    }
    state->connected = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    state->stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (state->connected == nullptr || state->stop == nullptr) {
        return nullptr;
    }
    state->on_signal = std::move(on_signal);
    State* raw = state.get();
    state->waiter = std::thread([raw]() { raw->run(); });
    return std::unique_ptr<InstanceChannel>(new InstanceChannel(std::move(state)));
}

bool signal_instance_channel(const std::string& name, std::chrono::milliseconds timeout) {
    const std::wstring pipe = pipe_name(name);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Identification only: the pipe's owner cannot act as this process.
        HANDLE client = CreateFileW(pipe.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
        if (client != INVALID_HANDLE_VALUE) {
            DWORD written = 0;
            // The copy acts on the connection itself; it may drop it before this arrives.
            WriteFile(client, SIGNAL_TEXT, sizeof SIGNAL_TEXT - 1, &written, nullptr);
            CloseHandle(client);
            return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Busy: the copy is between two clients. Any other failure: no copy listens.
        if (GetLastError() != ERROR_PIPE_BUSY || left.count() <= 0 ||
            !WaitNamedPipeW(pipe.c_str(), static_cast<DWORD>(left.count()))) {
            return false;
        }
    }
}

}  // namespace qv::platform
