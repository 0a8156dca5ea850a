/*
 * Runs a Python test phone and sets up a live bridge server with the mobile routes for it to call.
 * `run_phone` writes the request list as JSON to the client's standard input and turns its JSON
 * array of status and body pairs into `Answer`s. `PhoneRoutesTest` creates the schema, protector,
 * secret store and server in that order, registers the mobile routes before starting the server,
 * and reads the chosen port afterwards. The request builders aim at that port with the stored
 * pairing secret, `T0` plus an offset, and a fresh nonce each. `count` and `text` read the
 * database through a new connection per query.
 */
#include "phone_fixture.h"

#include <SQLiteCpp/Statement.h>
#include <QProcess>
#include <QString>

#include <cstdio>

#include "common/database.h"
#include "records/schema.h"

namespace qv::mobile_receiver::testing {

std::vector<Answer> run_phone(const std::vector<nlohmann::json>& requests, bool parallel) {
    nlohmann::json list = requests;
    // Only the first request is marked; an empty list is sent unchanged.
    if (parallel && !list.empty()) {
        list[0]["parallel"] = true;
    }
    QProcess phone;
    phone.start(QStringLiteral("python3"), {QStringLiteral(QV_PHONE_CLIENT)});
    EXPECT_TRUE(phone.waitForStarted(10000)) << "python3 is needed for the test phone";
    const std::string input = list.dump();
    phone.write(input.data(), static_cast<qint64>(input.size()));
    // Closing the write channel signals end-of-input so the client can start sending.
    phone.closeWriteChannel();
    EXPECT_TRUE(phone.waitForFinished(120000));
    const QByteArray output = phone.readAllStandardOutput();
    EXPECT_EQ(phone.exitCode(), 0) << phone.readAllStandardError().toStdString();
    std::vector<Answer> answers;
    // The non-throwing parse makes bad output a discarded value rather than an exception.
    const auto parsed = nlohmann::json::parse(output.toStdString(), nullptr, false);
    if (!parsed.is_array()) {
        ADD_FAILURE() << "phone output: " << output.toStdString();
        // One empty answer per request, so callers that index by request stay in range after the
        // reported failure.
        return std::vector<Answer>(requests.size());
    }
    for (const auto& each : parsed) {
        Answer answer;
        // `at` throws if the client leaves out a field.
        answer.status = each.at("status").get<int>();
        answer.raw = each.at("body").get<std::string>();
        // A body that is not JSON becomes a discarded value, while `raw` keeps the exact text.
        answer.body = nlohmann::json::parse(answer.raw, nullptr, false);
        answers.push_back(std::move(answer));
    }
    return answers;
}

// Five items from five different sources. Two of them carry `BODY_MARKER` in their text, and the
// items mix timestamp styles and give durations both as the text "0,5" and as the number 0.25.
std::string one_item_of_each_kind() {
    return std::string(R"([{"external_id":"sms-1","source":"Text","timestamp":"2024-05-01T10:20:30Z",)"
                       R"("sender":"+1 555 0101","direction":"incoming","text":")") +
           BODY_MARKER +
           R"("},)"
           R"({"external_id":"call-1","source":"mobile","type":"Phone","timestamp":"2024-05-01 10:20:30+02:00",)"
           R"("phone_number":"+1 555 0102","direction":"outgoing","duration":"0,5"},)"
           R"({"external_id":"note-1","source":"note","title":"Filing reminder","memo":"Call the clerk"},)"
           R"({"external_id":"photo-1","source":"photo","title":"Whiteboard"},)"
           R"({"external_id":"voice-1","source":"voice_note","title":"Dictation","duration":0.25,"message":")" +
           BODY_MARKER + R"("}])";
}

