// The network module on real links: adapters read from the kernel inside the test's own network
// namespaces (the veth pair is virtual and rejected), the selection given a usable adapter by an
// injected source, and the local receiver test against the real bridge listener and small servers
// bound to the desktop side's LAN address. No traffic leaves the namespaces the test made.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include "adapter_printer.h"
#include "bridge/bridge_server.h"
#include "bridge/rate_limiter.h"
#include "common/app_log.h"
#include "common/clock.h"
#include "mobile/network/mobile_network.h"
#include "mobile/network/network_settings.h"
#include "mobile/network/receiver_probe.h"
#include "mobile/network/sync_endpoints.h"
#include "mobile/network/system_adapter_source.h"
#include "namespace_adapter_source.h"
#include "support/net_namespace.h"
#include "support/temp_app_data.h"

namespace qv::mobile_network {
namespace {

using testing::NetNamespacePair;
using testing::NetSide;

// The desktop side's address; the endpoint expectations below show it as 192.168.50.2.
const std::string DESKTOP = NetNamespacePair::DESKTOP_ADDRESS;

// Builds an expected adapter. The last member is set from whether `reason` is empty, so a record
// with a rejection reason carries false there and one without carries true.
Adapter record(std::string name, std::string description, std::string ip, std::string gateway, bool connected,
               std::string_view reason) {
    Adapter a{std::move(name), std::move(description), std::move(ip), std::move(gateway),
              connected,       std::string(reason),    reason.empty()};
    return a;
}

using VethAsEthernetSource = testing::DesktopVethAsEthernetSource;

// Each test gets the namespace pair through `pair()` and a temporary directory in `dir_` for the
// settings and database files.
class LanTest : public testing::NetNamespaceTest {
protected:
    testing::TempDir dir_;
};

TEST_F(LanTest, KernelAdaptersOfEachNamespaceAreReadAndTheVethIsRejectedAsVirtual) {
    // The source is created inside the lambda so the netlink read happens in whichever namespace
    // `run_in` runs it.
    const auto read = [] {
        NetlinkAdapterSource source;
        return list_mobile_adapters(source);
    };
    // Loopback comes first, then the veth. Only the desktop veth reports a gateway, and both are
    // rejected, the loopback for being loopback and the veth for being virtual.
    EXPECT_EQ(pair().run_in(NetSide::desktop, read),
              (std::vector<Adapter>{
                  record("lo", "Software Loopback Interface", "127.0.0.1", "", true, REASON_LOOPBACK),
                  record("qvdesk0", "Virtual network link (veth)", DESKTOP, NetNamespacePair::GATEWAY_ADDRESS,
                         true, REASON_VIRTUAL),
              }));
    EXPECT_EQ(pair().run_in(NetSide::phone, read),
              (std::vector<Adapter>{
                  record("lo", "Software Loopback Interface", "127.0.0.1", "", true, REASON_LOOPBACK),
                  record("qvphone0", "Virtual network link (veth)", NetNamespacePair::PHONE_ADDRESS, "", true,
                         REASON_VIRTUAL),
              }));

    // The first primary address counts, not a secondary one; a link that is down is disconnected.
    ASSERT_EQ(pair()
                  .exec_in(NetSide::desktop, {"ip", "address", "add", "192.168.50.20/24", "dev", "qvdesk0"})
                  .exit_code,
              0);
    // The secondary address is added first and then the link is taken down, so one read checks
    // both the address choice and the link state.
    ASSERT_EQ(pair().exec_in(NetSide::desktop, {"ip", "link", "set", "qvdesk0", "down"}).exit_code, 0);
    const std::vector<Adapter> after = pair().run_in(NetSide::desktop, read);
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[1].ip, DESKTOP);
    EXPECT_FALSE(after[1].connected);
    EXPECT_EQ(after[1].rejection_reason, REASON_DISCONNECTED);
}

// Each call builds a fresh source, and both results read the same settings file.
TEST_F(LanTest, SelectionAndEndpointsFollowTheSourceAndTheSavedPreference) {
    // No settings file exists here until `save_network_settings` writes one further down.
    const auto settings = dir_.path() / MOBILE_NETWORK_SETTINGS_FILE;
    const auto endpoints = [&settings](bool veth_as_ethernet) {
        std::unique_ptr<AdapterSource> source;
        if (veth_as_ethernet) {
            source = std::make_unique<VethAsEthernetSource>();
        } else {
            source = std::make_unique<NetlinkAdapterSource>();
        }
        return std::pair{get_local_network_ip(settings, *source),
                         get_mobile_sync_endpoint_url(settings, *source)};
    };
    // The system's own view: nothing eligible, so the listener would not start.
    EXPECT_EQ(pair().run_in(NetSide::desktop, [&] { return endpoints(false); }),
              (std::pair<std::string, std::string>{"127.0.0.1", "http://127.0.0.1:5057/mobile-sync"}));
    // The same link presented as an Ethernet card is the only eligible adapter.
    EXPECT_EQ(pair().run_in(NetSide::desktop, [&] { return endpoints(true); }),
              (std::pair<std::string, std::string>{DESKTOP, "http://192.168.50.2:5057/mobile-sync"}));
    // A saved preference that is not eligible does not stand in the way of the only adapter.
    save_network_settings(settings, {"192.168.50.99", ""});
    EXPECT_EQ(pair().run_in(NetSide::desktop, [&] { return endpoints(true).first; }), DESKTOP);
    // Takes neither settings nor source, and is expected to give loopback on port 5055 rather than
    // the LAN port 5057.
    EXPECT_EQ(get_local_mobile_sync_test_url(), "http://127.0.0.1:5055/mobile-sync");
}

// A listening socket on the desktop side's LAN address that treats each connection as told.
class TinyServer {
public:
    using Behaviour = std::function<void(int connection)>;

