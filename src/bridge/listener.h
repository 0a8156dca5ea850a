#pragma once
// One listening socket serving the bridge application: plain HTTP or TLS, on an address and
// port chosen at start. The loopback HTTP, loopback HTTPS and LAN listeners are instances.
//
// Requests are served by a fixed pool of REQUEST_WORKERS_PER_LISTENER threads per listener
// rather than one new thread per request: a flood of connections from the network then queues
// instead of exhausting threads and memory, while the pool still covers the task pane's and
// the phone's concurrent calls, each waiting at most the 5 s busy time-out on the database.
// Each connection carries one request and is closed after the answer, so the unread body of a
// refused request can never be taken for a further request.
#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "bridge/bridge_application.h"
#include "bridge/bridge_reply.h"

namespace qv::bridge {

inline constexpr std::size_t REQUEST_WORKERS_PER_LISTENER = 8;

// Called on the request thread after every answer of a listener with its status code.
using AnswerObserver = std::function<void(int status)>;

class Listener {
public:
    // `application` must outlive the listener.
    Listener(BridgeApplication& application, ListenerKind kind);
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    // Binds `address`:`port` (port 0: any free port) and serves plain HTTP on a background
    // accept thread. Throws OsError when the address cannot be bound (the port is taken, the
    // address is not local); nothing is left running then. Throws std::logic_error when
    // already running.
    void start(const std::string& address, int port);
    // The same over TLS 1.2 or newer with the PEM certificate (chain) and private key; no client
    // certificates are asked for. Throws CertificateError when they cannot be loaded or do not
    // match.
    void start_tls(const std::string& address, int port, const std::filesystem::path& certificate,
                   const std::filesystem::path& private_key);
    // Stops accepting, waits for the accept thread and the requests in progress, closes the
    // socket. Returns false (clearing the flag) when nothing was running. Never call it from a
    // request thread.
    bool stop();

    // Readable from any thread.
    bool running() const { return running_; }
    // The bound port while running, else 0.
    int port() const { return port_; }
    ListenerKind kind() const { return kind_; }

    // Set before start(); takes effect from the next start.
    void set_answer_observer(AnswerObserver observer) { observer_ = std::move(observer); }

private:
    struct Serving;
    void serve(std::unique_ptr<Serving> serving, const std::string& address, int port);

    BridgeApplication& application_;
    const ListenerKind kind_;
    AnswerObserver observer_;
    std::unique_ptr<Serving> serving_;
    std::atomic<bool> running_{false};
    std::atomic<int> port_{0};
};

}  // namespace qv::bridge
