// Update transfers against servers that never finish their answer. Leaving the application while
// a check waits on one: the check's worker is cancelled and joined before main returns, so the
// process never tears down the TLS library under it (run as a child process many times at varying
// moments). And a server that drips a byte now and then is given up like a silent one.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <memory>
#include <mutex>
#include <spawn.h>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_app_data.h"
#include "test_pki.h"
#include "test_update_service.h"
#include "updates/https_transfer.h"

extern char** environ;

namespace qv::testing {
namespace {

// An HTTPS server that completes the handshake, reads the request, sends the start of an answer
// and then nothing (or, dripping, two bytes a second), until the client goes away.
class StalledServer {
public:
    explicit StalledServer(const TestPki& pki, bool drip = false) : drip_(drip) {
        context_ = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate_chain_file(context_, pki.server_certificate.c_str());
        SSL_CTX_use_PrivateKey_file(context_, pki.server_key.c_str(), SSL_FILETYPE_PEM);
        listening_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(listening_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listening_, 64) != 0) {
            throw std::runtime_error("cannot listen");
        }
        socklen_t length = sizeof address;
        ::getsockname(listening_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        acceptor_ = std::thread([this] { accept_loop(); });
    }
    ~StalledServer() {
        stopping_ = true;
        acceptor_.join();
        {
            std::lock_guard lock(mutex_);
            for (auto& thread : connections_) {
                thread.join();
            }
        }
        ::close(listening_);
        SSL_CTX_free(context_);
    }
    int port() const { return port_; }
    // Requests that got the start of an answer.
    int answered() const { return answered_; }
    int dripped() const { return dripped_; }

private:
    void accept_loop() {
        while (!stopping_) {
            pollfd entry{listening_, POLLIN, 0};
            if (::poll(&entry, 1, 50) <= 0) {
                continue;
            }
            const int fd = ::accept(listening_, nullptr, nullptr);
            if (fd < 0) {
                continue;
            }
            std::lock_guard lock(mutex_);
            connections_.emplace_back([this, fd] { serve(fd); });
        }
    }
    void serve(int fd) {
        timeval timeout{0, 100 * 1000};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        SSL* ssl = SSL_new(context_);
        SSL_set_fd(ssl, fd);
        bool answered = false;
        char buffer[4096];
        for (int handshake = SSL_accept(ssl); !stopping_;) {
            if (handshake != 1) {
                const int error = SSL_get_error(ssl, handshake);
                if (error != SSL_ERROR_WANT_READ) {
                    break;
                }
                handshake = SSL_accept(ssl);
                continue;
            }
            std::size_t got = 0;
            if (SSL_read_ex(ssl, buffer, sizeof buffer, &got) == 1) {
                if (!answered) {
                    const std::string start = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                              "Content-Length: 4000\r\n\r\n{\"schema_version\":";
                    std::size_t written = 0;
                    SSL_write_ex(ssl, start.data(), start.size(), &written);
                    answered = true;
                    ++answered_;
                }
                continue;
            }
            const int error = SSL_get_error(ssl, 0);
            ERR_clear_error();
            if (error != SSL_ERROR_WANT_READ && !(error == SSL_ERROR_SYSCALL && errno == EAGAIN)) {
                break;  // the client went away
            }
            if (answered && drip_) {
                std::size_t written = 0;
                if (SSL_write_ex(ssl, " ", 1, &written) != 1) {
                    break;
                }
                ++dripped_;
                std::this_thread::sleep_for(std::chrono::milliseconds(400));
            }
        }
        ERR_clear_error();
        SSL_free(ssl);
        ::close(fd);
    }