    // `sin_port` stays zero from the value-initialised address, so the kernel picks the port and
    // `getsockname` reads it back. With `accept` false no thread runs, and incoming connections
    // only wait in the backlog.
    TinyServer(NetNamespacePair& pair, Behaviour behaviour, int backlog = 8, bool accept = true)
        : behaviour_(std::move(behaviour)) {
        // The socket is created in the desktop namespace and stays bound there, while the test
        // thread keeps using the descriptor afterwards.
        listener_ = pair.run_in(NetSide::desktop, [backlog] {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            ::inet_pton(AF_INET, NetNamespacePair::DESKTOP_ADDRESS, &address.sin_addr);
            if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
                ::listen(fd, backlog) != 0) {
                throw std::runtime_error("cannot listen in the desktop namespace");
            }
            return fd;
        });
        sockaddr_in bound{};
        socklen_t length = sizeof bound;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&bound), &length);
        port_ = ntohs(bound.sin_port);
        if (accept) {
            thread_ = std::thread([this] { serve(); });
        }
    }
    // `stopping_` is set first, and the shutdown makes a blocked `accept` fail so that `serve`
    // returns. The join comes before any close, so `held_` is no longer being appended to when it
    // is walked.
    ~TinyServer() {
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        if (thread_.joinable()) {
            thread_.join();
        }
        ::close(listener_);
        for (int fd : held_) {
            ::close(fd);
        }
    }
    int port() const { return port_; }
    int listener() const { return listener_; }

private:
    // Connections are handled one at a time on the server thread. A connection whose behaviour
    // blocks keeps later ones waiting.
    void serve() {
        while (!stopping_) {
            const int connection = ::accept(listener_, nullptr, nullptr);
            if (connection < 0) {
                return;
            }
            // The connection is kept in `held_` and closed only by the destructor, so a behaviour
            // that writes nothing leaves the peer waiting rather than seeing the socket close.
            behaviour_(connection);
            held_.push_back(connection);
        }
    }

    Behaviour behaviour_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    // Touched only by the server thread until the join in the destructor.
    std::vector<int> held_;
    std::thread thread_;
};

