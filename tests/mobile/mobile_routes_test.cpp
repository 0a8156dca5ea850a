// The phone routes on the real loopback listener, driven by the independent test phone.
#include <gtest/gtest.h>

#include <SQLiteCpp/Statement.h>

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>
#include <regex>
#include <sstream>

#include "common/database.h"
#include "mobile/mobile_security.h"
#include "phone_fixture.h"

namespace qv::mobile_receiver::testing {
namespace {

using nlohmann::json;

// Tests the phone-facing routes end to end against the fixture's loopback listener, checking
// pairing, connection tests and syncs by their HTTP status, their JSON body, the rows left in
// mobile_sync_devices, mobile_intake_queue and mobile_sync_nonces, and the diagnostics snapshot.
// Most requests are built, signed and sent by the fixture's test phone, and advance() moves the
// server's clock forward from T0 so that time windows can be crossed without waiting. The helpers
// here build the expected failure bodies. post_from writes raw HTTP from a chosen loopback source
// address, so a test can flood the server from several apparent clients. items_of builds the text
// of a batch.
const json AUTH_FAILED = {{"ok", false}, {"error", "Authentication failed."}};

// Every authentication failure carries the same generic error text and differs only in its
// category. The json comparison checks every key, so an answer with any other key fails the test.
json auth_failure(const char* category) {
    json body = AUTH_FAILED;
    body["category"] = category;
    return body;
}

// Used for failures that name their cause, such as a replay or a bad payload, where the message
// text varies as well as the category.
json failure(const char* message, const char* category) {
    return {{"ok", false}, {"error", message}, {"category", category}};
}

// The limiter's answer has only ok and error, with no category, so tests compare against it whole.
const json TOO_MANY = {{"ok", false}, {"error", "Too many requests. Try again later."}};

// Binary mode keeps the bytes as stored, so a marker can be found inside the database file as well
// as inside text logs.
std::string read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// POSTs `body` from the loopback address `source`; the answer's status, 0 without one.
int post_from(const std::string& source, int port, const std::string& path, const std::string& body) {
    // A fresh socket per call, so each request is one connection with its own source address.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, source.c_str(), &local.sin_addr);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    remote.sin_port = htons(static_cast<std::uint16_t>(port));
    std::string answer;
    // If bind or connect fails, nothing is sent, the answer stays empty and the function returns
    // 0.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
        ::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) == 0) {
        // The request is written by hand so the body can be arbitrary bytes that httplib's client
        // would not shape, such as an oversized object.
        const std::string request = "POST " + path +
                                    " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                                    "Content-Length: " +
                                    std::to_string(body.size()) + "\r\n\r\n" + body;
        std::size_t sent = 0;
        while (sent < request.size()) {
            // MSG_NOSIGNAL turns a peer that has closed into an error return instead of SIGPIPE,
            // which would end the test process. The loop resends the remainder after a partial
            // send and gives up on the first error.
            const auto n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) {
                break;
            }
            sent += static_cast<std::size_t>(n);
        }
        char buffer[4096];
        // Reads until the server closes the connection (recv returns 0) or an error occurs,
        // collecting the whole response.
        for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) {
            answer.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    // The status line starts with the nine characters "HTTP/1.1 ", so substr(9, 3) holds the code:
    // "HTTP/1.1 429 Too Many Requests" gives 429. The size check guarantees those three characters
    // exist, and anything else gives 0.
    return answer.starts_with("HTTP/1.1 ") && answer.size() >= 12 ? std::stoi(answer.substr(9, 3)) : 0;
}

// items_of(2, "a") yields [{"external_id":"a0","source":"note","title":"Item
// 0"},{"external_id":"a1","source":"note","title":"Item 1"}]. Callers pass distinct prefixes so
// that batches from different requests never collide as duplicates.
std::string items_of(int count, const std::string& prefix) {
    std::string text = "[";
    for (int i = 0; i < count; ++i) {
        text += (i ? "," : "") + std::string(R"({"external_id":")") + prefix + std::to_string(i) +
                R"(","source":"note","title":"Item )" + std::to_string(i) + R"("})";
    }
    return text + "]";
}

