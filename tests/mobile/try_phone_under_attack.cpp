// The phone receiver tried by hand (not part of ctest): the desktop's LAN listener in one
// namespace of a veth pair, the test phone in the other, and the attacks an office network
// allows running from further addresses of the phone's side while the phone syncs. Prints the
// phone's sync times without and with each attack, and a full batch over a 40 KB/s link.
// Needs root.   try_phone_under_attack
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "bridge/bridge_server.h"
#include "bridge/rate_limiter.h"
#include "common/app_log.h"
#include "common/clock.h"
#include "common/constants.h"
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

using nlohmann::json;
using qv::testing::NetNamespacePair;
using qv::testing::NetSide;
namespace mr = qv::mobile_receiver;

namespace {

// Trial owns the whole desktop side. Members are built in declaration order, so the clock, logger,
// rate buckets, protector and pairing store exist before the constructor creates the server,
// routes and receiver that refer to them. They are destroyed in reverse order, so the receiver
// goes before the routes and server it uses.
struct Trial {
    qv::testing::TempDir dir;
    qv::SystemClock clock;
    qv::app_log::Logger logger{clock};
    qv::bridge::RateBuckets buckets{clock};
    // The protection key lives under the temporary directory, so every run starts with a fresh key
    // and nothing leaks between runs.
    qv::platform::UserKeySecretProtector protector{dir.path() / "key" / "secret-protection.key"};
    // The pairing store is given the same database file that the constructor initialises and hands
    // to the bridge server.
    mr::PairingSecretStore secrets{dir.path(), protector, dir.path() / "pellamon.db"};
    mr::ReceiverDiagnostics diagnostics{clock};
    NetNamespacePair pair;
    std::unique_ptr<qv::bridge::BridgeServer> server;
    std::unique_ptr<mr::MobileRouteContext> routes;
    std::unique_ptr<mr::MobileReceiver> receiver;
    // Each request() call increments this counter. It becomes the request's nonce and also names
    // the batch file the phone client reads.
    int nonces = 0;

    Trial() {
        // The schema is created before the server is configured with the same file, so the server
        // finds its tables on first use.
        auto db = qv::db::open_connection(dir.path() / "pellamon.db");
        qv::schema::initialize_database(*db);
        qv::bridge::BridgeServerConfig config;
        config.database_file = dir.path() / "pellamon.db";
        server = std::make_unique<qv::bridge::BridgeServer>(config, logger, buckets.rate_events);
        // The LAN-started callback reads the server at call time through `this`. The server must
        // therefore still exist whenever the routes ask.
        routes = std::make_unique<mr::MobileRouteContext>(mr::MobileRouteContext{
            clock, protector, secrets, diagnostics, buckets.rate_events, buckets.failed_auth_events,
            [this]() { return server->mobile_sync_lan_started(); }});
        mr::register_mobile_routes(server->application(), *routes);
        // Each call builds a fresh DesktopVethAsEthernetSource. The veth interface then counts as
        // an Ethernet adapter when get_local_network_ip picks the desktop's address, using a
        // settings file inside the temporary directory.
        receiver = std::make_unique<mr::MobileReceiver>(*server, diagnostics, [this]() -> std::optional<std::string> {
            qv::testing::DesktopVethAsEthernetSource adapters;
            return qv::mobile_network::get_local_network_ip(dir.path() / "mobile_network_settings.json", adapters);
        });
        // The receiver is started from inside the desktop namespace, so its listener binds there
        // and the phone can reach it only across the veth pair.
        pair.run_in(NetSide::desktop, [this]() { return receiver->start_mobile_sync_lan_receiver(); });
    }