// Reads the request head, then answers `response` and closes the sending side.
TinyServer::Behaviour answer_with(std::string response) {
    // Reads until the blank line that ends the head. If the peer closes or errors before then, it
    // returns without answering. The response is written in one call, and shutting down the write
    // side gives the client end-of-file.
    return [response](int connection) {
        std::string head;
        char buffer[1024];
        while (head.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = ::read(connection, buffer, sizeof buffer);
            if (n <= 0) {
                return;
            }
            head.append(buffer, static_cast<std::size_t>(n));
        }
        [[maybe_unused]] const auto written = ::write(connection, response.data(), response.size());
        ::shutdown(connection, SHUT_WR);
    };
}

TEST_F(LanTest, LocalReceiverTestCategories) {
    // A short timeout for the probe, so the "never answers" case ends in about half a second.
    constexpr auto SHORT = std::chrono::milliseconds(500);
    // Expected results use three members: two flags and a category string.
    const LocalTestResult ready{true, true, std::string(LOCAL_TEST_READY)};
    const LocalTestResult invalid_answer{true, false, std::string(LOCAL_TEST_RESPONSE_INVALID)};
    struct Case {
        const char* label;
        TinyServer::Behaviour behaviour;
        LocalTestResult expected;
    };
    // Only a 200 carrying the health body counts as ready. Every other reply, and a close without
    // one, is an invalid response. Silence after connecting is a TCP timeout that still keeps the
    // first flag true.
    const Case cases[] = {
        {"200 with the health body",
         answer_with(
             "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 11\r\n\r\n{\"ok\":true}"),
         ready},
        {"404", answer_with("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"), invalid_answer},
        {"204 is not 200", answer_with("HTTP/1.1 204 No Content\r\n\r\n"), invalid_answer},
        {"500", answer_with("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n"),
         invalid_answer},
        {"not HTTP", answer_with("hello there\r\n"), invalid_answer},
        {"closed without an answer", [](int connection) { ::shutdown(connection, SHUT_RDWR); },
         invalid_answer},
        {"never answers", [](int) {}, {true, false, std::string(LOCAL_TEST_TCP_TIMEOUT)}},
    };
    // Each case gets its own server and port, and the server is destroyed at the end of the
    // iteration.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TinyServer server(pair(), c.behaviour);
        const int port = server.port();
        EXPECT_EQ(pair().run_in(NetSide::desktop,
                                [port, SHORT] { return test_receiver_locally(DESKTOP, port, SHORT); }),
                  c.expected);
    }

    // Nothing listening: refused.
    int closed_port = 0;
    {
        // The server is destroyed at the end of the block, so its port has no listener when the
        // probe runs. The expected result is the default-constructed one.
        TinyServer gone(pair(), [](int) {});
        closed_port = gone.port();
    }
    EXPECT_EQ(
        pair().run_in(NetSide::desktop,
                      [closed_port, SHORT] { return test_receiver_locally(DESKTOP, closed_port, SHORT); }),
        LocalTestResult{});

    // A listener whose accept queue is full drops new connection attempts: the connection times out.
    TinyServer full(pair(), {}, 0, false);
    std::vector<int> fillers;
    pair().run_in(NetSide::desktop, [&] {
        // Non-blocking connects are made until one is still not writable after 500 ms. That
        // attempt is waiting, which shows the queue is full. At most four sockets are opened.
        for (int attempt = 0; attempt < 4; ++attempt) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(static_cast<uint16_t>(full.port()));
            ::inet_pton(AF_INET, NetNamespacePair::DESKTOP_ADDRESS, &address.sin_addr);
            ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
            fillers.push_back(fd);
            pollfd pfd{fd, POLLOUT, 0};
            if (::poll(&pfd, 1, 500) == 0) {
                break;  // this one is already waiting: the queue is full
            }
        }
    });
    const int full_port = full.port();
    EXPECT_EQ(pair().run_in(NetSide::desktop,
                            [full_port, SHORT] { return test_receiver_locally(DESKTOP, full_port, SHORT); }),
              (LocalTestResult{false, false, std::string(LOCAL_TEST_TCP_TIMEOUT)}));
    // The fillers stay open through the probe so the queue remains full.
    for (int fd : fillers) {
        ::close(fd);
    }
}

