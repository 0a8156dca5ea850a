/*
 * Implements the non-blocking connection streams: a plain one that maps socket results straight to
 * StreamResult, and a TLS one that drives OpenSSL and turns its want-read and want-write errors
 * into Waiting with the direction to wait for. TlsContext loads the certificate and key once and
 * makes one TLS stream per accepted socket. That stream frees its SSL object, while the descriptor
 * stays owned by its Socket. The TLS handshake, read and write each clear the thread's error queue
 * first, so a stale error cannot make SSL_get_error misreport them.
 */
#include "bridge/connection_stream.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include "common/errors.h"
#include "common/path_text.h"

namespace qv::bridge {

namespace {

using Status = StreamResult::Status;

// WouldBlock becomes Waiting in the direction the caller names; Failed, and any status not listed,
// ends as Failed.
StreamResult from_socket(net::IoResult result, StreamWait waits_for) {
    switch (result.status) {
        case net::IoStatus::Done:
            return {Status::Done, result.bytes};
        case net::IoStatus::WouldBlock:
            return {Status::Waiting, 0, waits_for};
        case net::IoStatus::Closed:
            return {Status::Closed};
        case net::IoStatus::Failed:
            break;
    }
    return {Status::Failed};
}

class PlainStream final : public ConnectionStream {
public:
    using ConnectionStream::ConnectionStream;

    StreamResult handshake() override { return {Status::Done}; }
    StreamResult read(char* buffer, std::size_t size) override {
        return from_socket(net::receive_some(native(), buffer, size), StreamWait::Read);
    }
    StreamResult write(const char* data, std::size_t size) override {
        return from_socket(net::send_some(native(), data, size), StreamWait::Write);
    }
    void finish_sending() override { net::shutdown_sending(native()); }
};

class TlsStream final : public ConnectionStream {
public:
    TlsStream(net::Socket socket, SSL* ssl) : ConnectionStream(std::move(socket)), ssl_(ssl) {}
    ~TlsStream() override { SSL_free(ssl_); }

    StreamResult handshake() override {
        ERR_clear_error();
        const int done = SSL_do_handshake(ssl_);
        return done == 1 ? StreamResult{Status::Done} : failed_call(done);
    }

    StreamResult read(char* buffer, std::size_t size) override {
        ERR_clear_error();
        std::size_t got = 0;
        // SSL_read_ex returns 1 on success; otherwise the outcome goes through SSL_get_error,
        // where a peer's close_notify becomes Closed.
        const int done = SSL_read_ex(ssl_, buffer, size, &got);
        return done == 1 ? StreamResult{Status::Done, got} : failed_call(done);
    }

    StreamResult write(const char* data, std::size_t size) override {
        ERR_clear_error();
        std::size_t sent = 0;
        const int done = SSL_write_ex(ssl_, data, size, &sent);
        return done == 1 ? StreamResult{Status::Done, sent} : failed_call(done);
    }

    void finish_sending() override {
        // One attempt at close_notify: it fits the socket's buffer once the answer went out, and
        // the client has the whole answer by its length either way.
        ERR_clear_error();
        SSL_shutdown(ssl_);
        ERR_clear_error();
        net::shutdown_sending(native());
    }

private:
    // Must run right after the failing call, since SSL_get_error reads the thread's error queue;
    // the queue is then cleared. A TLS read can need the socket writable and a write can need it
    // readable, so the wait direction comes from here, not from the call.
    StreamResult failed_call(int returned) {
        const int error = SSL_get_error(ssl_, returned);
        ERR_clear_error();
        switch (error) {
            case SSL_ERROR_WANT_READ:
                return {Status::Waiting, 0, StreamWait::Read};
            case SSL_ERROR_WANT_WRITE:
                return {Status::Waiting, 0, StreamWait::Write};
            case SSL_ERROR_ZERO_RETURN:
                return {Status::Closed};
            default:
                return {Status::Failed};
        }
    }

    SSL* ssl_;
};

}  // namespace

// Bypasses TLS and reads raw socket bytes, so whatever the peer still sends after finish_sending
// is thrown away without being decrypted.
StreamResult ConnectionStream::discard(char* buffer, std::size_t size) {
    return from_socket(net::receive_some(native(), buffer, size), StreamWait::Read);
}

std::unique_ptr<ConnectionStream> plain_stream(net::Socket socket) {
    return std::make_unique<PlainStream>(std::move(socket));
}

TlsContext::TlsContext(const std::filesystem::path& certificate, const std::filesystem::path& private_key)
    : context_(SSL_CTX_new(TLS_server_method())) {
    // The && chain stops at the first failing step; a null context skips every later call.
    const bool loaded =
        context_ != nullptr && SSL_CTX_set_min_proto_version(context_, TLS1_2_VERSION) == 1 &&
        SSL_CTX_use_certificate_chain_file(context_, path_text::to_utf8(certificate).c_str()) == 1 &&
        SSL_CTX_use_PrivateKey_file(context_, path_text::to_utf8(private_key).c_str(), SSL_FILETYPE_PEM) == 1 &&
        SSL_CTX_check_private_key(context_) == 1;
    // Cleared whether or not loading worked, so a failure leaves no error behind for the next TLS
    // call on this thread.
    ERR_clear_error();
    if (!loaded) {
        SSL_CTX_free(context_);
        throw CertificateError("The local HTTPS certificate could not be loaded.");
    }
    // A client that drops the connection without close_notify has simply gone away.
    SSL_CTX_set_options(context_,
                        SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION | SSL_OP_IGNORE_UNEXPECTED_EOF);
    SSL_CTX_set_mode(context_, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    SSL_CTX_set_verify(context_, SSL_VERIFY_NONE, nullptr);
}

TlsContext::~TlsContext() {
    SSL_CTX_free(context_);
}

std::unique_ptr<ConnectionStream> TlsContext::accept(net::Socket socket) const {
    SSL* ssl = SSL_new(context_);
    if (ssl == nullptr) {
        ERR_clear_error();
        return nullptr;
    }
    // The descriptor stays owned by the stream's Socket; the TLS library only uses it.
    if (SSL_set_fd(ssl, static_cast<int>(socket.native())) != 1) {
        SSL_free(ssl);
        ERR_clear_error();
        return nullptr;
    }
    // Marks the server side, so the first handshake call waits for the client's hello.
    SSL_set_accept_state(ssl);
    return std::make_unique<TlsStream>(std::move(socket), ssl);
}

}  // namespace qv::bridge
