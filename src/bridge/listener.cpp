#include "bridge/listener.h"

#include <chrono>
#include <stdexcept>
#include <thread>
#include <utility>

#ifndef _WIN32
#include <sys/socket.h>
#endif

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <httplib.h>

#include "bridge/request_boundary.h"
#include "common/errors.h"

namespace qv::bridge {

namespace {

using httplib::Server;

IncomingRequest incoming_request(ListenerKind kind, const httplib::Request& req) {
    IncomingRequest request{.listener = kind,
                            .method = req.method,
                            .path = req.path,
                            .client_address = req.remote_addr,
                            .headers = {}};
    request.headers.reserve(req.headers.size());
    for (const auto& [name, value] : req.headers) {
        request.headers.emplace_back(name, value);
    }
    return request;
}

void write_reply(const Reply& reply, httplib::Response& res) {
    res.status = reply.status;
    res.body = reply.body;
    res.headers.erase("Content-Type");
    if (!reply.content_type.empty()) {
        res.set_header("Content-Type", reply.content_type);
    }
    for (const auto& [name, value] : reply.headers) {
        res.headers.erase(name);
        res.set_header(name, value);
    }
}

// Reads the body of a request accepted for its handler and runs the handler. Bodies over the
// limit are refused as they arrive, whether announced by Content-Length, sent in chunks or
// compressed.
Reply read_and_answer(BridgeApplication& app, ListenerKind kind, const httplib::Request& req,
                      httplib::Response& res, const httplib::ContentReader& reader) {
    const IncomingRequest request = incoming_request(kind, req);
    std::string body;
    bool too_large = false;
    const bool complete = reader([&](const char* data, std::size_t length) {
        if (length > REQUEST_BODY_LIMIT - body.size()) {
            too_large = true;
            return false;
        }
        body.append(data, length);
        return true;
    });
    if (!complete) {
        // The library refuses an announced length over the limit with 413 before reading.
        if (too_large || res.status == 413) {
            return Reply::failure(413, REQUEST_TOO_LARGE_MESSAGE);
        }
        return Reply::failure(400, UNREADABLE_REQUEST_MESSAGE);
    }
    return app.answer_with_body(request, body);
}

// The error text for answers the HTTP library produced itself (malformed requests and the like).
std::string_view library_error_message(int status) {
    switch (status) {
        case 404:
            return NOT_FOUND_MESSAGE;
        case 405:
            return METHOD_NOT_ALLOWED_MESSAGE;
        case 413:
        case 414:
        case 431:
            return REQUEST_TOO_LARGE_MESSAGE;
        case 500:
            return INTERNAL_ERROR_MESSAGE;
        default:
            return status < 500 ? UNREADABLE_REQUEST_MESSAGE : INTERNAL_ERROR_MESSAGE;
    }
}

std::string escaped_for_regex(const std::string& path) {
    std::string pattern;
    for (const char c : path) {
        if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) {
            pattern += '\\';
        }
        pattern += c;
    }
    return pattern;
}

void reuse_address_only(socket_t sock) {
    // The library's default also sets SO_REUSEPORT, which would let a second process bind the
    // same port and silently share its requests.
#ifdef _WIN32
    BOOL yes = TRUE;
    ::setsockopt(sock, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes), sizeof(yes));
#else
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
#endif
}