PhoneRoutesTest::PhoneRoutesTest() {
    {
        // The connection is closed at the end of the block, before the server opens the same
        // database file.
        auto db = db::open_connection(database_file());
        schema::initialize_database(*db);
    }
    logger_.configure_rotating_logging(dir_.path());
    protector_ =
        std::make_unique<platform::UserKeySecretProtector>(dir_.path() / "key" / "secret-protection.key");
    secrets_ = std::make_unique<PairingSecretStore>(dir_.path(), *protector_, database_file());
    bridge::BridgeServerConfig config;
    config.database_file = database_file();
    config.http_port = 0;
    config.https_port = 0;
    server_ = std::make_unique<bridge::BridgeServer>(config, logger_, buckets_.rate_events);
    // The lambda reads the server's LAN flag on each call.
    routes_ = std::make_unique<MobileRouteContext>(MobileRouteContext{
        clock_, *protector_, *secrets_, diagnostics_, buckets_.rate_events, buckets_.failed_auth_events,
        [server = server_.get()]() { return server->mobile_sync_lan_started(); }});
    register_mobile_routes(server_->application(), *routes_);
    // Each health request the server sees is counted in `diagnostics_`.
    server_->set_health_request_observer([this]() { diagnostics_.note_mobile_request(); });
    // Started only after the routes are registered; `bridge_port` is read after the start.
    server_->start_bridge_server();
    port_ = server_->bridge_port();
}

PhoneRoutesTest::~PhoneRoutesTest() {
    // The server is destroyed explicitly, ahead of the other members.
    server_.reset();
}

std::string PhoneRoutesTest::next_nonce() {
    char buffer[40];
    // Pre-incremented, so each call within a fixture differs. The counter is padded to 32 hex
    // digits: the first call gives 31 zeros followed by 1, which fits the 40-byte buffer with its
    // terminator.
    std::snprintf(buffer, sizeof buffer, "%032x", ++nonce_counter_);
    return buffer;
}

std::string PhoneRoutesTest::pairing_secret() {
    // The store is asked again on every request build.
    return secrets_->get_or_create_mobile_sync_token();
}

nlohmann::json PhoneRoutesTest::pair_request(const std::string& device, const std::string& name,
                                             std::int64_t offset) {
    // The timestamp is `T0` plus `offset`, so tests move the request time by passing an offset.
    return {{"host", "127.0.0.1"},    {"port", port_},
            {"path", "/mobile-pair"}, {"pairing_secret", pairing_secret()},
            {"device_id", device},    {"timestamp", T0 + offset},
            {"nonce", next_nonce()},  {"device_name", name}};
}

nlohmann::json PhoneRoutesTest::test_request(const std::string& device, std::int64_t offset) {
    return {{"host", "127.0.0.1"},    {"port", port_},
            {"path", "/mobile-test"}, {"pairing_secret", pairing_secret()},
            {"device_id", device},    {"timestamp", T0 + offset},
            {"nonce", next_nonce()}};
}

nlohmann::json PhoneRoutesTest::sync_request(const std::string& device, const std::string& items_text,
                                             std::int64_t offset) {
    return {{"host", "127.0.0.1"},    {"port", port_},
            {"path", "/mobile-sync"}, {"pairing_secret", pairing_secret()},
            {"device_id", device},    {"timestamp", T0 + offset},
            {"nonce", next_nonce()},  {"items_text", items_text}};
}

void PhoneRoutesTest::pair(const std::string& device) {
    const Answer answer = send(pair_request(device, "Test phone"));
    // ASSERT in a void helper only leaves this helper; the caller keeps running unless it checks
    // for a fatal failure.
    ASSERT_EQ(answer.status, 200) << answer.raw;
    ASSERT_EQ(answer.body, (nlohmann::json{{"ok", true}, {"paired", true}}));
}

// Takes the first column of the first row. The result of `executeStep` is not checked, so the
// query must return a row.
long long PhoneRoutesTest::count(const std::string& sql) {
    auto db = db::open_connection(database_file());
    SQLite::Statement query(*db, sql);
    query.executeStep();
    return query.getColumn(0).getInt64();
}

std::string PhoneRoutesTest::text(const std::string& sql) {
    auto db = db::open_connection(database_file());
    SQLite::Statement query(*db, sql);
    // An empty result and a NULL value both give the text "<null>".
    if (!query.executeStep() || query.getColumn(0).isNull()) {
        return "<null>";
    }
    return query.getColumn(0).getString();
}

}  // namespace qv::mobile_receiver::testing
