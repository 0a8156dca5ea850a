/*
 * Runs one listening socket on its own network thread. launch() binds the address, builds a
 * Session from the socket, an optional TLS context and a worker pool, and starts the thread;
 * stop() asks the session to stop and joins the thread. Only one session runs at a time.
 */
#include "bridge/listener.h"

#include <stdexcept>

#include "bridge/listener_session.h"
#include "bridge/worker_pool.h"

namespace qv::bridge {

Listener::Listener(BridgeApplication& application, ListenerKind kind)
    : application_(application), kind_(kind) {}

Listener::~Listener() {
    stop();
    // stop() runs first so the network thread has ended before the worker pool is destroyed.
    workers_.reset();
}

void Listener::start(const std::string& address, int port) {
    launch(address, port, nullptr);
}

void Listener::start_tls(const std::string& address, int port, const std::filesystem::path& certificate,
                         const std::filesystem::path& private_key) {
    // Checked here as well, so a second start fails before a TlsContext is built from the
    // certificate and key.
    if (session_) {
        throw std::logic_error("listener already running");
    }
    launch(address, port, std::make_unique<TlsContext>(certificate, private_key));
}

void Listener::launch(const std::string& address, int port, std::unique_ptr<TlsContext> tls) {
    if (session_) {
        throw std::logic_error("listener already running");
    }
    application_.freeze();
    net::Socket listening = net::listen_on(address, port);
    const int bound = net::bound_port(listening);
    // The pool is created on the first start and kept across stop and restart.
    if (!workers_) {
        workers_ = std::make_unique<WorkerPool>(REQUEST_WORKERS_PER_LISTENER);
    }
    auto session = std::make_shared<Session>(application_, kind_, observer_, std::move(listening),
                                             std::move(tls), *workers_);
    // The thread holds its own reference to the session, so the session stays alive while run()
    // executes.
    network_thread_ = std::thread([session] { session->run(); });
    session_ = std::move(session);
    port_ = bound;
    running_ = true;
}

bool Listener::stop() {
    if (!session_) {
        running_ = false;
        return false;
    }
    // The thread is joined before the session is released, so run() has returned when stop()
    // returns.
    session_->request_stop();
    network_thread_.join();
    session_.reset();
    port_ = 0;
    running_ = false;
    return true;
}

}  // namespace qv::bridge
