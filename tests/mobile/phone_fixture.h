#pragma once
// The real bridge server with the phone routes on loopback, its database, and the test phone
// (tests/mobile/phone_client.py: Python's json, hashlib and hmac over http.client) that talks to
// it the way the companion app does.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bridge/bridge_server.h"
#include "bridge/rate_limiter.h"
#include "common/app_log.h"
#include "common/clock.h"
#include "mobile/mobile_diagnostics.h"
#include "mobile/mobile_pairing_secret.h"
#include "mobile/mobile_routes.h"
#include "platform/secret_protection.h"
#include "support/temp_app_data.h"

namespace qv::mobile_receiver::testing {

inline constexpr std::int64_t T0 = 1'800'000'000;
// Marker put in message content; it must never be stored, logged or reported.
inline constexpr const char* BODY_MARKER = "PRIVATE-MESSAGE-BODY-7f3a";

struct Answer {
    int status = 0;
    nlohmann::json body;
    std::string raw;
};

// Sends `requests` (the phone client's request objects) in one run of the phone client.
std::vector<Answer> run_phone(const std::vector<nlohmann::json>& requests, bool parallel = false);

// One of each item kind, two of them carrying message content.
std::string one_item_of_each_kind();

class PhoneRoutesTest : public ::testing::Test {
protected:
    PhoneRoutesTest();
    ~PhoneRoutesTest() override;

    // Requests as the phone builds them; `offset` moves the timestamp away from the clock.
    nlohmann::json pair_request(const std::string& device, const std::string& name, std::int64_t offset = 0);
    nlohmann::json test_request(const std::string& device, std::int64_t offset = 0);
    nlohmann::json sync_request(const std::string& device, const std::string& items_text,
                                std::int64_t offset = 0);
    Answer send(const nlohmann::json& request) { return run_phone({request}).front(); }
    // Pairs `device` and checks that it worked.
    void pair(const std::string& device);

    std::string next_nonce();
    long long count(const std::string& sql);
    std::string text(const std::string& sql);
    void advance(double seconds) { clock_.advance(seconds); }

    std::filesystem::path database_file() const { return dir_.path() / "pellamon.db"; }
    std::string pairing_secret();

    qv::testing::TempDir dir_;
    ManualClock clock_{std::chrono::system_clock::time_point(std::chrono::seconds(T0))};
    app_log::Logger logger_{clock_};
    bridge::RateBuckets buckets_{clock_};
    std::unique_ptr<platform::SecretProtector> protector_;
    std::unique_ptr<PairingSecretStore> secrets_;
    ReceiverDiagnostics diagnostics_{clock_};
    std::unique_ptr<MobileRouteContext> routes_;
    std::unique_ptr<bridge::BridgeServer> server_;
    int port_ = 0;
    int nonce_counter_ = 0;
};

}  // namespace qv::mobile_receiver::testing