TEST_F(PhoneRoutesTest, PairTestAndSyncOneItemOfEachKind) {
    pair("pixel-8");
    EXPECT_EQ(text("SELECT status FROM mobile_sync_devices WHERE device_id = 'pixel-8'"), "active");
    EXPECT_EQ(text("SELECT device_name FROM mobile_sync_devices WHERE device_id = 'pixel-8'"), "Test phone");

    // sync_ready stays false in this fixture, even though the device authenticates.
    const Answer tested = send(test_request("pixel-8"));
    EXPECT_EQ(tested.status, 200);
    EXPECT_EQ(tested.body, (json{{"ok", true}, {"authenticated", true}, {"sync_ready", false}}));

    // Five items of five kinds are all inserted. Items 0 and 4 carried message content, which is
    // dropped with a warning rather than counted as an error.
    const Answer synced = send(sync_request("pixel-8", one_item_of_each_kind()));
    ASSERT_EQ(synced.status, 200) << synced.raw;
    EXPECT_EQ(synced.body, (json{{"ok", true},
                                 {"received_count", 5},
                                 {"inserted_count", 5},
                                 {"duplicate_count", 0},
                                 {"error_count", 0},
                                 {"errors",
                                  {{{"index", 0}, {"warning", "Message content ignored."}},
                                   {{"index", 4}, {"warning", "Message content ignored."}}}}}));

    // A separate connection reads what the server committed.
    auto db = db::open_connection(database_file());
    // IFNULL turns NULL into '' for text and -1 for numbers, so absent fields show up in the
    // joined row strings below.
    SQLite::Statement rows(
        *db,
        "SELECT source, external_id, IFNULL(sender, ''), IFNULL(phone_number, ''), "
        "IFNULL(timestamp, ''), IFNULL(direction, ''), IFNULL(duration, -1), IFNULL(title, ''), "
        "status FROM mobile_intake_queue ORDER BY id");
    std::vector<std::string> seen;
    while (rows.executeStep()) {
        std::string row;
        for (int c = 0; c < 9; ++c) {
            row += (c ? "|" : "") + rows.getColumn(c).getString();
        }
        seen.push_back(row);
    }
    // Each row keeps only the fields of its kind. Everything else stays NULL, for example the note
    // row has no sender, number, time or duration, and every new row starts pending.
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "sms|sms-1|+1 555 0101||2024-05-01T10:20:30Z|incoming|-1||pending",
                        "call|call-1||+1 555 0102|2024-05-01 10:20:30+02:00|outgoing|0.5||pending",
                        "note|note-1|||||-1|Filing reminder|pending",
                        "photo|photo-1|||||-1|Whiteboard|pending",
                        "voice_note|voice-1|||||0.25|Dictation|pending",
                    }));
    // A successful sync stamps the device's last_sync_at.
    EXPECT_NE(text("SELECT last_sync_at FROM mobile_sync_devices WHERE device_id = 'pixel-8'"), "<null>");

    const auto record = diagnostics_.snapshot();
    EXPECT_EQ(record.last_request_result, "SYNC_SUCCEEDED");
    EXPECT_EQ(record.current_stage, "HTTP_RESPONSE_GENERATION");
    EXPECT_EQ(record.last_authentication_result, "Authenticated");
    EXPECT_EQ(record.last_failed_stage, "None");
    // Pairing, the connection test and the sync are all counted as received requests.
    EXPECT_EQ(record.requests_received, 3);
    EXPECT_NE(record.last_successful_sync, "Never");
}

TEST_F(PhoneRoutesTest, ResentItemsAreDuplicatesAndRepeatsInOneBatchCountOnce) {
    pair("pixel-8");
    // The first send stores all five items, so the second finds each one already queued.
    ASSERT_EQ(send(sync_request("pixel-8", one_item_of_each_kind())).status, 200);
    const Answer again = send(sync_request("pixel-8", one_item_of_each_kind()));
    ASSERT_EQ(again.status, 200);
    EXPECT_EQ(again.body["inserted_count"], 0);
    EXPECT_EQ(again.body["duplicate_count"], 5);
    EXPECT_EQ(again.body["errors"].size(), 2u);  // duplicates with a message are warned about too
    EXPECT_EQ(count("SELECT COUNT(*) FROM mobile_intake_queue"), 5);

    // Captured or deleted since: still a duplicate.
    auto db = db::open_connection(database_file());
    // Marking a row deleted must not free its external_id for reinsertion.
    db->exec("UPDATE mobile_intake_queue SET status = 'deleted' WHERE external_id = 'note-1'");
    // n-9 appears twice in one batch and note-1 is already queued: the first n-9 is inserted, and
    // the second n-9 and note-1 are counted as duplicates, giving 1 and 2.
    const Answer twice = send(sync_request(
        "pixel-8", R"([{"external_id":"n-9","source":"note"},{"external_id":"n-9","source":"note"},)"
                   R"({"external_id":"note-1","source":"note"}])"));
    EXPECT_EQ(twice.body["inserted_count"], 1);
    EXPECT_EQ(twice.body["duplicate_count"], 2);
}