    // Builds the JSON description the phone client script turns into one HTTP request: target,
    // source address, pairing secret, device, current time and a fresh nonce.
    json request(const char* path, const std::string& source) {
        char nonce[40];
        // The nonce is the counter as 32 zero-padded hex digits; for example, the seventh request
        // gets 31 zeros followed by "7". The 40-byte buffer holds the 32 digits plus the
        // terminator.
        std::snprintf(nonce, sizeof nonce, "%032x", ++nonces);
        return {{"host", NetNamespacePair::DESKTOP_ADDRESS},
                {"port", qv::MOBILE_SYNC_PORT},
                {"path", path},
                {"source", source},
                {"pairing_secret", secrets.get_or_create_mobile_sync_token()},
                {"device_id", "pixel-trial"},
                {"timestamp",
                 std::chrono::duration_cast<std::chrono::seconds>(clock.now().time_since_epoch()).count()},
                {"nonce", nonce}};
    }

    // Writes the whole batch to one file and runs the phone client once in the phone's namespace
    // with up to ten minutes to finish. The client's stdout is expected to be a JSON array with
    // one answer per request.
    std::vector<json> phone(const std::vector<json>& requests) {
        // The file name takes the counter at batch time, so a batch built after new requests never
        // overwrites an earlier batch's file.
        const auto file = dir.path() / ("requests" + std::to_string(nonces) + ".json");
        std::ofstream(file) << json(requests).dump();
        const auto result = pair.exec_in(NetSide::phone, {"python3", QV_PHONE_CLIENT, file.string()},
                                         std::chrono::seconds(600));
        // Parsing with exceptions off turns unreadable output into a discarded value. That fails
        // the array check, so the raw output is printed and the round gets an empty answer list.
        const auto answers = json::parse(result.output, nullptr, false);
        if (!answers.is_array()) {
            std::printf("phone failed: %s\n", result.output.c_str());
            return {};
        }
        return answers.get<std::vector<json>>();
    }

    // Five syncs of `items` items from the phone's own address, one after another.
    void syncs(const char* label, int items, const std::string& source = NetNamespacePair::PHONE_ADDRESS) {
        // Every request carries its own nonce and timestamp from request(). `source` lets a round
        // send from an address other than the phone's own.
        std::vector<json> requests;
        for (int i = 0; i < 5; ++i) {
            // Each item's external_id joins the label, the current nonce count and the item index,
            // so items never repeat across requests or rounds.
            json sync = request("/mobile-sync", source);
            std::string text = "[";
            for (int k = 0; k < items; ++k) {
                // Multi-item syncs get a 2,000-character memo per item, so 100 items carry about
                // 200 KB of memo alone; single-item syncs get 20 characters.
                text += (k ? "," : "") + std::string(R"({"external_id":")") + label + "-" + std::to_string(nonces) +
                        "-" + std::to_string(k) + R"(","source":"note","title":"Trial","memo":")" +
                        std::string(items > 1 ? 2000 : 20, 'm') + R"("})";
            }
            // items_text is sent as a string holding the JSON array text, not as a nested JSON
            // array.
            sync["items_text"] = text + "]";
            requests.push_back(sync);
        }
        std::string line;
        // Each answer prints as status/milliseconds, truncated. A 200 answer after 0.0421 s prints
        // " 200/42ms"; missing fields print as 0.
        for (const auto& answer : phone(requests)) {
            line += " " + std::to_string(answer.value("status", 0)) + "/" +
                    std::to_string(static_cast<int>(answer.value("seconds", 0.0) * 1000)) + "ms";
        }
        // The label is left-aligned in 46 columns so the timings line up. Flushing shows each
        // round while later rounds are still running.
        std::printf("%-46s%s\n", label, line.c_str());
        std::fflush(stdout);
    }

    // Runs an attack mode from `sources` for `seconds` in the phone's namespace.
    std::thread attack(const std::string& mode, const std::vector<std::string>& sources, int seconds) {
        // The thread copies mode, sources and seconds but reaches `pair` through `this`, so the
        // Trial must outlive it and the caller must join it.
        return std::thread([this, mode, sources, seconds] {
            std::vector<std::string> argv = {"python3",
                                             QV_LAN_ATTACKS,
                                             mode,
                                             NetNamespacePair::DESKTOP_ADDRESS,
                                             std::to_string(qv::MOBILE_SYNC_PORT),
                                             std::to_string(seconds)};
            // Source addresses follow the target address, port and duration as the trailing
            // arguments.
            argv.insert(argv.end(), sources.begin(), sources.end());
            // The timeout allows the attack's own duration plus two minutes before exec_in gives
            // up.
            const auto result = pair.exec_in(NetSide::phone, argv, std::chrono::seconds(seconds + 120));
            // The script's output is printed exactly as returned, with no newline added.
            std::printf("  attack: %s", result.output.c_str());
        });
    }
};

