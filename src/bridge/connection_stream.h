#pragma once
// The byte stream of one accepted connection, plain TCP or TLS, driven without blocking by the
// listener's network thread: every call does what it can at once and otherwise says whether it
// waits for the socket to become readable or writable. Include it in .cpp files only.
#include <cstddef>
#include <filesystem>
#include <memory>

#include "bridge/socket_io.h"

struct ssl_ctx_st;

namespace qv::bridge {

enum class StreamWait { Read, Write };

struct StreamResult {
    enum class Status { Done, Waiting, Closed, Failed };
    Status status = Status::Failed;
    std::size_t bytes = 0;                    // Done: bytes read or written
    StreamWait waits_for = StreamWait::Read;  // Waiting: what the socket must become
};

class ConnectionStream {
public:
    explicit ConnectionStream(net::Socket socket) : socket_(std::move(socket)) {}
    virtual ~ConnectionStream() = default;
    ConnectionStream(const ConnectionStream&) = delete;
    ConnectionStream& operator=(const ConnectionStream&) = delete;

    // Completes the TLS handshake (at once for plain TCP).
    virtual StreamResult handshake() = 0;
    virtual StreamResult read(char* buffer, std::size_t size) = 0;
    virtual StreamResult write(const char* data, std::size_t size) = 0;
    // After the answer: tells the peer that nothing more comes (TLS close_notify, then the end
    // of the TCP stream) while what the peer still sends can be read and thrown away.
    virtual void finish_sending() = 0;
    // Reads and throws away bytes straight from the socket, whatever the protocol.
    StreamResult discard(char* buffer, std::size_t size);

    net::NativeSocket native() const { return socket_.native(); }

protected:
    net::Socket socket_;
};

std::unique_ptr<ConnectionStream> plain_stream(net::Socket socket);

// A TLS server context: TLS 1.2 or newer, the PEM certificate (chain) and its private key, no
// client certificates, no compression, no renegotiation.
class TlsContext {
public:
    // Throws CertificateError when the files cannot be loaded or do not belong together.
    TlsContext(const std::filesystem::path& certificate, const std::filesystem::path& private_key);
    ~TlsContext();
    TlsContext(const TlsContext&) = delete;
    TlsContext& operator=(const TlsContext&) = delete;

    // The server side of a TLS connection over `socket`; null when the TLS library cannot make one.
    std::unique_ptr<ConnectionStream> accept(net::Socket socket) const;

private:
    ssl_ctx_st* context_ = nullptr;
};

}  // namespace qv::bridge
