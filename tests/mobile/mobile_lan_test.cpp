// The phone receiver on a real LAN address: two network namespaces made by the test and joined
// by a veth pair. The desktop side (192.168.50.2) selects its adapter through the adapter
// selection, starts the LAN listener, and the test phone syncs from the other namespace. No
// traffic reaches this machine's own interfaces. Needs root; without it the test fails.
#include <gtest/gtest.h>

#include <SQLiteCpp/Statement.h>

#include <chrono>
#include <fstream>
#include <thread>
#include <nlohmann/json.hpp>

#include "bridge/bridge_server.h"
#include "bridge/rate_limiter.h"
#include "common/app_log.h"
#include "common/clock.h"
#include "common/database.h"
#include "mobile/mobile_diagnostics.h"
#include "mobile/mobile_pairing_secret.h"
#include "mobile/mobile_receiver.h"
#include "mobile/mobile_routes.h"
#include "mobile/network/sync_endpoints.h"
#include "network/namespace_adapter_source.h"
#include "platform/secret_protection.h"
#include "records/schema.h"
#include "support/net_namespace.h"
#include "support/temp_app_data.h"

namespace qv::mobile_receiver {
namespace {

using nlohmann::json;
using qv::testing::NetNamespacePair;
using qv::testing::NetSide;

// Fixture that runs the receiver against a real LAN address: the base class supplies `pair()`,
// which runs commands and callables in either namespace. The database, bridge server, phone routes
// and receiver here all use files under one temporary directory.
class MobileLanTest : public qv::testing::NetNamespaceTest {
protected:
    void SetUp() override {
        NetNamespaceTest::SetUp();
        // Stops here if the base setup failed, for example without root. The test then ends
        // without building a server.
        if (HasFatalFailure()) {
            return;
        }
        // Creates the schema before the server is built, because the server config, the pairing
        // store and the queries later in the tests all name this same file.
        auto db = db::open_connection(dir_.path() / "pellamon.db");
        schema::initialize_database(*db);
        bridge::BridgeServerConfig config;
        config.database_file = dir_.path() / "pellamon.db";
        server_ = std::make_unique<bridge::BridgeServer>(config, logger_, buckets_.rate_events);
        // The last member is a callback that reads `server_` when it is called, not when the
        // context is built. That is why `server_` must already exist here.
        routes_ = std::make_unique<MobileRouteContext>(MobileRouteContext{
            clock_, protector_, secrets_, diagnostics_, buckets_.rate_events, buckets_.failed_auth_events,
            [this]() { return server_->mobile_sync_lan_started(); }});
        register_mobile_routes(server_->application(), *routes_);
        // Each health request is noted in the diagnostics; `requests_received` in the first test
        // depends on this.
        server_->set_health_request_observer([this]() { diagnostics_.note_mobile_request(); });
        receiver_ =
            std::make_unique<MobileReceiver>(*server_, diagnostics_, [this]() -> std::optional<std::string> {
                // Runs on the starting thread, inside the desktop namespace.
                qv::testing::DesktopVethAsEthernetSource adapters;
                // Reads the settings file, which need not exist, and the desktop veth presented as
                // an ethernet adapter. It returns the address to bind, or nullopt.
                return mobile_network::get_local_network_ip(dir_.path() / "mobile_network_settings.json",
                                                            adapters);
            });
        // Records `running()` at every display update. The first test expects exactly {true,
        // false}: one entry for the start and one for the stop.
        receiver_->set_display_update([this]() { shown_.push_back(receiver_->running()); });
        // Gives the receiver the name and IP of the adapter selected now, or nullopt when no
        // adapter qualifies. Like the provider above, it reads the namespace it is called in.
        receiver_->set_adapter_watch([this]() -> std::optional<SelectedAdapter> {
            qv::testing::DesktopVethAsEthernetSource adapters;
            const auto selected =
                mobile_network::get_selected_adapter(dir_.path() / "mobile_network_settings.json", adapters);
            if (!selected) {
                return std::nullopt;
            }
            return SelectedAdapter{selected->name, selected->ip};
        });
    }

    // The receiver is dropped before the server because it was built on a reference to `*server_`.
    // The base teardown runs only after both are gone.
    void TearDown() override {
        receiver_.reset();
        server_.reset();
        NetNamespaceTest::TearDown();
    }