// Returns consecutive host addresses on the phone's subnet; for example, addresses(10, 8) gives
// .10 through .17. Only .4 to .59 are added to the phone's interface in main, so first + count - 1
// must stay in that range.
std::vector<std::string> addresses(int first, int count) {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) {
        out.push_back("192.168.50." + std::to_string(first + i));
    }
    return out;
}

}  // namespace

int main() {
    Trial trial;
    // Adds .4 through .59 to the phone's interface, so attacks and sync rounds can each send from
    // addresses of their own.
    for (int last = 4; last < 60; ++last) {
        trial.pair.exec_in(NetSide::phone, {"ip", "addr", "add", "192.168.50." + std::to_string(last) + "/24", "dev",
                                            NetNamespacePair::PHONE_INTERFACE});
    }
    // Pairing comes first, from the phone's own address, because the syncs that follow carry the
    // pairing secret and device id.
    json pairing = trial.request("/mobile-pair", NetNamespacePair::PHONE_ADDRESS);
    pairing["device_name"] = "Trial phone";
    std::printf("pairing: %d\n", trial.phone({pairing}).front().value("status", 0));

    // These two rounds give the baseline timings for a quiet network.
    trial.syncs("quiet network, 1 item", 1);
    trial.syncs("quiet network, 100 items (~220 KB)", 100);

    // Each round's syncs come from an address of their own: one address may send 30 requests a
    // minute, and the rounds follow each other within one.
    int phone_address = 4;
    // Each round starts a 12-second attack and waits 3 seconds so the attack is under way. It then
    // runs five syncs and waits for the attack to finish before the next round.
    const auto during = [&](const char* label, const std::string& mode, std::vector<std::string> sources) {
        auto attack = trial.attack(mode, sources, 12);
        std::this_thread::sleep_for(std::chrono::seconds(3));
        // phone_address starts at 4, so the three rounds sync from .4, .5 and .6, the combined
        // round from .7 and the weak link from .8. None of these overlap the attack ranges.
        trial.syncs(label, 1, "192.168.50." + std::to_string(phone_address++));
        attack.join();
        // The attack's addresses have used their allowance; the next round takes fresh ones.
    };
    during("8 senders of 26,000-key bodies", "keys", addresses(10, 8));
    during("8 uploads of one-byte chunks", "chunks", addresses(20, 8));
    during("128 idle connections from one address", "idle", addresses(30, 1));
    {
        // All three attacks run at once from address blocks not used before: .40–.47, .50–.57 and
        // .31, since .30 spent its allowance in the idle round.
        auto keys = trial.attack("keys", addresses(40, 8), 12);
        auto chunks = trial.attack("chunks", addresses(50, 8), 12);
        auto idle = trial.attack("idle", addresses(31, 1), 12);
        std::this_thread::sleep_for(std::chrono::seconds(3));
        trial.syncs("all three at once", 1, "192.168.50." + std::to_string(phone_address++));
        keys.join();
        chunks.join();
        idle.join();
    }

    // The device has used its 30 syncs a minute; a minute later it may send again.
    std::this_thread::sleep_for(std::chrono::seconds(61));
    // A weak link: the phone's side sends at 40 KB/s (320 kbit/s).
    trial.pair.exec_in(NetSide::phone, {"tc", "qdisc", "add", "dev", NetNamespacePair::PHONE_INTERFACE, "root", "tbf",
                                        "rate", "320kbit", "burst", "4kb", "latency", "2s"});
    trial.syncs("40 KB/s link, 100 items (~220 KB)", 100, "192.168.50." + std::to_string(phone_address++));
    // The receiver is stopped explicitly before the Trial and its namespaces are torn down.
    trial.receiver->stop_mobile_sync_lan_receiver();
    return 0;
}
