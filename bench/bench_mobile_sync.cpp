// The phone receiver over the real (loopback) listener: 1,000 connection tests, and syncs of 100
// items each into a queue that already holds 10,000 items, with case suggestions looked up in
// 10,000 communications. Prints latency (median, 95th percentile, worst) and throughput.
//
//   bench_mobile_sync [SYNC_BATCHES]
#include <SQLiteCpp/SQLiteCpp.h>
#include <httplib.h>
#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "bridge/bridge_server.h"
#include "bridge/rate_limiter.h"
#include "common/app_log.h"
#include "common/clock.h"
#include "common/database.h"
#include "mobile/mobile_diagnostics.h"
#include "mobile/mobile_json.h"
#include "mobile/mobile_pairing_secret.h"
#include "mobile/mobile_routes.h"
#include "mobile/mobile_security.h"
#include "platform/secret_protection.h"
#include "records/schema.h"

namespace fs = std::filesystem;
using namespace qv;
using Clock_ = std::chrono::steady_clock;

namespace {

// This fixed start in epoch seconds seeds the manual clock, and request timestamps are computed
// from it so they match that clock.
constexpr std::int64_t T0 = 1'800'000'000;

// Each statement is prepared once, then reset after every exec so it can be bound again. All
// 21,000 rows are committed in one transaction.
void seed(const fs::path& database) {
    auto db = db::open_connection(database);
    schema::initialize_database(*db);
    db::Transaction tx(*db);
    SQLite::Statement add_case(*db, "INSERT INTO cases (name) VALUES (?)");
    for (int i = 0; i < 1000; ++i) {
        add_case.bind(1, "Matter " + std::to_string(i));
        add_case.exec();
        add_case.reset();
    }
    SQLite::Statement add_comm(*db,
                               "INSERT INTO communications (source, external_id, sender, linked_case_id) "
                               "VALUES ('sms', ?, ?, ?)");
    for (int i = 0; i < 10000; ++i) {
        add_comm.bind(1, "seed-comm-" + std::to_string(i));
        // Senders cycle over 2,000 numbers, from "+1 555 1000" to "+1 555 2999", so each number
        // appears five times. For i = 2500 this gives "+1 555 1500", linked to case 1 + 500 = 501.
        add_comm.bind(2, "+1 555 " + std::to_string(1000 + i % 2000));
        add_comm.bind(3, 1 + i % 1000);
        add_comm.exec();
        add_comm.reset();
    }
    SQLite::Statement add_item(*db,
                               "INSERT INTO mobile_intake_queue (source, external_id, sender, status) "
                               "VALUES ('sms', ?, ?, 'pending')");
    for (int i = 0; i < 10000; ++i) {
        add_item.bind(1, "seed-item-" + std::to_string(i));
        // Queue items use the same 2,000 numbers as the communications.
        add_item.bind(2, "+1 555 " + std::to_string(1000 + i % 2000));
        add_item.exec();
        add_item.reset();
    }
    tx.commit();
}

// The nonce is n in hex, zero-padded to 32 digits, so each counter value gives a different nonce.
// For 26 that is thirty zeros followed by "1a".
std::string nonce(int n) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%032x", n);
    return buffer;
}