    // Runs the test phone inside `side` with these requests.
    std::vector<json> phone(NetSide side, const std::vector<json>& requests) {
        // The requests go to the client as one JSON array in a file. Each run of the client
        // handles the whole list and prints one JSON array of answers.
        const auto file = dir_.path() / "requests.json";
        std::ofstream(file) << json(requests).dump();
        const auto result =
            pair().exec_in(side, {"python3", QV_PHONE_CLIENT, file.string()}, std::chrono::seconds(60));
        EXPECT_EQ(result.exit_code, 0) << result.output;
        // Parses without exceptions, so output that is not JSON gives a discarded value instead of
        // a throw. The fallback vector of nulls, one per request, keeps `answers[i]` and
        // `.front()` in range after a failed run.
        const auto answers = json::parse(result.output, nullptr, false);
        EXPECT_TRUE(answers.is_array()) << result.output;
        return answers.is_array() ? answers.get<std::vector<json>>() : std::vector<json>(requests.size());
    }

    // Builds one authenticated request for the client. The nonce is the call count as 32 hex
    // digits, so the third call gives 29 zeros followed by "003". The 40-byte buffer holds those
    // digits plus the terminator.
    json request(const char* path, const std::string& host = NetNamespacePair::DESKTOP_ADDRESS) {
        char nonce[40];
        std::snprintf(nonce, sizeof nonce, "%032x", ++nonces_);
        return {{"host", host},
                {"port", MOBILE_SYNC_PORT},
                {"path", path},
                {"pairing_secret", secrets_.get_or_create_mobile_sync_token()},
                {"device_id", "pixel-lan"},
                {"timestamp",
                 std::chrono::duration_cast<std::chrono::seconds>(clock_.now().time_since_epoch()).count()},
                {"nonce", nonce}};
    }