TEST_F(PhoneRoutesTest, ReplayedNoncesAreRefused) {
    pair("pixel-8");
    // Resending the same json object repeats its nonce, which the server remembers after the first
    // success.
    json sync = sync_request("pixel-8", items_of(1, "a"));
    ASSERT_EQ(send(sync).status, 200);
    const Answer replay = send(sync);
    EXPECT_EQ(replay.status, 409);
    EXPECT_EQ(replay.body, failure("Sync request was already used.", "REPLAY_REJECTED"));

    json test = test_request("pixel-8");
    ASSERT_EQ(send(test).status, 200);
    const Answer test_replay = send(test);
    EXPECT_EQ(test_replay.status, 409);
    EXPECT_EQ(test_replay.body, failure("Test request was already used.", "REPLAY_REJECTED"));
    EXPECT_EQ(diagnostics_.snapshot().last_failed_stage, "REPLAY_REJECTED");

    // Concatenating both columns captures them in one value, so the comparison below shows a
    // refused pairing replay changed neither.
    const std::string paired_at = text("SELECT paired_at || device_name FROM mobile_sync_devices");
    json pairing = pair_request("pixel-8", "Renamed");
    pairing["nonce"] = "00000000000000000000000000000001";  // the nonce of the first pairing
    const Answer pair_replay = send(pairing);
    EXPECT_EQ(pair_replay.status, 409);
    EXPECT_EQ(pair_replay.body, (json{{"ok", false}, {"error", "Pairing request was already used."}}));
    EXPECT_EQ(text("SELECT paired_at || device_name FROM mobile_sync_devices"), paired_at);

    // Later than the window the same request is simply expired.
    advance(301);
    EXPECT_EQ(send(sync).body, auth_failure("SYNC_AUTH_FIELDS_INVALID"));
}

TEST_F(PhoneRoutesTest, TimestampWindowIsInclusive) {
    pair("pixel-8");
    struct Case {
        std::int64_t offset;
        int status;
    };
    // Offsets of exactly ±300 are accepted and ±301 refused, so both edges of the window are
    // inclusive.
    for (const Case& c : {Case{-300, 200}, Case{300, 200}, Case{-301, 401}, Case{301, 401}}) {
        // A distinct prefix per case keeps the items from being duplicates of earlier cases.
        const Answer answer =
            send(sync_request("pixel-8", items_of(1, "w" + std::to_string(c.offset)), c.offset));
        EXPECT_EQ(answer.status, c.status) << c.offset;
        if (c.status == 401) {
            EXPECT_EQ(answer.body, auth_failure("SYNC_AUTH_FIELDS_INVALID")) << c.offset;
        }
    }
    // Digits sent as text are accepted and signed as the integer.
    json as_text = test_request("pixel-8");
    as_text["timestamp"] = std::to_string(T0);
    EXPECT_EQ(send(as_text).status, 200);
}

