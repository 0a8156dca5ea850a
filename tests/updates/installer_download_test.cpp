// The installer download against a real HTTPS server on loopback: success, every refusal, a
// stalled server cancelled from another thread, and never a partial file left behind.
#include "updates/installer_download.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <thread>

#include "common/errors.h"
#include "support/temp_app_data.h"
#include "test_update_service.h"
#include "updates/update_catalog.h"

using namespace qv::updates;
using namespace qv::testing;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// The seed is fixed, so calls of the same size give identical bytes on every run and in every
// test; masking keeps each value to one byte.
std::string random_bytes(std::size_t size) {
    std::mt19937 generator(42);
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(generator() & 0xFF);
    }
    return bytes;
}

// Tests change what the download receives by replacing the service's reply at this path.
const std::string ARTIFACT_PATH = "/updates/artifacts/desktop/quorvane-5.1.0.exe";

class InstallerDownloadTest : public ::testing::Test {
protected:
    // Each test starts with the service answering 200 with the whole installer, and with the
    // client using the service's own HTTPS settings.
    InstallerDownloadTest() {
        options.https = service.https();
        service.set_reply("GET", ARTIFACT_PATH, Reply{200, installer});
    }

    // The manifest of a protected catalog release for `bytes`.
    json manifest(const std::string& bytes) const {
        return catalog_release_to_manifest(desktop_release("5.1.0", bytes));
    }

    // "ok", the cancellation, or the failure's message; checks that no partial file is left.
    std::string outcome(const json& m, const std::atomic<bool>* cancel = nullptr) {
        std::string result;
        try {
            // The progress callback runs on the downloading thread while the canceller thread in
            // the stall test reads progress, which is why both take the mutex.
            path = download_verified_installer(
                m, temp,
                [this](std::int64_t done, std::int64_t total) {
                    std::lock_guard lock(mutex);
                    progress.emplace_back(done, total);
                },
                cancel, options);
            result = "ok";
        } catch (const qv::UpdateCancelled& e) {
            result = std::string("cancelled: ") + e.what();
        } catch (const qv::UpdateError& e) {
            result = e.what();
        }
        // This runs after every outcome, success or failure, so each test also proves that no
        // partial file survives.
        EXPECT_FALSE(fs::exists(temp / "QuorvaneUpdate-5.1.0.part")) << result;
        return result;
    }

    TempDir dir;
    TestUpdateService service{dir.path() / "pki"};
    fs::path temp = dir.path() / "Temp";
    // Three whole 256 KiB blocks plus 1000 bytes: 3 * 262144 + 1000 = 787432 bytes, which gives a
    // short last block and four progress reports.
    const std::string installer = random_bytes(3 * 262144 + 1000);
    DownloadOptions options;
    fs::path path;
    std::mutex mutex;
    std::vector<std::pair<std::int64_t, std::int64_t>> progress;
};

}  // namespace

TEST_F(InstallerDownloadTest, DownloadsVerifiesAndNamesTheInstaller) {
    // A leftover partial file from an earlier run goes first.
    fs::create_directories(temp);
    // The stale partial file must not survive the download, or the check in outcome fails.
    write_file(temp / "QuorvaneUpdate-5.1.0.part", "stale");
    ASSERT_EQ(outcome(manifest(installer)), "ok");
    EXPECT_EQ(path, temp / "QuorvaneUpdate-5.1.0.exe");
    EXPECT_EQ(read_file(path), installer);
    EXPECT_EQ(sha256_file(path), sha256_hex(installer));
    // Whole blocks of 256 KiB, then the rest; the total is the declared length.
    const std::int64_t size = static_cast<std::int64_t>(installer.size());
    // For 787432 bytes the reports are 262144, 524288 and 786432, then 787432, each with the
    // declared length as its total.
    EXPECT_EQ(progress, (std::vector<std::pair<std::int64_t, std::int64_t>>{
                            {262144, size}, {524288, size}, {786432, size}, {size, size}}));
    const auto request = service.requests().back();
    EXPECT_EQ(request.headers.at("user-agent"), "Quorvane-Updater");
    // The manifest's token travels in the authorization header behind a fixed scheme word, and the
    // artifact id travels in its own header.
    EXPECT_EQ(request.headers.at("authorization"), "Quorvane-Update tok-" + std::string(44, 'a'));
    EXPECT_EQ(request.headers.at("x-quorvane-artifact-id"), "desktop/quorvane-5.1.0.exe");

    // A second download replaces the earlier installer; without a declared length the total is 0.
    service.set_reply("GET", ARTIFACT_PATH,
                      Reply{200, installer, "application/octet-stream", {}, Reply::Framing::Chunked});
    progress.clear();
    ASSERT_EQ(outcome(manifest(installer)), "ok");
    EXPECT_EQ(progress.back(), std::make_pair(size, std::int64_t{0}));
    // Only the final installer remains: the earlier one was replaced, and no partial file is left.
    EXPECT_EQ(std::distance(fs::directory_iterator(temp), fs::directory_iterator()), 1);
}