TEST_F(LanTest, RefusedAddressesAndPortsMakeNoConnection) {
    // Listeners on loopback and on the LAN address that count the connections they get.
    std::atomic<int> connections{0};
    // The counter is incremented on the server thread, hence the atomic.
    TinyServer lan(pair(), [&connections](int) { ++connections; });
    const int port = lan.port();
    // A second listener on the same port but on loopback, never accepted from. Any connection to
    // it would sit in its queue and show up in the poll below.
    const auto loopback = pair().run_in(NetSide::desktop, [port] {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0) {
            throw std::runtime_error("cannot listen on loopback");
        }
        return fd;
    });
    const std::pair<std::string, int> refused[] = {
        {"127.0.0.1", port}, {"127.1.2.3", port},     {"8.8.8.8", port},       {"100.64.0.1", port},
        {"0.0.0.0", port},   {"192.168.050.2", port}, {"192.168.50.2 ", port}, {"", port},
        {DESKTOP, 0},        {DESKTOP, 65536},        {DESKTOP, -1},
    };
    for (const auto& [ip, p] : refused) {
        SCOPED_TRACE(ip + ":" + std::to_string(p));
        // No timeout is passed, so the probe's default applies.
        EXPECT_EQ(pair().run_in(NetSide::desktop, [&ip, p] { return test_receiver_locally(ip, p); }),
                  (LocalTestResult{false, false, std::string(LOCAL_TEST_RESPONSE_INVALID)}));
    }
    // A zero timeout checks only for a connection already waiting in the loopback queue.
    pollfd pfd{loopback, POLLIN, 0};
    EXPECT_EQ(::poll(&pfd, 1, 0), 0) << "the loopback listener was connected to";
    ::close(loopback);
    // The LAN listener's counter confirms that none of the refused entries reached the real
    // address either.
    EXPECT_EQ(connections.load(), 0);
}

TEST_F(LanTest, BridgeLanListenerOnTheSelectedAddressIsReady) {
    SystemClock clock;
    app_log::Logger logger;
    bridge::RateBucket rate_events(clock);
    bridge::BridgeServerConfig config;
    config.database_file = dir_.path() / "pellamon.db";
    // Port 0 for both listeners, so the kernel chooses the ports.
    config.http_port = 0;
    config.https_port = 0;
    bridge::BridgeServer server(config, logger, rate_events);

    // `value()` throws if the selection finds no adapter, which would fail the test before the
    // listener is started.
    const std::string address = pair().run_in(NetSide::desktop, [] {
        VethAsEthernetSource source;
        return select_mobile_adapter(list_mobile_adapters(source)).value().ip;
    });
    ASSERT_EQ(address, DESKTOP);
    // Bound from inside the desktop namespace: the listener's socket lives there.
    pair().run_in(NetSide::desktop, [&] { server.lan_listener().start(address, 0); });
    // Sets the server's mobile-sync LAN flag to true before the probe.
    server.set_mobile_sync_lan_started(true);
    const int port = server.lan_listener().port();

    {
        // A proxy from the environment (here one that refuses everything) is never used.
        testing::ScopedEnv http_proxy("http_proxy", "http://192.168.50.3:9");
        testing::ScopedEnv all_proxy("ALL_PROXY", "http://192.168.50.3:9");
        EXPECT_EQ(pair().run_in(NetSide::desktop, [&] { return test_receiver_locally(address, port); }),
                  (LocalTestResult{true, true, std::string(LOCAL_TEST_READY)}));
    }
    // After the stop, the same address and port are expected to give the default-constructed
    // result, as a port with no listener does.
    server.lan_listener().stop();
    EXPECT_EQ(pair().run_in(NetSide::desktop, [&] { return test_receiver_locally(address, port); }),
              LocalTestResult{});
}

}  // namespace
}  // namespace qv::mobile_network