    SSL_CTX* context_ = nullptr;
    int listening_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> answered_{0};
    std::atomic<int> dripped_{0};
    const bool drip_;
    std::thread acceptor_;
    std::mutex mutex_;
    std::vector<std::thread> connections_;
};

struct ExitStatus {
    bool exited = false;
    int code = -1;
    int signal = 0;
};

ExitStatus run_probe(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(QV_EXIT_PROBE));
    for (const auto& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_t child = 0;
    if (::posix_spawn(&child, QV_EXIT_PROBE, nullptr, nullptr, argv.data(), environ) != 0) {
        return {};
    }
    int status = 0;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > give_up) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return {};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ExitStatus result;
    result.exited = WIFEXITED(status);
    result.code = result.exited ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return result;
}

TEST(UpdateExit, LeavingDuringAStalledCheckAlwaysEndsCleanly) {
    // The server writes to clients that may just have left.
    std::signal(SIGPIPE, SIG_IGN);
    TempDir dir;
    const TestPki pki = create_test_pki(dir.path(), {TEST_API_HOST});
    StalledServer server(pki);
    const std::string api_root = std::string("https://") + TEST_API_HOST + "/api/v1";
    const std::string connect_to = std::string(TEST_API_HOST) + ":443:127.0.0.1:" + std::to_string(server.port());
    for (int run = 0; run < 100; ++run) {
        // From before the connection to well into the wait for the rest of the answer.
        const std::string delay = std::to_string((run * 37) % 150);
        const ExitStatus status = run_probe({api_root, pki.ca_certificate.string(), connect_to, delay});
        ASSERT_TRUE(status.exited) << "run " << run << " (after " << delay << " ms): signal " << status.signal;
        ASSERT_EQ(status.code, 0) << "run " << run;
    }
    // Most runs left while their check was waiting for the rest of the answer.
    EXPECT_GT(server.answered(), 50);
}

class CollectingSink final : public updates::TransferSink {
public:
    bool on_head(const updates::ResponseHead&) override { return true; }
    bool on_body(const char*, std::size_t size) override {
        received += size;
        return true;
    }
    std::size_t received = 0;
};

TEST(StalledTransfers, AServerThatDripsIsGivenUpLikeASilentOne) {
    std::signal(SIGPIPE, SIG_IGN);
    TempDir dir;
    const TestPki pki = create_test_pki(dir.path(), {TEST_API_HOST});
    StalledServer server(pki, true);
    updates::HttpsOptions https;
    https.ca_file = pki.ca_certificate.string();
    https.connect_to = {std::string(TEST_API_HOST) + ":443:127.0.0.1:" + std::to_string(server.port())};
    updates::TransferRequest request;
    request.url = std::string("https://") + TEST_API_HOST + "/api/v1/updates/check";
    request.inactivity_timeout = std::chrono::seconds(2);
    request.total_timeout = std::chrono::seconds(20);  // only so that a failure does not hang
    CollectingSink sink;
    const auto started = std::chrono::steady_clock::now();
    const auto result = updates::perform_transfer(request, https, sink);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(result.outcome, updates::TransferOutcome::NetworkFailure);
    // Given up for its rate while the drip still came, not for silence or a closed connection.
    EXPECT_GE(server.dripped(), 3);
    EXPECT_GT(took, std::chrono::milliseconds(1900));
    EXPECT_LT(took, std::chrono::seconds(8));
}

TEST(StalledTransfers, ATransferEndsSoonAfterTheApplicationLeaves) {
    std::signal(SIGPIPE, SIG_IGN);
    TempDir dir;
    const TestPki pki = create_test_pki(dir.path(), {TEST_API_HOST});
    StalledServer server(pki);
    std::atomic<bool> leaving{false};
    updates::HttpsOptions https;
    https.ca_file = pki.ca_certificate.string();
    https.connect_to = {std::string(TEST_API_HOST) + ":443:127.0.0.1:" + std::to_string(server.port())};
    https.leaving = &leaving;
    updates::TransferRequest request;
    request.url = std::string("https://") + TEST_API_HOST + "/api/v1/updates/check";
    CollectingSink sink;
    std::chrono::steady_clock::time_point raised;
    std::thread raise([&leaving, &server, &raised] {
        while (server.answered() == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        raised = std::chrono::steady_clock::now();
        leaving = true;
    });
    const auto result = updates::perform_transfer(request, https, sink);
    const auto ended = std::chrono::steady_clock::now();
    raise.join();
    EXPECT_EQ(result.outcome, updates::TransferOutcome::Cancelled);
    // The transfer looks at the flag ten times a second; libcurl's own callback waits up to one.
    EXPECT_LT(ended - raised, std::chrono::milliseconds(600));
}

}  // namespace
}  // namespace qv::testing
