#pragma once
// One listening socket serving the bridge application: plain HTTP or TLS, on an address and
// port chosen at start. The loopback HTTP, loopback HTTPS and LAN listeners are instances.
//
// One network thread per listener accepts connections and reads every request, head and body,
// without blocking. A client has HEAD_TIME_LIMIT from the connection to the end of its head (the
// TLS handshake included); its body may then take as long as it keeps arriving at
// MIN_BODY_BYTES_PER_SECOND on average after a grace of BODY_GRACE, and never longer than
// BODY_TIME_LIMIT, so a phone on a weak link can send a full batch while a client that stalls is
// still ended. The head is bounded in size and field count. Slow or idle clients therefore hold
// nothing but a connection slot, and the slots are capped per client address
// (max_connections_per_address) as well as per listener (MAX_CONNECTIONS_PER_LISTENER); beyond
// either cap a new connection is closed at once. One connection is read for at most
// READ_BUDGET_PER_TURN bytes before the others get their turn. Only complete requests go to a
// fixed pool of REQUEST_WORKERS_PER_LISTENER threads that run the handlers (which may wait up to
// the 5 s busy time-out on the database); the network thread then writes the answer, within its
// own time limit.
//
// Each connection carries one request and is closed after the answer ("Connection: close"), so
// the unread body of a refused request can never be taken for a further request; what the
// client still sends then is read and thrown away for a moment, so that closing does not reset
// the connection before the client has read its answer.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "bridge/bridge_application.h"
#include "bridge/bridge_reply.h"

namespace qv::bridge {

class TlsContext;
class WorkerPool;

inline constexpr std::size_t REQUEST_WORKERS_PER_LISTENER = 8;
inline constexpr std::size_t MAX_CONNECTIONS_PER_LISTENER = 128;
inline constexpr std::chrono::seconds HEAD_TIME_LIMIT{5};
// A full 262144-byte body at the minimum rate takes 64 s plus the grace: a phone on a link of a
// few kilobytes per second still gets through; below that a client is taken for a stall.
inline constexpr std::size_t MIN_BODY_BYTES_PER_SECOND = 4096;
inline constexpr std::chrono::seconds BODY_GRACE{5};
inline constexpr std::chrono::seconds BODY_TIME_LIMIT{90};
inline constexpr std::size_t READ_BUDGET_PER_TURN = 64 * 1024;

// Concurrent connections one client address may hold. A phone sends one request at a time, so
// eight is plenty on the LAN, and sixteen addresses are needed to fill a listener. On loopback
// every local client shares an address: the task pane's browser opens at most six connections
// to one host, the desktop's own receiver test and add-in diagnostics one each, so sixteen
// leaves it more than twice what it needs, and seven local clients on other loopback addresses
// can hold their whole share while the task pane still finds room.
inline constexpr std::size_t MAX_CONNECTIONS_PER_LAN_ADDRESS = 8;
inline constexpr std::size_t MAX_CONNECTIONS_PER_LOOPBACK_ADDRESS = 16;
constexpr std::size_t max_connections_per_address(ListenerKind kind) {
    return kind == ListenerKind::Lan ? MAX_CONNECTIONS_PER_LAN_ADDRESS : MAX_CONNECTIONS_PER_LOOPBACK_ADDRESS;
}

// Called once per answer of a listener with its status code, on the listener's network thread
// or on the worker that ran the handler, before the answer is written.
using AnswerObserver = std::function<void(int status)>;

class Listener {
public:
    // `application` must outlive the listener.
    Listener(BridgeApplication& application, ListenerKind kind);
    // Stops, then waits for handlers still running.
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    // Binds `address`:`port` (port 0: any free port) and serves plain HTTP on a background
    // thread. Throws OsError when the address cannot be bound (the port is taken, the address
    // is not local); nothing is left running then. Throws std::logic_error when already running.
    void start(const std::string& address, int port);
    // The same over TLS 1.2 or newer with the PEM certificate (chain) and private key; no client
    // certificates are asked for. Throws CertificateError when they cannot be loaded or do not
    // match.
    void start_tls(const std::string& address, int port, const std::filesystem::path& certificate,
                   const std::filesystem::path& private_key);
    // Closes the listening socket and every connection and returns at once, slow clients or
    // not. Handlers already running finish on their worker; their answers are dropped. Returns
    // false (clearing the flag) when nothing was running. Never call it from a handler.
    bool stop();

    // Readable from any thread.
    bool running() const { return running_; }
    // The bound port while running, else 0.
    int port() const { return port_; }
    ListenerKind kind() const { return kind_; }

    // Set before start(); takes effect from the next start.
    void set_answer_observer(AnswerObserver observer) { observer_ = std::move(observer); }

private:
    class Session;
    void launch(const std::string& address, int port, std::unique_ptr<TlsContext> tls);

    BridgeApplication& application_;
    const ListenerKind kind_;
    AnswerObserver observer_;
    // Kept across restarts; destroyed last, after its jobs finished.
    std::unique_ptr<WorkerPool> workers_;
    std::shared_ptr<Session> session_;
    std::thread network_thread_;
    std::atomic<bool> running_{false};
    std::atomic<int> port_{0};
};

}  // namespace qv::bridge
