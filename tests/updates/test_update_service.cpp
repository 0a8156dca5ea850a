#include "test_update_service.h"

#include <httplib.h>
#include <openssl/evp.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "common/iso8601.h"

namespace qv::testing {

struct TestUpdateService::Impl {
    Impl(const TestPki& pki) : server(pki.server_certificate.c_str(), pki.server_key.c_str()) {}

    httplib::SSLServer server;
    std::thread thread;
    mutable std::mutex mutex;
    std::condition_variable stopping_changed;
    bool stopping = false;
    std::map<std::string, Reply> replies;  // "METHOD path"
    std::vector<RecordedRequest> requests;
    std::atomic<std::uint64_t> stalled_sent{0};

    void handle(const httplib::Request& request, httplib::Response& response) {
        RecordedRequest recorded{request.method, request.target, request.body, {}};
        for (const auto& [name, value] : request.headers) {
            std::string lower = name;
            for (char& c : lower) {
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
            recorded.headers[lower] = value;
        }
        Reply reply;
        {
            std::lock_guard lock(mutex);
            requests.push_back(recorded);
            auto found = replies.find(request.method + " " + request.path);
            if (found == replies.end()) {
                response.status = 404;
                response.set_content(R"({"ok":false,"error":"NOT_FOUND"})", "application/json");
                return;
            }
            reply = found->second;
        }
        response.status = reply.status;
        for (const auto& [name, value] : reply.headers) {
            response.set_header(name, value);
        }
        auto body = std::make_shared<std::string>(reply.body);
        switch (reply.framing) {
            case Reply::Framing::Length:
                response.set_content(*body, reply.content_type);
                break;
            case Reply::Framing::Chunked:
                response.set_chunked_content_provider(
                    reply.content_type, [body](std::size_t offset, httplib::DataSink& sink) {
                        if (offset >= body->size()) {
                            sink.done();
                            return true;
                        }
                        const std::size_t size = std::min<std::size_t>(65536, body->size() - offset);
                        return sink.write(body->data() + offset, size);
                    });
                break;
            case Reply::Framing::Declared:
            case Reply::Framing::Stall: {
                auto provider = [this, body](std::size_t offset, httplib::DataSink& sink) {
                    if (offset < body->size()) {
                        const std::size_t size = std::min<std::size_t>(65536, body->size() - offset);
                        stalled_sent += size;
                        return sink.write(body->data() + offset, size);
                    }
                    // Silence until the service stops; the client has to give up or cancel.
                    std::unique_lock lock(mutex);
                    stopping_changed.wait(lock, [this] { return stopping; });
                    return false;
                };
                if (reply.framing == Reply::Framing::Declared) {
                    response.set_content_provider(
                        reply.declared_length, reply.content_type,
                        [provider](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                            return provider(offset, sink);
                        });
                } else {
                    response.set_chunked_content_provider(reply.content_type, provider);
                }
                break;
            }
        }
    }
};

TestUpdateService::TestUpdateService(const std::filesystem::path& folder)
    : pki_(create_test_pki(folder, {TEST_API_HOST, TEST_DOWNLOAD_HOST, TEST_STAGING_HOST})),
      impl_(std::make_unique<Impl>(pki_)) {
    auto& server = impl_->server;
    if (!server.is_valid()) {
        throw std::runtime_error("the test update service could not load its certificate");
    }
    auto handler = [this](const httplib::Request& request, httplib::Response& response) {
        impl_->handle(request, response);
    };
    server.Get(R"(/.*)", handler);
    server.Post(R"(/.*)", handler);
    port_ = server.bind_to_any_port("127.0.0.1");
    impl_->thread = std::thread([&server] { server.listen_after_bind(); });
    for (int i = 0; i < 500 && !server.is_running(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

TestUpdateService::~TestUpdateService() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
    }
    impl_->stopping_changed.notify_all();
    impl_->server.stop();
    impl_->thread.join();
}

updates::HttpsOptions TestUpdateService::https() const {
    updates::HttpsOptions options;
    options.ca_file = pki_.ca_certificate.string();
    for (const char* host : {TEST_API_HOST, TEST_DOWNLOAD_HOST, TEST_STAGING_HOST}) {
        options.connect_to.push_back(std::string(host) + ":443:127.0.0.1:" + std::to_string(port_));
    }
    return options;
}

updates::UpdateConfig TestUpdateService::config() const {
    updates::UpdateConfig config;
    config.environment = "production";
    config.channel = "production";
    config.api_root = std::string("https://") + TEST_API_HOST + "/api/v1";
    config.download_hosts = {TEST_DOWNLOAD_HOST};
    config.catalog_enabled = true;
    config.qr_hosts = {TEST_STAGING_HOST, TEST_DOWNLOAD_HOST};
    config.https = https();
    return config;
}

void TestUpdateService::set_reply(const std::string& method, const std::string& path, Reply reply) {
    std::lock_guard lock(impl_->mutex);
    impl_->replies[method + " " + path] = std::move(reply);
}

void TestUpdateService::set_json(const std::string& method, const std::string& path,
                                 const nlohmann::json& body, int status) {
    Reply reply;
    reply.status = status;
    reply.body = body.dump();
    reply.content_type = "application/json";
    set_reply(method, path, std::move(reply));
}

std::vector<RecordedRequest> TestUpdateService::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requests;
}

std::uint64_t TestUpdateService::stalled_bytes_sent() const {
    return impl_->stalled_sent.load();
}

iso8601::UtcTime test_now() {
    return iso8601::to_utc(*iso8601::parse_datetime("2026-08-12T10:00:00+00:00"));
}

std::string sha256_hex(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    std::string out;
    static const char* digits = "0123456789abcdef";
    for (unsigned int i = 0; i < length; ++i) {
        out += digits[digest[i] >> 4];
        out += digits[digest[i] & 0x0F];
    }
    return out;
}

nlohmann::json desktop_release(const std::string& version, const std::string& installer_bytes) {
    const std::string id = "desktop/quorvane-" + version + ".exe";
    return {
        {"platform", "windows-x64"},
        {"version", version},
        {"minimum_version", "5.0.0"},
        {"artifact_id", id},
        {"download_url", std::string("https://") + TEST_DOWNLOAD_HOST + "/updates/artifacts/" + id},
        {"sha256", sha256_hex(installer_bytes)},
        {"release_notes", "Faster invoices.\n<b>Not bold</b>"},
        {"published_at", "2026-08-10T09:00:00Z"},
        {"token_expires_at", "2026-08-12T11:00:00Z"},
        {"artifact_token", "tok-" + std::string(44, 'a')},
        {"signature_required", true},
        {"signer_certificate_sha256", std::string(64, 'A')},
    };
}

nlohmann::json android_release(const std::string& version) {
    const std::string id = "android/capture-" + version + ".apk";
    return {
        {"platform", "android"},
        {"version", version},
        {"minimum_version", "4.0.0"},
        {"artifact_id", id},
        {"download_url", std::string("https://") + TEST_DOWNLOAD_HOST + "/updates/artifacts/" + id},
        {"sha256", std::string(64, 'B')},
        {"release_notes", "Voice notes."},
        {"published_at", "2026-08-10T09:00:00+02:00"},
        {"token_expires_at", "2026-08-12T10:15:00Z"},
        {"artifact_token", "mobile-" + std::string(40, 'z')},
        {"signature_required", false},
        {"signer_certificate_sha256", nullptr},
        {"package_name", "com.example.vantrel_capture"},
        {"minimum_desktop_version", "v5.0"},
        {"android_signing_certificate_sha256", std::string(64, 'C')},
    };
}

nlohmann::json catalog(const nlohmann::json& desktop, const nlohmann::json& android,
                       std::int64_t catalog_version) {
    return {{"ok", true},
            {"schema_version", 1},
            {"catalog_version", catalog_version},
            {"environment", "production"},
            {"channel", "production"},
            {"desktop", desktop},
            {"android", android}};
}

}  // namespace qv::testing