TEST_F(InstallerDownloadTest, RefusalsDeleteThePartialFile) {
    struct Case {
        const char* label;
        Reply reply;
        const char* expected;
    };
    // Each case sends a different reply, and the message shows which check refused it.
    const std::vector<Case> cases = {
        {"hash mismatch", {200, installer + "x"}, "Installer integrity verification failed."},
        {"not found", {404, "missing", "text/plain"}, "The installer download failed."},
        {"server error", {503, "busy", "text/plain"}, "The installer download failed."},
        {"declared 2 GiB",
         {200, "MZ", "application/octet-stream", {}, Reply::Framing::Declared, 2147483648ULL},
         "Installer is too large."},
        {"length not an integer",
         {200, installer, "application/octet-stream", {{"Content-Length", "12.5"}}},
         "Installer response is malformed."},
        {"redirect with a token, same host",
         {302,
          "",
          "text/plain",
          {{"Location", "https://downloads.updates.example/updates/artifacts/desktop/other.exe"}}},
         "Protected installer downloads must not redirect."},
        {"no success status", {204, "", "text/plain"}, "The installer download failed."},
    };
    // No refusal leaves either the final installer or the partial file behind.
    for (const Case& c : cases) {
        service.set_reply("GET", ARTIFACT_PATH, c.reply);
        EXPECT_EQ(outcome(manifest(installer)), c.expected) << c.label;
        EXPECT_FALSE(fs::exists(temp / "QuorvaneUpdate-5.1.0.exe")) << c.label;
    }
    // Nothing was written for a declared length above the limit.
    EXPECT_TRUE(fs::is_empty(temp));
}

TEST_F(InstallerDownloadTest, UndeclaredStreamPastTheLimitStopsAtTheFirstBlockBeyondIt) {
    // The limit is 1048576 bytes, set against a chunked body of 2097152 bytes with no declared
    // length, so only counting while streaming can catch it.
    options.max_bytes = 4 * 262144;
    service.set_reply(
        "GET", ARTIFACT_PATH,
        Reply{200, random_bytes(8 * 262144), "application/octet-stream", {}, Reply::Framing::Chunked});
    EXPECT_EQ(outcome(manifest(installer)), "Installer is too large.");
    ASSERT_FALSE(progress.empty());
    // Progress stops at 1048576: the fifth block would pass the limit and is refused before it is
    // written.
    EXPECT_EQ(progress.back().first, 4 * 262144) << "no block beyond the limit was written";
    // Exactly at the limit is accepted.
    const std::string exact = random_bytes(4 * 262144);
    // The manifest is built from the same bytes, so its hash matches, and a body of exactly
    // max_bytes passes.
    service.set_reply("GET", ARTIFACT_PATH,
                      Reply{200, exact, "application/octet-stream", {}, Reply::Framing::Chunked});
    EXPECT_EQ(outcome(manifest(exact)), "ok");
}

TEST_F(InstallerDownloadTest, RedirectsAreFollowedOnlyWithoutAToken) {
    const std::string other = "/updates/artifacts/mirror/quorvane-5.1.0.exe";
    service.set_reply("GET", other, Reply{200, installer});
    service.set_reply(
        "GET", ARTIFACT_PATH,
        Reply{302, "", "text/plain", {{"Location", "https://downloads.updates.example" + other}}});
    json open = manifest(installer);
    // With the token and id cleared, the release is unprotected, and only then is a redirect
    // followed.
    open["artifact_token"] = nullptr;
    open["artifact_id"] = nullptr;
    EXPECT_EQ(outcome(open), "ok");
    EXPECT_EQ(service.requests().back().path, other);
    // The redirected request carries no authorization header.
    EXPECT_EQ(service.requests().back().headers.count("authorization"), 0u);

    // Never to plain HTTP.
    service.set_reply(
        "GET", ARTIFACT_PATH,
        Reply{302, "", "text/plain", {{"Location", "http://downloads.updates.example" + other}}});
    // An http Location is refused with the generic failure, even for the unprotected manifest.
    EXPECT_EQ(outcome(open), "The installer download failed.");
    // With the token present, any redirect is refused with its own sentence.
    EXPECT_EQ(outcome(manifest(installer)), "Protected installer downloads must not redirect.");
}

TEST_F(InstallerDownloadTest, AStalledServerIsCancelledFromAnotherThread) {
    // The server sends one block and then nothing; only the cancel flag ends the wait.
    options.timeout = std::chrono::seconds(600);
    service.set_reply(
        "GET", ARTIFACT_PATH,
        Reply{200, random_bytes(262144), "application/octet-stream", {}, Reply::Framing::Stall});
    std::atomic<bool> cancel{false};
    // The canceller waits for the first progress report, so the cancel arrives while the download
    // is blocked mid-stream and not before the request.
    std::thread canceller([&] {
        for (;;) {
            {
                std::lock_guard lock(mutex);
                if (!progress.empty()) {
                    break;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        cancel = true;
    });
    // Cancelling ends the blocked read and removes the partial file, so temp is left empty.
    EXPECT_EQ(outcome(manifest(installer), &cancel), "cancelled: Update download was cancelled.");
    canceller.join();
    EXPECT_TRUE(fs::is_empty(temp));
}

TEST_F(InstallerDownloadTest, RefusesBrokenManifestsBeforeAnyRequest) {
    // Each broken manifest is refused during validation, so the service records no request at all.
    json http = manifest(installer);
    http["installer_url"] = "http://downloads.updates.example" + ARTIFACT_PATH;
    EXPECT_EQ(outcome(http), "Installer URL must be a credential-free HTTPS .exe URL.");
    json fragment = manifest(installer);
    // A fragment is refused with a different sentence than the plain-http URL gets.
    fragment["installer_url"] = "https://downloads.updates.example" + ARTIFACT_PATH + "#x.exe";
    EXPECT_EQ(outcome(fragment), "Installer URL must use HTTPS.");
    json injected = manifest(installer);
    // The CR LF would start a new header line; the token is refused as invalid authorization.
    injected["artifact_token"] = std::string(40, 't') + "\r\nX-Other: 1";
    EXPECT_EQ(outcome(injected), "Artifact authorization is invalid.");
    EXPECT_TRUE(service.requests().empty());
    // Spaces and slashes in the version become underscores in the file name.
    EXPECT_EQ(installer_file_name("5.1.0 beta/2"), "QuorvaneUpdate-5.1.0_beta_2.exe");
}
