// Starting and stopping the LAN listener where no eligible address exists, the address rules,
// and the pairing payload's text. The successful start on a real LAN address is tested across a
// network namespace pair (mobile_lan_test).
#include <gtest/gtest.h>

#include <stdexcept>

#include "common/errors.h"
#include "mobile/mobile_pairing_payload.h"
#include "mobile/mobile_receiver.h"
#include "phone_fixture.h"

namespace qv::mobile_receiver::testing {
namespace {

TEST(LanAddress, OnlyStrictUnicastDottedQuadsAreBindable) {
    for (const char* good : {"192.168.50.2", "10.0.0.1", "172.16.4.200", "1.2.3.4", "223.255.255.254"}) {
        EXPECT_TRUE(is_bindable_lan_address(good)) << good;
    }
    for (const char* bad :
         {"",          "127.0.0.1", "127.1.2.3",  "0.0.0.0",       "0.1.2.3",    "255.255.255.255",
          "240.0.0.1", "224.0.0.1", "01.2.3.4",   "192.168.001.2", "1.2.3",      "1.2.3.4.5",
          "256.1.1.1", "1.2.3.4 ",  " 1.2.3.4",   "1.2.3.4\n",     "0x7f.0.0.1", "1..2.3",
          "+1.2.3.4",  "1.2.3.-4",  "3232248322", "1.2.3.1000"}) {
        EXPECT_FALSE(is_bindable_lan_address(bad)) << bad;
    }
}

TEST(PairingPayload, FixedOrderCompactAndAsciiEscaped) {
    const auto payload = get_mobile_pairing_payload("http://192.168.50.2:5057/mobile-sync", "s3cr\"t\\",
                                                    "B\xc3\xbcr\xc3\xb6-\xf0\x9f\x98\x80");
    EXPECT_EQ(pairing_payload_text(payload),
              R"({"schema":"vantrel-pairing","version":2,"endpoint":"http://192.168.50.2:5057/mobile-sync",)"
              R"("pairing_secret":"s3cr\"t\\","desktop_name":"B\u00fcr\u00f6-\ud83d\ude00"})");
    EXPECT_EQ(get_mobile_pairing_payload("e", "s").desktop_name,
              get_mobile_pairing_payload("e", "s").desktop_name);  // the host name, read each time
}

// Adds a receiver factory to the phone routes fixture, which supplies `server_` and
// `diagnostics_`. Each receiver counts its display updates in `display_updates_`.
class ReceiverStartTest : public PhoneRoutesTest {
protected:
    std::unique_ptr<MobileReceiver> receiver(LocalAddressProvider provider) {
        auto made = std::make_unique<MobileReceiver>(*server_, diagnostics_, std::move(provider), 0);
        made->set_display_update([this]() { ++display_updates_; });
        return made;
    }
    int display_updates_ = 0;
};

// Covers no address at all, loopback, zero, broadcast and a leading-zero quad. Each one fails the
// address rules before any bind, leaves the state Off and records NO_ELIGIBLE_ADAPTER.
TEST_F(ReceiverStartTest, WithoutAnEligibleAddressNothingStarts) {
    for (const std::optional<std::string>& address :
         {std::optional<std::string>(), std::optional<std::string>("127.0.0.1"),
          std::optional<std::string>("0.0.0.0"), std::optional<std::string>("255.255.255.255"),
          std::optional<std::string>("192.168.050.2")}) {
        auto lan = receiver([address]() { return address; });
        EXPECT_FALSE(lan->start_mobile_sync_lan_receiver());
        EXPECT_FALSE(lan->running());
        EXPECT_FALSE(server_->mobile_sync_lan_started());
        const auto record = diagnostics_.snapshot();
        EXPECT_EQ(record.last_failed_stage, "NO_ELIGIBLE_ADAPTER");
        EXPECT_EQ(record.last_request_result, "START_FAILED");
        EXPECT_EQ(record.state, "Off");
        // Stopping a receiver that never started reports false.
        EXPECT_FALSE(lan->stop_mobile_sync_lan_receiver());
    }
    // Failed starts never call the display update.
    EXPECT_EQ(display_updates_, 0);
}

TEST_F(ReceiverStartTest, ListingAndBindingFailuresReachTheCaller) {
    auto unlisted =
        receiver([]() -> std::optional<std::string> { throw OsError("The adapters could not be listed."); });
    // An exception from the provider is not caught by the start; it reaches the caller as it is.
    EXPECT_THROW(unlisted->start_mobile_sync_lan_receiver(), OsError);
    EXPECT_FALSE(unlisted->running());

    // A documentation address that no interface here carries: the bind fails.
    auto foreign = receiver([]() { return std::optional<std::string>("192.0.2.77"); });
    EXPECT_THROW(foreign->start_mobile_sync_lan_receiver(), OsError);
    EXPECT_FALSE(foreign->running());
    EXPECT_FALSE(server_->mobile_sync_lan_started());
    const auto record = diagnostics_.snapshot();
    EXPECT_EQ(record.state, "Off");
    EXPECT_EQ(record.last_request_result, "START_FAILED");
    // A failed bind leaves no bound address behind.
    EXPECT_TRUE(foreign->bound_ip().empty());
    EXPECT_EQ(display_updates_, 0);
}

}  // namespace
}  // namespace qv::mobile_receiver::testing
