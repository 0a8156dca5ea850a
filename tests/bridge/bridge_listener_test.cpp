// The listeners under hostile clients, on loopback with real sockets: slow and idle clients
// must not keep others waiting, every client has one total time limit for its request, heads
// are bounded, the number of connections is capped, and stopping a listener ends its
// connections at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/listener.h"
#include "bridge_server_fixture.h"

namespace qv::bridge::testing {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using Mode = RawConnection::Mode;

constexpr const char* PARTIAL_HEAD = "POST /email-context HTTP/1.1\r\nHost: 127.0.0.1\r\n";

std::string local_address(int last) {
    return "127.0.0." + std::to_string(last);
}

// Polls "/health" until it answers, for places to free up once the listener has seen clients go.
bool health_answers_soon(int port) {
    for (int attempt = 0; attempt < 50; ++attempt) {
        const auto res = send(port, false, {"GET", "/health"});
        if (res && res->status == 200) {
            return true;
        }
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

// Sends one more header line to each connection about once a second until stopped, at most
// `rounds` times.
class Trickle {
public:
    Trickle(std::vector<std::unique_ptr<RawConnection>>& connections, int rounds)
        : thread_([this, &connections, rounds] {
              for (int round = 0; round < rounds && !stop_; ++round) {
                  for (int step = 0; step < 20 && !stop_; ++step) {
                      std::this_thread::sleep_for(50ms);
                  }
                  for (auto& connection : connections) {
                      connection->send("X-Trickle-" + std::to_string(round) + ": more\r\n");
                  }
              }
          }) {}
    ~Trickle() { stop(); }
    void stop() {
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST_F(BridgeServerTest, SlowAndIdleClientsDoNotDelayOtherClients) {
    for (const auto kind : {ListenerKind::LoopbackHttp, ListenerKind::LoopbackHttps}) {
        const bool tls = kind == ListenerKind::LoopbackHttps;
        SCOPED_TRACE(tls ? "HTTPS" : "HTTP");
        const int port = port_of(kind);
        // From several addresses, each within its share of connections.
        std::vector<std::unique_ptr<RawConnection>> slow;
        for (int i = 0; i < 40; ++i) {
            slow.push_back(
                std::make_unique<RawConnection>(port, tls ? Mode::Tls : Mode::Plain, local_address(10 + i % 5)));
            ASSERT_TRUE(slow.back()->send(PARTIAL_HEAD));
        }
        std::vector<std::unique_ptr<RawConnection>> idle;
        for (int i = 0; i < 10; ++i) {
            idle.push_back(std::make_unique<RawConnection>(port, Mode::TcpOnly, local_address(20)));
        }
        Trickle trickle(slow, 4);

        const auto res = call(kind, {"POST", "/email-context", {}, "{}", "application/json"});
        ASSERT_TRUE(res) << httplib::to_string(res.error());
        EXPECT_EQ(res->status, 200);
        trickle.stop();

        // Answered while every slow and idle client was still being waited for.
        for (auto& connection : slow) {
            EXPECT_FALSE(connection->heard_back());
        }
        for (auto& connection : idle) {
            EXPECT_FALSE(connection->heard_back());
        }
    }
}

TEST_F(BridgeServerTest, EveryClientHasOneTotalTimeLimitForItsRequest) {
    // Each line arrives long before any wait for a single read could end; only a limit on the
    // whole request ends these. Clients that never begin are closed without an answer.
    struct Client {
        const char* name;
        std::unique_ptr<RawConnection> connection;
        bool trickles;
    };
    std::vector<Client> clients;
    clients.push_back(
        {"trickling HTTP", std::make_unique<RawConnection>(port_of(ListenerKind::LoopbackHttp)), true});
    clients.push_back({"trickling HTTPS",
                       std::make_unique<RawConnection>(port_of(ListenerKind::LoopbackHttps), Mode::Tls),
                       true});
    clients.push_back({"idle HTTP",
                       std::make_unique<RawConnection>(port_of(ListenerKind::LoopbackHttp), Mode::TcpOnly),
                       false});
    clients.push_back({"idle before the TLS handshake",
                       std::make_unique<RawConnection>(port_of(ListenerKind::LoopbackHttps), Mode::TcpOnly),
                       false});
    for (auto& client : clients) {
        if (client.trickles) {
            client.connection->send(PARTIAL_HEAD);
        }
    }

    // At most ten seconds, twice the limit.
    std::vector<bool> heard(clients.size(), false);
    for (int round = 0; round < 40 && std::count(heard.begin(), heard.end(), false) > 0; ++round) {
        std::this_thread::sleep_for(250ms);
        for (std::size_t i = 0; i < clients.size(); ++i) {
            if (!heard[i] && clients[i].trickles) {
                clients[i].connection->send("X-Line-" + std::to_string(round) + ": slow\r\n");
            }
            heard[i] = heard[i] || clients[i].connection->heard_back();
        }
    }
    for (std::size_t i = 0; i < clients.size(); ++i) {
        SCOPED_TRACE(clients[i].name);
        ASSERT_TRUE(heard[i]);
        const std::string answer = clients[i].connection->receive_until("\"ok\":false}");
        if (clients[i].trickles) {
            EXPECT_TRUE(answer.starts_with("HTTP/1.1 408")) << answer;
            EXPECT_NE(answer.find(R"({"error":"The request could not be read.","ok":false})"),
                      std::string::npos);
            EXPECT_NE(answer.find("X-Content-Type-Options: nosniff"), std::string::npos);
        } else {
            EXPECT_EQ(answer, "");
        }
    }
}

TEST_F(BridgeServerTest, HeadsOverTheirLimitsAreRefused) {
    const auto request_with_fields = [](int count) {
        std::string request = "GET /health HTTP/1.1\r\n";
        for (int i = 0; i < count; ++i) {
            request += "X-Field-" + std::to_string(i) + ": value\r\n";
        }
        return request + "\r\n";
    };
    struct Case {
        const char* name;
        std::string request;
        int status;
    };
    const std::vector<Case> cases = {
        {"100 fields", request_with_fields(100), 200},
        {"101 fields", request_with_fields(101), 431},
        {"a field of 20 KiB", "GET /health HTTP/1.1\r\nX-Big: " + std::string(20 * 1024, 'a') + "\r\n\r\n",
         431},
        {"a request line of 20 KiB", "GET /health?" + std::string(20 * 1024, 'q') + " HTTP/1.1\r\n\r\n", 431},
        // A head that never ends is not read to its end.
        {"a megabyte of one field", "GET /health HTTP/1.1\r\nX-Big: " + std::string(1000 * 1000, 'a'), 431},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawConnection connection(server_->bridge_port());
        for (std::size_t at = 0; at < c.request.size() && connection.send(c.request.substr(at, 16 * 1024));
             at += 16 * 1024) {
        }
        const std::string answer = connection.receive_until("}");
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 " + std::to_string(c.status))) << answer.substr(0, 200);
        if (c.status == 431) {
            EXPECT_NE(answer.find(R"({"error":"Request is too large.","ok":false})"), std::string::npos);
        }
    }
}

TEST_F(BridgeServerTest, ConnectionsBeyondTheCapAreClosedAtOnce) {
    const int port = server_->bridge_port();
    const std::size_t per_address = max_connections_per_address(ListenerKind::LoopbackHttp);
    std::vector<std::unique_ptr<RawConnection>> held;
    for (std::size_t i = 0; i < MAX_CONNECTIONS_PER_LISTENER; ++i) {
        held.push_back(std::make_unique<RawConnection>(port, Mode::TcpOnly,
                                                       local_address(10 + static_cast<int>(i / per_address))));
    }
    {
        RawConnection extra(port, Mode::Plain, local_address(100));
        extra.send("GET /health HTTP/1.1\r\n\r\n");
        // Closed without an answer while the others are still waited for.
        EXPECT_EQ(extra.receive_until("HTTP/1.1"), "");
        EXPECT_TRUE(extra.heard_back());
    }
    for (auto& connection : held) {
        EXPECT_FALSE(connection->heard_back());
    }
    held.clear();
    EXPECT_TRUE(health_answers_soon(port));
}

// Idle connections never reach the request limits; one address once held every slot.
TEST_F(BridgeServerTest, OneAddressCannotTakeEveryConnection) {
    for (const auto kind : {ListenerKind::LoopbackHttp, ListenerKind::LoopbackHttps}) {
        SCOPED_TRACE(kind == ListenerKind::LoopbackHttp ? "HTTP" : "HTTPS");
        const int port = port_of(kind);
        const std::size_t share = max_connections_per_address(kind);
        std::vector<std::unique_ptr<RawConnection>> idle;
        for (std::size_t i = 0; i < MAX_CONNECTIONS_PER_LISTENER; ++i) {
            idle.push_back(std::make_unique<RawConnection>(port, Mode::TcpOnly, local_address(3)));
        }
        // Those beyond the address's share are closed at once, the first ones are waited for.
        std::size_t closed = 0;
        for (int round = 0; round < 40 && closed < idle.size() - share; ++round) {
            std::this_thread::sleep_for(25ms);
            closed = static_cast<std::size_t>(std::count_if(
                idle.begin(), idle.end(), [](const auto& connection) { return connection->heard_back(); }));
        }
        EXPECT_EQ(closed, idle.size() - share);
        for (std::size_t i = 0; i < share; ++i) {
            EXPECT_FALSE(idle[i]->heard_back()) << i;
        }
        const auto res = call(kind, {"GET", "/health"});
        ASSERT_TRUE(res) << httplib::to_string(res.error());
        EXPECT_EQ(res->status, 200);
    }
}

// A phone on a weak link: the body may take longer than the head's limit while it keeps coming;
// a body that stops is still ended.
TEST_F(BridgeServerTest, ABodyMayTakeItsTimeWhileItKeepsArriving) {
    constexpr std::size_t BODY = 262144;
    const int port = server_->bridge_port();
    RawConnection weak(port, Mode::Plain, local_address(30));
    RawConnection stalled(port, Mode::Plain, local_address(31));
    const std::string head = "POST /mobile-sync HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: " +
                             std::to_string(BODY) + "\r\n\r\n";
    ASSERT_TRUE(weak.send(head));
    ASSERT_TRUE(stalled.send(head + std::string(1000, ' ')));
    // 4000 bytes every 100 ms: 40 KB/s, six and a half seconds for the whole body.
    const auto started = std::chrono::steady_clock::now();
    std::optional<std::chrono::steady_clock::duration> stalled_ended;
    for (std::size_t sent = 0; sent < BODY;) {
        const std::size_t piece = std::min<std::size_t>(4000, BODY - sent);
        ASSERT_TRUE(weak.send(std::string(piece, ' '))) << sent;
        sent += piece;
        std::this_thread::sleep_for(100ms);
        if (!stalled_ended && stalled.heard_back()) {
            stalled_ended = std::chrono::steady_clock::now() - started;
        }
    }
    EXPECT_GT(std::chrono::steady_clock::now() - started, 6s);
    const std::string answer = weak.receive_until("}");
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << answer.substr(0, 200);
    EXPECT_NE(answer.find(R"({"ok":true,"received":262144})"), std::string::npos) << answer;

    ASSERT_TRUE(stalled_ended);
    EXPECT_GT(*stalled_ended, 4s);
    EXPECT_LT(*stalled_ended, 6500ms);
    EXPECT_TRUE(stalled.receive_until("}").starts_with("HTTP/1.1 408"));
}

// Bodies of one-byte chunks once held the network thread for seconds: the parser moved all it
// had pending per chunk, and one connection was read until it ran dry.
TEST_F(BridgeServerTest, TinyChunkUploadsDoNotStallTheListener) {
    const int port = server_->bridge_port();
    std::string upload = "POST /mobile-sync HTTP/1.1\r\nContent-Type: application/json\r\n"
                         "Transfer-Encoding: chunked\r\n\r\n";
    for (std::size_t i = 0; i < 262144; ++i) {
        upload += "1\r\n \r\n";
    }
    upload += "0\r\n\r\n";
    std::atomic<int> finished{0};
    std::atomic<int> accepted{0};
    std::vector<std::thread> uploads;
    for (int i = 0; i < 8; ++i) {
        uploads.emplace_back([&, i] {
            RawConnection connection(port, Mode::Plain, local_address(40 + i));
            for (std::size_t at = 0; at < upload.size(); at += 16 * 1024) {
                if (!connection.send(upload.substr(at, 16 * 1024))) {
                    break;
                }
            }
            if (connection.receive_until("}").find(R"("received":262144)") != std::string::npos) {
                ++accepted;
            }
            ++finished;
        });
    }
    std::vector<std::chrono::steady_clock::duration> waits;
    while (finished < 8) {
        const auto started = std::chrono::steady_clock::now();
        const auto res = send(port, false, {"GET", "/health"});
        if (finished < 8) {
            waits.push_back(std::chrono::steady_clock::now() - started);
        }
        ASSERT_TRUE(res) << httplib::to_string(res.error());
        EXPECT_EQ(res->status, 200);
        std::this_thread::sleep_for(10ms);
    }
    for (auto& thread : uploads) {
        thread.join();
    }
    EXPECT_EQ(accepted, 8);
    ASSERT_FALSE(waits.empty());
    EXPECT_LT(*std::max_element(waits.begin(), waits.end()), 200ms);
}

// "/health" and the version facts are answered on the network thread: with every worker held
// by a slow handler they still answer at once instead of queueing behind it.
TEST_F(BridgeServerTest, HealthAnswersWhileEveryWorkerIsBusy) {
    const int port = port_of(ListenerKind::LoopbackHttp);
    std::vector<std::unique_ptr<RawConnection>> held;
    for (std::size_t i = 0; i < REQUEST_WORKERS_PER_LISTENER; ++i) {
        held.push_back(std::make_unique<RawConnection>(port, Mode::Plain, local_address(30)));
        ASSERT_TRUE(held.back()->send("GET /held HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    }
    ASSERT_TRUE(gate_.wait_for_handler());
    std::this_thread::sleep_for(300ms);  // the other held requests reach their workers

    const auto started = std::chrono::steady_clock::now();
    const auto res = send(port, false, {"GET", "/health"});
    const auto waited = std::chrono::steady_clock::now() - started;
    gate_.release();
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, 200);
    EXPECT_LT(waited, 2s) << "the health answer waited for a worker";
}

TEST_F(BridgeServerTest, StoppingClosesEveryConnectionAtOnce) {
    const int port = server_->outlook_addin_port();
    RawConnection slow(port, Mode::Tls);
    ASSERT_TRUE(slow.send(PARTIAL_HEAD));
    RawConnection waiting(port, Mode::Tls);
    ASSERT_TRUE(waiting.send("GET /held HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    ASSERT_TRUE(gate_.wait_for_handler());

    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(server_->stop_outlook_addin_server());
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    EXPECT_EQ(slow.receive_until("HTTP/1.1"), "");
    EXPECT_EQ(waiting.receive_until("HTTP/1.1"), "");
    // The handler finishes after its connection is gone; its answer goes nowhere.
    gate_.release();

    // The port is free again at once.
    Listener again(server_->application(), ListenerKind::LoopbackHttps);
    again.start_tls("127.0.0.1", port, certificate_->certificate, certificate_->private_key);
    const auto res = send(port, true, {"GET", "/health"});
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(json::parse(res->body).at("service"), "vantrel-mobile-sync");
}

}  // namespace
}  // namespace qv::bridge::testing