void configure(Server& server, BridgeApplication& app, ListenerKind kind, const AnswerObserver& observer) {
    server.new_task_queue = [] { return new httplib::ThreadPool(REQUEST_WORKERS_PER_LISTENER); };
    server.set_keep_alive_max_count(1);
    server.set_payload_max_length(REQUEST_BODY_LIMIT);
    server.set_socket_options(reuse_address_only);

    // Every request passes the boundary and the route table here. Only a request accepted for a
    // handler that takes a body goes on to the library's routing, which finds the reader below
    // for exactly that path; no catch-all pattern is registered (the library's regex matching
    // of ".*" recurses per character and overflows the stack on long paths).
    server.set_pre_routing_handler([&app, kind](const httplib::Request& req, httplib::Response& res) {
        const auto reply = app.answer(incoming_request(kind, req));
        if (!reply) {
            return Server::HandlerResponse::Unhandled;
        }
        write_reply(*reply, res);
        return Server::HandlerResponse::Handled;
    });

    for (const auto& [method, path] : app.body_endpoints()) {
        auto handler = [&app, kind](const httplib::Request& req, httplib::Response& res,
                                    const httplib::ContentReader& reader) {
            write_reply(read_and_answer(app, kind, req, res, reader), res);
        };
        const std::string pattern = escaped_for_regex(path);
        switch (method) {
            case Method::Post:
                server.Post(pattern, handler);
                break;
            case Method::Put:
                server.Put(pattern, handler);
                break;
            case Method::Patch:
                server.Patch(pattern, handler);
                break;
            case Method::Get:
            case Method::Options:
                break;
        }
    }

    server.set_error_handler(Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty()) {
            return Server::HandlerResponse::Unhandled;
        }
        write_reply(Reply::failure(res.status, library_error_message(res.status)), res);
        return Server::HandlerResponse::Handled;
    }));

    server.set_exception_handler(
        [&app](const httplib::Request&, httplib::Response& res, std::exception_ptr error) {
            write_reply(app.internal_error(error), res);
        });

    // The header step: after every answer, the handlers', the boundary's and the library's.
    server.set_post_routing_handler([kind, observer](const httplib::Request& req, httplib::Response& res) {
        std::optional<std::string> origin;
        if (req.has_header("Origin")) {
            origin = req.get_header_value("Origin");
        }
        for (const auto name : CACHING_HEADERS) {
            res.headers.erase(std::string(name));
        }
        for (const auto& [name, value] : bridge_response_headers(kind, req.method, req.path, origin)) {
            res.headers.erase(name);
            res.set_header(name, value);
        }
        if (observer) {
            try {
                observer(res.status);
            } catch (...) {
                // Diagnostics must never break an answer.
            }
        }
    });
}

std::unique_ptr<Server> tls_server(const std::filesystem::path& certificate,
                                   const std::filesystem::path& private_key) {
    auto server = std::make_unique<httplib::SSLServer>([&](SSL_CTX& ctx) {
        SSL_CTX_set_min_proto_version(&ctx, TLS1_2_VERSION);
        SSL_CTX_set_options(&ctx, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION);
        return SSL_CTX_use_certificate_chain_file(&ctx, certificate.string().c_str()) == 1 &&
               SSL_CTX_use_PrivateKey_file(&ctx, private_key.string().c_str(), SSL_FILETYPE_PEM) == 1 &&
               SSL_CTX_check_private_key(&ctx) == 1;
    });
    if (!server->is_valid()) {
        ERR_clear_error();
        throw CertificateError("The local HTTPS certificate could not be loaded.");
    }
    return server;
}

}  // namespace

struct Listener::Serving {
    std::unique_ptr<Server> server;
    std::thread accept_thread;
    std::atomic<bool> finished{false};
};

Listener::Listener(BridgeApplication& application, ListenerKind kind)
    : application_(application), kind_(kind) {}

Listener::~Listener() {
    stop();
}

void Listener::start(const std::string& address, int port) {
    auto serving = std::make_unique<Serving>();
    serving->server = std::make_unique<Server>();
    serve(std::move(serving), address, port);
}

void Listener::start_tls(const std::string& address, int port, const std::filesystem::path& certificate,
                         const std::filesystem::path& private_key) {
    auto serving = std::make_unique<Serving>();
    serving->server = tls_server(certificate, private_key);
    serve(std::move(serving), address, port);
}

void Listener::serve(std::unique_ptr<Serving> serving, const std::string& address, int port) {
    if (serving_) {
        throw std::logic_error("listener already running");
    }
    application_.freeze();
    Server& server = *serving->server;
    configure(server, application_, kind_, observer_);

    const int bound =
        port == 0 ? server.bind_to_any_port(address) : (server.bind_to_port(address, port) ? port : -1);
    if (bound <= 0) {
        throw OsError("Port " + std::to_string(port) + " on " + address + " is not available.");
    }
    serving->accept_thread = std::thread([&server, &finished = serving->finished] {
        server.listen_after_bind();
        finished = true;
    });
    // stop() only takes effect once the accept loop runs; wait for it so a quick stop never
    // leaves the thread listening forever.
    while (!server.is_running() && !serving->finished) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (serving->finished) {
        serving->accept_thread.join();
        throw OsError("Port " + std::to_string(port) + " on " + address + " is not available.");
    }
    serving_ = std::move(serving);
    port_ = bound;
    running_ = true;
}

bool Listener::stop() {
    if (!serving_) {
        running_ = false;
        return false;
    }
    serving_->server->stop();
    serving_->accept_thread.join();
    serving_.reset();
    port_ = 0;
    running_ = false;
    return true;
}

}  // namespace qv::bridge