TEST_F(PhoneRoutesTest, MalformedRequestsGetTheirCategories) {
    pair("pixel-8");
    struct Case {
        const char* name;
        json request;
        int status;
        json body;
    };
    // Each request is spoiled in one way so that it reaches exactly one check. The first failing
    // check decides the category returned.
    json sixth_key = pair_request("pixel-9", "Phone");
    sixth_key["extra"] = {{"debug", true}};
    json no_name = pair_request("pixel-9", "Phone");
    no_name["omit"] = {"device_name"};
    // The spaces around the 101 characters make the trimmed length, not the raw length, decide the
    // refusal.
    json long_name = pair_request("pixel-9", "  " + std::string(101, 'n') + "  ");
    json wrong_pair_secret = pair_request("pixel-9", "Phone");
    wrong_pair_secret["pairing_secret"] = "not-the-secret";
    json test_purpose = test_request("pixel-8");
    test_purpose["purpose"] = "ping";
    json test_signature = test_request("pixel-8");
    test_signature["signature"] = std::string(64, 'a');
    json sync_signature = sync_request("pixel-8", items_of(1, "s"));
    sync_signature["signature"] = std::string(64, 'b');
    json sync_extra = sync_request("pixel-8", items_of(1, "x"));
    sync_extra["extra"] = {{"note", 1}};
    json unknown_test = test_request("never-paired");
    json unknown_sync = sync_request("never-paired", items_of(1, "k"));
    json not_json = test_request("pixel-8");
    not_json["raw_body"] = "device_id=pixel-8";
    json deep = pair_request("pixel-9", "Phone");
    // 100 levels of nesting are more than the 64 the parser allows, so the body is refused before
    // any field is read.
    deep["raw_body"] = std::string(100, '[') + std::string(100, ']');
    json bad_nonce = test_request("pixel-8");
    // Nonces must be lower-case hex, so this otherwise well-formed nonce fails the auth field
    // check.
    bad_nonce["nonce"] = "0123456789ABCDEF0123456789abcdef";

    std::vector<Case> cases = {
        {"pair sixth key", sixth_key, 401, auth_failure("PAIRING_REQUEST_INVALID")},
        {"pair without name", no_name, 401, auth_failure("PAIRING_REQUEST_INVALID")},
        {"pair name of 101", long_name, 401, auth_failure("PAIRING_DEVICE_INVALID")},
        {"pair wrong secret", wrong_pair_secret, 401, auth_failure("PAIRING_SIGNATURE_REJECTED")},
        {"deep pairing body", deep, 401, auth_failure("PAIRING_REQUEST_INVALID")},
        {"test purpose", test_purpose, 401, auth_failure("TEST_REQUEST_INVALID")},
        {"test not json", not_json, 401, auth_failure("TEST_REQUEST_INVALID")},
        {"test upper-case nonce", bad_nonce, 401, auth_failure("TEST_AUTH_FIELDS_INVALID")},
        // A bad signature for a known device is answered exactly like an unknown device.
        {"test signature", test_signature, 401, auth_failure("DEVICE_REVOKED_OR_UNKNOWN")},
        {"test unknown device", unknown_test, 401, auth_failure("DEVICE_REVOKED_OR_UNKNOWN")},
    };
    // Ten failures from one address are answered; the limiter then steps in (below).
    ASSERT_LE(cases.size(), 10u);
    // These ten failures come from one address, the most it may have answered before the limiter
    // refuses.
    for (const auto& c : cases) {
        const Answer answer = send(c.request);
        EXPECT_EQ(answer.status, c.status) << c.name;
        EXPECT_EQ(answer.body, c.body) << c.name;
    }
    // Moving past a minute clears that address's failure count, so the next three are answered
    // instead of limited.
    advance(61);
    for (const auto& c : std::vector<Case>{
             {"sync extra key", sync_extra, 401, auth_failure("SYNC_REQUEST_INVALID")},
             {"sync signature", sync_signature, 401, auth_failure("DEVICE_REVOKED_OR_UNKNOWN")},
             {"sync unknown device", unknown_sync, 401, auth_failure("DEVICE_REVOKED_OR_UNKNOWN")}}) {
        json request = c.request;
        request["timestamp"] = T0 + 61;
        const Answer answer = send(request);
        EXPECT_EQ(answer.body, c.body) << c.name;
    }
    // No failure created a device or queued an item.
    EXPECT_EQ(count("SELECT COUNT(*) FROM mobile_sync_devices"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM mobile_intake_queue"), 0);
}

TEST_F(PhoneRoutesTest, FailedAuthenticationsAreLimitedPerAddressButGoodRequestsPass) {
    pair("pixel-8");
    // Ten bad signatures from one address are each answered with 401.
    for (int i = 0; i < 10; ++i) {
        json bad = test_request("pixel-8");
        bad["signature"] = std::string(64, 'c');
        EXPECT_EQ(send(bad).body, auth_failure("DEVICE_REVOKED_OR_UNKNOWN")) << i;
    }
    json eleventh = test_request("pixel-8");
    eleventh["signature"] = std::string(64, 'c');
    const Answer limited = send(eleventh);
    EXPECT_EQ(limited.status, 429);
    EXPECT_EQ(limited.body, TOO_MANY);
    // The limiter counts only failures, so correctly signed test and sync requests from the same
    // address still pass while bad ones get 429.
    EXPECT_EQ(send(test_request("pixel-8")).status, 200);
    EXPECT_EQ(send(sync_request("pixel-8", items_of(1, "ok"))).status, 200);
    // Once 60 seconds pass, the address's count has expired and a bad request is answered with 401
    // again. The 60 passed to test_request keeps its timestamp near the advanced clock.
    advance(60);
    json later = test_request("pixel-8", 60);
    later["signature"] = std::string(64, 'c');
    EXPECT_EQ(send(later).status, 401);
}

TEST_F(PhoneRoutesTest, ThirtyFirstSyncOfADeviceWithinAMinuteIsRefused) {
    pair("pixel-8");
    std::vector<json> batch;
    // Thirty syncs, each with its own item prefix, use up the device's allowance for the minute
    // without any duplicates.
    for (int i = 0; i < 30; ++i) {
        batch.push_back(sync_request("pixel-8", items_of(1, "r" + std::to_string(i))));
    }
    for (const auto& answer : run_phone(batch)) {
        EXPECT_EQ(answer.status, 200);
    }
    const Answer answer = send(sync_request("pixel-8", items_of(1, "r30")));
    EXPECT_EQ(answer.status, 429);
    EXPECT_EQ(answer.body, TOO_MANY);
    // A forged one is not counted against the device: it is an authentication failure.
    json forged = sync_request("pixel-8", items_of(1, "r30"));
    forged["signature"] = std::string(64, 'd');
    EXPECT_EQ(send(forged).body, auth_failure("DEVICE_REVOKED_OR_UNKNOWN"));
    advance(60);
    // After a minute the device may sync again.
    EXPECT_EQ(send(sync_request("pixel-8", items_of(1, "r31"), 60)).status, 200);
}

// Forged syncs naming a real device once used up its allowance; and a bad signature for a
// known device, answered differently from an unknown one, told which devices exist.
TEST_F(PhoneRoutesTest, ForgedSyncsDoNotLockOutTheRealDeviceAndAnswerLikeAnUnknownOne) {
    pair("pixel-8");
    std::vector<json> attack;
    // Each forged sync is paired with one naming an unknown device, sent from the same address.
    for (int i = 0; i < 30; ++i) {
        // From addresses of their own, each within its allowance of failures.
        const std::string source = "127.0.0." + std::to_string(10 + i);
        json forged = sync_request("pixel-8", items_of(1, "f" + std::to_string(i)));
        forged["signature"] = std::string(64, 'd');
        forged["source"] = source;
        json unknown = sync_request("never-paired-" + std::to_string(i), items_of(1, "u"));
        unknown["source"] = source;
        attack.push_back(forged);
        attack.push_back(unknown);
    }
    const auto answers = run_phone(attack);
    // Each forged answer must match its unknown-device neighbour byte for byte, headers included,
    // not just in status.
    for (std::size_t i = 0; i < answers.size(); i += 2) {
        EXPECT_EQ(answers[i].status, 401) << i;
        EXPECT_EQ(answers[i].raw, answers[i + 1].raw) << i;
    }
    // The desktop's own diagnostics still tell the two apart.
    EXPECT_EQ(diagnostics_.snapshot().last_failed_stage, "DEVICE_REVOKED_OR_UNKNOWN");
    json forged = sync_request("pixel-8", items_of(1, "f"));
    forged["signature"] = std::string(64, 'd');
    // A fresh address, unused by the loop above, so this failure is answered rather than limited.
    forged["source"] = "127.0.0.9";
    EXPECT_EQ(send(forged).status, 401);
    EXPECT_EQ(diagnostics_.snapshot().last_failed_stage, "SYNC_SIGNATURE_REJECTED");

    // Thirty forged syncs did not use up pixel-8's thirty-per-minute allowance, since the real
    // sync still gets 200.
    const Answer real = send(sync_request("pixel-8", items_of(1, "real")));
    EXPECT_EQ(real.status, 200) << real.raw;
}

TEST_F(PhoneRoutesTest, BatchSizeIsCheckedBeforeTheDeviceAndAnInvalidItemStoresNothing) {
    // An empty array, 101 items and an object instead of an array are each refused with 400. This
    // happens even though the device is unknown and the signature is wrong, which shows the
    // batch's shape is checked before authentication.
    for (const std::string& items : {std::string("[]"), items_of(101, "big"), std::string(R"({"a":1})")}) {
        json request = sync_request("never-paired", items);
        request["signature"] = std::string(64, 'e');
        const Answer answer = send(request);
        EXPECT_EQ(answer.status, 400);
        EXPECT_EQ(answer.body, failure("Invalid sync batch.", "PAYLOAD_INVALID"));
    }
    pair("pixel-8");
    std::string ninety_nine = items_of(99, "h");
    // The final ] is replaced so the 99 good items are followed by a 100th call item carrying a
    // sender, which is metadata the call kind does not accept.
    const std::string with_bad = ninety_nine.substr(0, ninety_nine.size() - 1) +
                                 R"(,{"external_id":"bad","source":"call","sender":"x"}])";
    json request = sync_request("pixel-8", with_bad);
    const Answer answer = send(request);
    EXPECT_EQ(answer.status, 400);
    EXPECT_EQ(answer.body, failure("Queued item metadata is invalid.", "PAYLOAD_INVALID"));
    // One bad item refuses the whole batch, and none of the 99 good ones are stored.
    EXPECT_EQ(count("SELECT COUNT(*) FROM mobile_intake_queue"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM mobile_sync_nonces WHERE device_id = 'pixel-8'"),
              1);  // the pairing's

    // The nonce was not used: the phone may send the corrected batch with it.
    json corrected = request;
    // The same request, nonce included, with the batch swapped for 100 valid items. A batch of
    // exactly 100 is accepted.
    corrected["items_text"] = items_of(100, "h");
    const Answer stored = send(corrected);
    EXPECT_EQ(stored.status, 200) << stored.raw;
    EXPECT_EQ(count("SELECT COUNT(*) FROM mobile_intake_queue"), 100);
}

TEST_F(PhoneRoutesTest, RevokedDevicesAreRefusedAndRepairingReactivates) {
    pair("pixel-8");
    ASSERT_EQ(send(sync_request("pixel-8", items_of(1, "a"))).status, 200);
    // Kept so the re-pairing below can be shown to replace the stored secret.
    const std::string old_secret_text = text("SELECT protected_secret FROM mobile_sync_devices");
    auto db = db::open_connection(database_file());
    // The 'kept' marker shows that a refused request from a revoked device does not update
    // last_sync_at.
    db->exec(
        "UPDATE mobile_sync_devices SET status = 'revoked', revoked_at = CURRENT_TIMESTAMP, "
        "last_sync_at = 'kept'");
    EXPECT_EQ(send(test_request("pixel-8")).body, auth_failure("DEVICE_REVOKED_OR_UNKNOWN"));
    EXPECT_EQ(send(sync_request("pixel-8", items_of(1, "b"))).body,
              auth_failure("DEVICE_REVOKED_OR_UNKNOWN"));
    EXPECT_EQ(text("SELECT last_sync_at FROM mobile_sync_devices"), "kept");

    // An old paired_at shows whether re-pairing stamps a new time.
    db->exec("UPDATE mobile_sync_devices SET paired_at = '2000-01-01 00:00:00'");
    pair("pixel-8");
    // Re-pairing sets the status back to active and clears both revoked_at and last_sync_at, each
    // shown as '-'.
    EXPECT_EQ(
        text(
            "SELECT status || IFNULL(revoked_at, '-') || IFNULL(last_sync_at, '-') FROM mobile_sync_devices"),
        "active--");
    EXPECT_NE(text("SELECT paired_at FROM mobile_sync_devices"), "2000-01-01 00:00:00");
    EXPECT_NE(text("SELECT protected_secret FROM mobile_sync_devices"), old_secret_text);
    EXPECT_EQ(send(test_request("pixel-8")).status, 200);
}

TEST_F(PhoneRoutesTest, RegeneratedSecretLocksOutTheOldQrCode) {
    pair("pixel-8");
    const std::string old_secret = pairing_secret();
    // After regeneration, device secrets derived from the old pairing secret no longer verify, and
    // the old secret can no longer pair.
    secrets_->regenerate_mobile_sync_token();
    EXPECT_EQ(send(test_request("pixel-8")).body, auth_failure("DEVICE_REVOKED_OR_UNKNOWN"));
    json stale = pair_request("pixel-8", "Phone");
    stale["pairing_secret"] = old_secret;
    EXPECT_EQ(send(stale).body, auth_failure("PAIRING_SIGNATURE_REJECTED"));
    pair("pixel-8");
    EXPECT_EQ(send(test_request("pixel-8")).status, 200);
}

TEST_F(PhoneRoutesTest, ConcurrentRequestsSettleOnOneRowEach) {
    // Two first pairings of one device: both succeed, one row.
    const auto pairs = run_phone({pair_request("pixel-8", "A"), pair_request("pixel-8", "B")}, true);
    for (const auto& answer : pairs) {
        EXPECT_EQ(answer.status, 200) << answer.raw;
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM mobile_sync_devices"), 1);

    std::vector<json> syncs;
    for (int i = 0; i < 6; ++i) {
        // Six batches with the same 20 ids, same0 to same19, all succeed. Their inserted counts
        // add up to 20, so each id is inserted exactly once however the requests interleave.
        syncs.push_back(sync_request("pixel-8", items_of(20, "same")));
    }
    long long inserted = 0;
    for (const auto& answer : run_phone(syncs, true)) {
        ASSERT_EQ(answer.status, 200) << answer.raw;
        inserted += answer.body["inserted_count"].get<long long>();
    }
    EXPECT_EQ(inserted, 20);
    EXPECT_EQ(count("SELECT COUNT(*) FROM mobile_intake_queue"), 20);
}

TEST_F(PhoneRoutesTest, NoncesOlderThanADayArePurgedBySuccessfulSyncs) {
    pair("pixel-8");
    auto db = db::open_connection(database_file());
    // 'old' is one second more than a day (86401 seconds) before T0 and 'recent' one second less
    // (86399), which brackets the purge age.
    db->exec(
        "INSERT INTO mobile_sync_nonces (device_id, nonce, used_at) VALUES "
        "('other', 'old', " +
        std::to_string(T0 - 86401) + "), ('other', 'recent', " + std::to_string(T0 - 86399) + ")");
    // An item without external_id makes the sync fail, and a failed sync purges nothing.
    json failing = sync_request("pixel-8", R"([{"source":"note"}])");
    EXPECT_EQ(send(failing).status, 400);
    EXPECT_EQ(count("SELECT COUNT(*) FROM mobile_sync_nonces WHERE nonce = 'old'"), 1);
    ASSERT_EQ(send(sync_request("pixel-8", items_of(1, "p"))).status, 200);
    // The successful sync removes 'old' and keeps 'recent', so nonces more than 86400 seconds old
    // are the ones dropped.
    EXPECT_EQ(count("SELECT COUNT(*) FROM mobile_sync_nonces WHERE nonce IN ('old', 'recent')"), 1);
    EXPECT_EQ(text("SELECT nonce FROM mobile_sync_nonces WHERE device_id = 'other'"), "recent");
}

TEST_F(PhoneRoutesTest, MessageContentNeverReachesDatabaseLogOrDiagnostics) {
    pair("pixel-8");
    ASSERT_EQ(send(sync_request("pixel-8", one_item_of_each_kind())).status, 200);
    // A failing batch with content, and a damaged request, for the log's sake.
    send(sync_request(
        "pixel-8", std::string(R"([{"external_id":"z","source":"bogus","body":")") + BODY_MARKER + R"("}])"));
    json raw = test_request("pixel-8");
    // An unterminated JSON body with the marker in it.
    raw["raw_body"] = std::string("{\"text\":\"") + BODY_MARKER;
    send(raw);
    server_.reset();  // every connection closed, the database file complete

    // Every file under the fixture directory, the database and any logs included, must contain
    // neither the marker nor the pairing secret in plain text.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.path())) {
        if (entry.is_regular_file()) {
            EXPECT_EQ(read_all(entry.path()).find(BODY_MARKER), std::string::npos) << entry.path();
            EXPECT_EQ(read_all(entry.path()).find(pairing_secret()), std::string::npos) << entry.path();
        }
    }
    const auto record = diagnostics_.snapshot();
    // None of the diagnostics text fields may echo the marker either.
    for (const std::string& field :
         {record.state, record.bound_interface, record.advertised_endpoint, record.last_request_result,
          record.current_stage, record.last_failed_stage, record.last_authentication_result}) {
        EXPECT_EQ(field.find(BODY_MARKER), std::string::npos);
    }
}

// Bodies of thousands of distinct keys were once parsed in quadratic time before anything was
// checked, and a handful of them kept every request worker busy for seconds.
TEST_F(PhoneRoutesTest, ASignedSyncIsAnsweredWhileManyKeyBodiesArrive) {
    pair("pixel-8");
    // 26000 distinct keys, far above the parser's member limit, so each such body is refused.
    std::string many_keys = "{\"k0\":0";
    for (int i = 1; i < 26000; ++i) {
        many_keys += ",\"k" + std::to_string(i) + "\":0";
    }
    many_keys += "}";
    std::atomic<bool> stop{false};
    std::atomic<int> refused{0};
    std::vector<std::thread> flood;
    for (int i = 0; i < 8; ++i) {
        flood.emplace_back([&, i] {
            const std::string source = "127.0.0." + std::to_string(20 + i);
            while (!stop) {
                // Any answer of 400 or more counts as refused. A connection that got no answer
                // returns 0 and is not counted.
                if (post_from(source, port_, "/mobile-sync", many_keys) >= 400) {
                    ++refused;
                }
            }
        });
    }
    // Timing starts only once every thread has been refused at least once on average, so the flood
    // is under way.
    while (refused < 8) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Signed here rather than by the test phone, whose start-up would be timed too (the
    // signature itself is checked against the independent phone elsewhere).
    const std::string items = items_of(1, "real");
    const std::string nonce = next_nonce();
    // The device secret is derived from the pairing secret and pixel-8, and the items are parsed
    // so their canonical form is what gets signed.
    const std::string signature = mobile_security::sign_request(
        mobile_security::derive_device_secret(pairing_secret(), "pixel-8"), "pixel-8", T0, nonce,
        mobile_security::parse_json(items));
    const std::string body = R"({"device_id":"pixel-8","timestamp":)" + std::to_string(T0) + R"(,"nonce":")" +
                             nonce + R"(","signature":")" + signature + R"(","items":)" + items + "}";
    const auto started = std::chrono::steady_clock::now();
    const int status = post_from("127.0.0.5", port_, "/mobile-sync", body);
    const auto took = std::chrono::steady_clock::now() - started;
    // The flood threads stop after the measurement, and join waits for each thread's request in
    // flight.
    stop = true;
    for (auto& thread : flood) {
        thread.join();
    }
    EXPECT_EQ(status, 200);
    // Quadratic parsing kept every worker busy for seconds here.
    EXPECT_LT(took, std::chrono::milliseconds(500));
    EXPECT_EQ(count("SELECT COUNT(*) FROM mobile_intake_queue"), 1);
}

TEST_F(PhoneRoutesTest, HealthAnswersWithoutAuthenticationAndIsCounted) {
    // No pairing and no signature: /health is reachable by any client.
    httplib::Client client("127.0.0.1", port_);
    const auto answer = client.Get("/health");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(
        json::parse(answer->body),
        (json{{"ok", true}, {"service", "vantrel-mobile-sync"}, {"version", 3}, {"receiver_ready", false}}));
    const auto record = diagnostics_.snapshot();
    // The health check alone makes the count 1, so unauthenticated requests are counted too.
    EXPECT_EQ(record.requests_received, 1);
    // Local time to the second, without offset.
    EXPECT_EQ(record.last_request_time, diagnostics_.local_time_text());
    // For example 2024-05-01T10:20:30: local time without a zone offset or fractional seconds.
    EXPECT_TRUE(std::regex_match(record.last_request_time, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)")));
}

}  // namespace
}  // namespace qv::mobile_receiver::testing