    // Declared first because members below use `dir_.path()` in their initializers, and members
    // are built in declaration order.
    qv::testing::TempDir dir_;
    SystemClock clock_;
    app_log::Logger logger_{clock_};
    bridge::RateBuckets buckets_{clock_};
    platform::UserKeySecretProtector protector_{dir_.path() / "key" / "secret-protection.key"};
    // Creates the pairing secret on first use. `request()` reads it every time, so all requests
    // carry the same secret.
    PairingSecretStore secrets_{dir_.path(), protector_, dir_.path() / "pellamon.db"};
    ReceiverDiagnostics diagnostics_{clock_};
    // Built in `SetUp`, not here, and reset in `TearDown` in the order the references between them
    // need.
    std::unique_ptr<bridge::BridgeServer> server_;
    std::unique_ptr<MobileRouteContext> routes_;
    std::unique_ptr<MobileReceiver> receiver_;
    std::vector<bool> shown_;
    // Counter behind the request nonces; it is never reused within one test.
    int nonces_ = 0;
};

TEST_F(MobileLanTest, PhoneSyncsAcrossTheLanAndTheListenerStops) {
    // Starts in the desktop namespace, since both the adapter listing and the bind must see the
    // desktop veth.
    ASSERT_TRUE(
        pair().run_in(NetSide::desktop, [this]() { return receiver_->start_mobile_sync_lan_receiver(); }));
    EXPECT_EQ(receiver_->bound_ip(), NetNamespacePair::DESKTOP_ADDRESS);
    // A second start while the listener runs is refused. It adds nothing to `shown_`.
    EXPECT_FALSE(
        pair().run_in(NetSide::desktop, [this]() { return receiver_->start_mobile_sync_lan_receiver(); }));
    auto record = diagnostics_.snapshot();
    EXPECT_EQ(record.state, "Ready");
    EXPECT_EQ(record.bound_interface, "192.168.50.2");
    EXPECT_EQ(record.advertised_endpoint, "http://192.168.50.2:5057/mobile-sync");
    // Right after the start, the last result is the bind itself; no request has come in yet.
    EXPECT_EQ(record.last_request_result, "LISTENER_BOUND");

    // Five requests in one client run: a GET health check, pairing, an authenticated test, a sync
    // with one item, and a path the LAN port does not serve.
    json health = request("/health");
    health["method"] = "GET";
    json pairing = request("/mobile-pair");
    pairing["device_name"] = "  Field phone  ";
    json items = request("/mobile-sync");
    items["items_text"] = R"([{"external_id":"lan-1","source":"sms","timestamp":"2024-05-01T10:20:30Z",)"
                          R"("sender":"+1 555 0199","text":"not to be kept"}])";
    json wrong_path = request("/addin-version");
    wrong_path["raw_body"] = "{}";
    const auto answers = phone(NetSide::phone, {health, pairing, request("/mobile-test"), items, wrong_path});
    ASSERT_EQ(answers.size(), 5u);
    EXPECT_EQ(json::parse(answers[0]["body"].get<std::string>())["receiver_ready"], true);
    EXPECT_EQ(answers[1]["status"], 200) << answers[1];
    EXPECT_EQ(json::parse(answers[2]["body"].get<std::string>()),
              (json{{"ok", true}, {"authenticated", true}, {"sync_ready", true}}));
    const auto synced = json::parse(answers[3]["body"].get<std::string>());
    // One item in `items_text` gives one inserted row. The queries below check that row's source
    // and sender.
    EXPECT_EQ(synced["inserted_count"], 1) << synced;
    EXPECT_EQ(answers[4]["status"], 404);  // only the phone's paths on the LAN port

    {
        // A separate connection, closed at the end of the block, reads what the server wrote.
        auto db = db::open_connection(dir_.path() / "pellamon.db");
        SQLite::Statement row(*db, "SELECT source || '|' || sender FROM mobile_intake_queue");
        ASSERT_TRUE(row.executeStep());
        EXPECT_EQ(row.getColumn(0).getString(), "sms|+1 555 0199");
        SQLite::Statement device(*db, "SELECT device_name FROM mobile_sync_devices");
        ASSERT_TRUE(device.executeStep());
        EXPECT_EQ(device.getColumn(0).getString(), "Field phone");
    }
    record = diagnostics_.snapshot();
    EXPECT_EQ(record.requests_received, 4);
    // The request for the unknown path went last, so its 404 is the last result recorded.
    EXPECT_EQ(record.last_request_result, "HTTP_404");
    EXPECT_NE(record.last_successful_sync, "Never");

    // Bound to the LAN address only: the desktop's own loopback does not answer on the port.
    json loopback = request("/health", "127.0.0.1");
    loopback["method"] = "GET";
    // The test takes status 0 from the client to mean no HTTP answer came, here for loopback
    // inside the desktop namespace.
    EXPECT_EQ(phone(NetSide::desktop, {loopback}).front()["status"], 0);

    // The stop reports true only when a listener was running. The second call finds nothing to
    // stop.
    EXPECT_TRUE(receiver_->stop_mobile_sync_lan_receiver());
    EXPECT_FALSE(receiver_->stop_mobile_sync_lan_receiver());
    EXPECT_FALSE(server_->mobile_sync_lan_started());
    EXPECT_EQ(diagnostics_.snapshot().state, "Off");
    EXPECT_EQ(shown_, (std::vector<bool>{true, false}));
    // The same health request that succeeded before gets no answer once the listener is stopped.
    EXPECT_EQ(phone(NetSide::phone, {health}).front()["status"], 0);
}

// The listener once stayed "Ready" after its address was gone, and served again wherever the
// address came back.
TEST_F(MobileLanTest, TheListenerStopsWhenItsAddressLeavesTheSelectedAdapter) {
    // Both helpers enter the desktop namespace, because that is where the address is listed and
    // the listener is bound.
    const auto start = [this] {
        return pair().run_in(NetSide::desktop, [this]() { return receiver_->start_mobile_sync_lan_receiver(); });
    };
    const auto watch = [this] {
        return pair().run_in(NetSide::desktop, [this]() { return receiver_->stop_if_address_lost(); });
    };
    ASSERT_TRUE(start());
    EXPECT_FALSE(watch()) << "stopped while the address was still there";
    EXPECT_TRUE(receiver_->running());
    // A listing taken before the listener's last start says nothing about the running one.
    const unsigned current = receiver_->start_count();
    EXPECT_FALSE(receiver_->stop_if_address_lost(std::nullopt, current - 1));
    EXPECT_TRUE(receiver_->running());

    // `ip addr del` needs the prefix length the address was added with.
    const std::string address = std::string(NetNamespacePair::DESKTOP_ADDRESS) + "/24";
    const auto removed =
        pair().exec_in(NetSide::desktop, {"ip", "addr", "del", address, "dev", NetNamespacePair::DESKTOP_INTERFACE});
    ASSERT_EQ(removed.exit_code, 0) << removed.output;
    // With the address gone from the selected adapter, the watch stops the listener and reports
    // true.
    EXPECT_TRUE(watch());
    EXPECT_FALSE(receiver_->running());
    EXPECT_FALSE(server_->mobile_sync_lan_started());
    EXPECT_EQ(receiver_->lost_address(), NetNamespacePair::DESKTOP_ADDRESS);
    const auto record = diagnostics_.snapshot();
    EXPECT_EQ(record.state, "Off");
    EXPECT_EQ(record.last_failed_stage, ADDRESS_LOST);
    EXPECT_EQ(shown_.back(), false);

    // The same address on another link of the machine is not the selected adapter's.
    const auto other = pair().exec_in(
        NetSide::desktop, {"ip", "link", "add", "qvother0", "type", "veth", "peer", "name", "qvother1"});
    ASSERT_EQ(other.exit_code, 0) << other.output;
    // These setup commands are not checked; a failure shows up in the status checked below.
    pair().exec_in(NetSide::desktop, {"ip", "addr", "add", address, "dev", "qvother0"});
    pair().exec_in(NetSide::desktop, {"ip", "link", "set", "qvother0", "up"});
    pair().exec_in(NetSide::desktop, {"ip", "link", "set", "qvother1", "up"});
    json health = request("/health");
    health["method"] = "GET";
    // Nothing listens on the address there (asked from the desktop side, where it now lives).
    EXPECT_EQ(phone(NetSide::desktop, {health}).front()["status"], 0);

    // Back on the selected adapter, a new start serves again and clears the note.
    pair().exec_in(NetSide::desktop, {"ip", "link", "del", "qvother0"});
    pair().exec_in(NetSide::desktop, {"ip", "addr", "add", address, "dev", NetNamespacePair::DESKTOP_INTERFACE});
    // Also puts the default route via the gateway back in place.
    pair().exec_in(NetSide::desktop, {"ip", "route", "add", "default", "via", NetNamespacePair::GATEWAY_ADDRESS});
    // Only an explicit start serves again. Getting the address back alone does not restart the
    // listener.
    ASSERT_TRUE(start());
    EXPECT_TRUE(receiver_->lost_address().empty());
    EXPECT_EQ(phone(NetSide::phone, {health}).front()["status"], 200);
}

// One LAN address once held every connection slot with idle connections, which never reach the
// request limits; the phone then got no answer at all.
TEST_F(MobileLanTest, OneAddressHoldingIdleConnectionsDoesNotShutOutThePhone) {
    ASSERT_TRUE(
        pair().run_in(NetSide::desktop, [this]() { return receiver_->start_mobile_sync_lan_receiver(); }));
    // A second phone-side address, so the health requests come from a different source than the
    // held connections.
    const auto added = pair().exec_in(NetSide::phone, {"ip", "addr", "add", "192.168.50.4/24", "dev",
                                                       NetNamespacePair::PHONE_INTERFACE});
    ASSERT_EQ(added.exit_code, 0) << added.output;
    // 128 idle connections from 192.168.50.3, kept (and reopened when closed) for six seconds.
    const std::string holder =
        "import socket, time\n"
        "held = []\n"
        "end = time.time() + 6\n"
        "while time.time() < end:\n"
        "    while len(held) < 128:\n"
        "        s = socket.socket(); s.bind(('192.168.50.3', 0)); s.settimeout(2)\n"
        "        try:\n"
        "            s.connect(('192.168.50.2', 5057)); held.append(s)\n"
        "        except OSError:\n"
        "            s.close(); break\n"
        "    time.sleep(0.2)\n"
        "    for s in list(held):\n"
        "        s.setblocking(False)\n"
        "        try:\n"
        "            if s.recv(1) == b'':\n"
        "                held.remove(s); s.close()\n"
        "        except BlockingIOError:\n"
        "            pass\n"
        "        except OSError:\n"
        "            held.remove(s); s.close()\n"
        "print('ok')\n";
    // Runs in its own thread because `exec_in` blocks until the script ends, about six seconds
    // later.
    std::thread attacker([&] { pair().exec_in(NetSide::phone, {"python3", "-c", holder}, std::chrono::seconds(30)); });
    // Gives the script two seconds to fill its connections before the phone's requests start.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    std::vector<json> requests;
    for (int i = 0; i < 6; ++i) {
        json health = request("/health");
        health["method"] = "GET";
        // Each request binds to .4, the address added above, rather than .3.
        health["source"] = "192.168.50.4";
        requests.push_back(health);
    }
    const auto started = std::chrono::steady_clock::now();
    const auto answers = phone(NetSide::phone, requests);
    const auto took = std::chrono::steady_clock::now() - started;
    // Joined before the checks so the script has finished before the test ends.
    attacker.join();
    for (const auto& answer : answers) {
        EXPECT_EQ(answer["status"], 200) << answer;
    }
    // The requests start about two seconds into the six-second hold. Six answers within three
    // seconds means the phone was served while .3 still held its connections.
    EXPECT_LT(took, std::chrono::seconds(3));
}

}  // namespace
}  // namespace qv::mobile_receiver