// ms is taken by value and sorted. Percentiles use index floor(q * (n - 1)): with n = 1000 the
// median is element 499 and p95 is element 949. Throughput is units divided by total_seconds.
void report(const char* what, std::vector<double> ms, double total_seconds, double units, const char* unit) {
    std::sort(ms.begin(), ms.end());
    const auto at = [&](double q) {
        return ms[static_cast<std::size_t>(q * static_cast<double>(ms.size() - 1))];
    };
    std::printf("%-44s n=%-5zu median %7.2f ms  p95 %7.2f ms  max %7.2f ms  %9.1f %s/s\n", what, ms.size(),
                at(0.5), at(0.95), ms.back(), units / total_seconds, unit);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Batches default to 20. Non-numeric input, which atoi turns into 0, is raised to 1.
    const int batches = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    char pattern[] = "/tmp/qv-bench-mobile-XXXXXX";
    // mkdtemp replaces XXXXXX in the buffer itself, giving a new folder each run. The folder is
    // removed at the end.
    const fs::path dir = ::mkdtemp(pattern);
    const fs::path database = dir / "pellamon.db";
    seed(database);

    // The clock moves only through advance(), so a timestamp of T0 stays current until the sync
    // loop advances it.
    ManualClock clock{std::chrono::system_clock::time_point(std::chrono::seconds(T0))};
    app_log::Logger logger{clock};
    bridge::RateBuckets buckets{clock};
    platform::UserKeySecretProtector protector{dir / "key" / "secret-protection.key"};
    mobile_receiver::PairingSecretStore secrets{dir, protector, database};
    mobile_receiver::ReceiverDiagnostics diagnostics{clock};
    bridge::BridgeServerConfig config;
    config.database_file = database;
    // Both ports are set to 0. The port the server actually listens on is read back with
    // bridge_port() after start.
    config.http_port = 0;
    config.https_port = 0;
    bridge::BridgeServer server(config, logger, buckets.rate_events);
    // The routes share the clock, protector, secret store, diagnostics and rate buckets with the
    // objects above.
    const mobile_receiver::MobileRouteContext routes{
        clock, protector, secrets, diagnostics, buckets.rate_events, buckets.failed_auth_events, []() {
            return true;
        }};
    mobile_receiver::register_mobile_routes(server.application(), routes);
    server.start_bridge_server();
    const int port = server.bridge_port();

    // Pairing is signed with the pairing secret. Later requests are signed with the secret derived
    // from it and the device id.
    const std::string pairing_secret = secrets.get_or_create_mobile_sync_token();
    const std::string device = "bench-phone";
    const std::string device_secret = mobile_security::derive_device_secret(pairing_secret, device);
    int counter = 0;
    // A new client is made for every request, so each timed call includes connection setup. The
    // lambda returns 0 when no response came back.
    const auto post = [&](const std::string& path, const nlohmann::json& body) {
        httplib::Client client("127.0.0.1", port);
        auto result = client.Post(path, body.dump(), "application/json");
        return result ? result->status : 0;
    };

    {
        const std::string n = nonce(++counter);
        // The signature covers only this object, while the posted body also carries the signing
        // fields.
        const auto signed_body = mobile_security::parse_json(nlohmann::json{{"device_name", "Bench"}}.dump());
        // Any status other than 200 ends the run with exit code 1 before any test is timed.
        if (post("/mobile-pair", {{"device_id", device},
                                  {"device_name", "Bench"},
                                  {"timestamp", T0},
                                  {"nonce", n},
                                  {"signature", mobile_security::sign_request(pairing_secret, device, T0, n,
                                                                              signed_body)}}) != 200) {
            std::fprintf(stderr, "pairing failed\n");
            return 1;
        }
    }

    // The body is built once. Each test signs it again with a new nonce at T0.
    const auto test_body = mobile_security::parse_json(R"({"purpose":"connection-test"})");
    const auto connection_test = [&](int n_value) {
        const std::string n = nonce(n_value);
        return post("/mobile-test",
                    {{"device_id", device},
                     {"purpose", "connection-test"},
                     {"timestamp", T0},
                     {"nonce", n},
                     {"signature", mobile_security::sign_request(device_secret, device, T0, n, test_body)}});
    };

    std::vector<double> latencies;
    auto start = Clock_::now();
    for (int i = 0; i < 1000; ++i) {
        // Timing starts before connection_test, so each figure includes signing and client setup
        // as well as the round trip.
        const auto t = Clock_::now();
        if (connection_test(++counter) != 200) {
            std::fprintf(stderr, "connection test failed\n");
            return 1;
        }
        latencies.push_back(std::chrono::duration<double, std::milli>(Clock_::now() - t).count());
    }
    report("1,000 connection tests, one client", latencies,
           std::chrono::duration<double>(Clock_::now() - start).count(), 1000, "tests");

    // The same with eight clients at once (the listener runs eight workers).
    latencies.assign(1000, 0.0);
    std::vector<std::thread> clients;
    // Nonces base + 1 to base + 1000 are reserved for the threads. The counter is moved past them
    // first so later nonces differ.
    const int base = counter;
    counter += 1000;
    start = Clock_::now();
    for (int c = 0; c < 8; ++c) {
        clients.emplace_back([&, c]() {
            // Thread c takes indices c, c + 8, and so on, which is 125 requests each. Each thread
            // writes only its own slots of latencies.
            for (int i = c; i < 1000; i += 8) {
                const auto t = Clock_::now();
                connection_test(base + 1 + i);
                latencies[static_cast<std::size_t>(i)] =
                    std::chrono::duration<double, std::milli>(Clock_::now() - t).count();
            }
        });
    }
    for (auto& t : clients) {
        t.join();
    }
    report("1,000 connection tests, eight clients", latencies,
           std::chrono::duration<double>(Clock_::now() - start).count(), 1000, "tests");

    latencies.clear();
    double busy = 0;
    for (int b = 0; b < batches; ++b) {
        clock.advance(3);  // keeps the device under its 30 syncs per minute
        // This matches the clock after b + 1 advances of 3 seconds: b = 0 gives T0 + 3.
        const std::int64_t now = T0 + 3 * (b + 1);
        nlohmann::json items = nlohmann::json::array();
        for (int i = 0; i < 100; ++i) {
            // Ids are unique per batch and index. Senders reuse the seeded numbers, so b = 25, i =
            // 7 gives 2507 % 2000 = 507, which is "+1 555 1507".
            items.push_back({{"external_id", "bench-" + std::to_string(b) + "-" + std::to_string(i)},
                             {"source", "sms"},
                             {"timestamp", "2026-12-01T10:20:30Z"},
                             {"sender", "+1 555 " + std::to_string(1000 + (b * 100 + i) % 2000)},
                             {"direction", "incoming"},
                             {"memo", "Follow-up about the filing"}});
        }
        const std::string n = nonce(++counter);
        // The signature covers only the items array parsed by parse_json, not the whole request.
        const std::string signature = mobile_security::sign_request(
            device_secret, device, now, n, mobile_security::parse_json(items.dump()));
        // Timing starts after items are built and signed, so only the post is measured.
        const auto t = Clock_::now();
        const int status = post("/mobile-sync", {{"device_id", device},
                                                 {"items", items},
                                                 {"timestamp", now},
                                                 {"nonce", n},
                                                 {"signature", signature}});
        const double ms = std::chrono::duration<double, std::milli>(Clock_::now() - t).count();
        if (status != 200) {
            std::fprintf(stderr, "sync failed with %d\n", status);
            return 1;
        }
        latencies.push_back(ms);
        // Only request time is summed, so the throughput figure is items per second of request
        // time.
        busy += ms / 1000.0;
    }
    report("sync of 100 items into a queue of 10,000+", latencies, busy, 100.0 * batches, "items");

    // The error_code overload keeps a failed cleanup from throwing.
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
