/*
 * These are test doubles for the certificate code's Windows services, plus a real HTTPS server. A
 * scripted command runner records each call and answers through a hook or with a clean exit. A
 * fake root store returns its DER entries, or throws when told to fail. The Windows bundle wires
 * two runners and the store together, so a console -addstore that exits 0 adds the named
 * certificate to the store that later trust checks read. The loopback server runs on its own
 * thread and counts requests.
 */
#include "certificate_test_support.h"

#include <httplib.h>

#include <thread>

#include "common/errors.h"

namespace qv::testing {

namespace oc = outlook_certificate;

// The exit code becomes -1 whenever the command did not start or timed out; for example
// command_result(0, "", true, true) gives -1.
platform::CommandResult command_result(int exit_code, std::string output, bool started, bool timed_out) {
    platform::CommandResult result;
    result.started = started;
    result.timed_out = timed_out;
    result.exit_code = started && !timed_out ? exit_code : -1;
    result.output = std::move(output);
    return result;
}

platform::CommandResult FakeCommandRunner::run(const std::string& program,
                                               const std::vector<std::string>& arguments,
                                               std::chrono::milliseconds timeout) {
    // The call is recorded before respond runs, so respond receives it as calls.back() and every
    // call stays recorded.
    calls.push_back({program, arguments, timeout});
    return respond ? respond(calls.back()) : command_result(0);
}

std::vector<std::string> FakeRootStore::x509_certificates() {
    // Failed reads are counted too, because the count comes before the fail check.
    ++reads;
    if (fail) {
        throw OsError("The store could not be opened.");
    }
    return entries;
}

WindowsFakes::WindowsFakes() {
    commands.respond = [](const RecordedCommand& call) {
        return command_result(0, call.program == "whoami" ? WHOAMI_OUTPUT : "");
    };
    console.respond = [this](const RecordedCommand& call) {
        // Only a four-argument command whose second argument is -addstore qualifies; the fourth
        // argument is loaded as the certificate file and its DER is appended.
        if (addstore_exit_code == 0 && call.arguments.size() == 4 && call.arguments[1] == "-addstore") {
            store.entries.push_back(oc::load_certificate(call.arguments[3]).der());
        }
        return command_result(addstore_exit_code);
    };
}

oc::SystemServices WindowsFakes::services() {
    return oc::SystemServices{oc::HostSystem::Windows, &commands, &console, &store};
}

struct LocalTlsServer::Impl {
    Impl(const std::filesystem::path& certificate, const std::filesystem::path& key)
        : server(certificate.c_str(), key.c_str()) {}
    httplib::SSLServer server;
    std::thread thread;
};

LocalTlsServer::LocalTlsServer(const std::filesystem::path& certificate, const std::filesystem::path& key,
                               bool answer_every_path)
    : impl_(std::make_unique<Impl>(certificate, key)) {
    auto& server = impl_->server;
    // A constructor that throws here keeps tests from running against a server that cannot do TLS.
    if (!server.is_valid()) {
        throw std::runtime_error("the test server could not load its certificate");
    }
    auto ok = [](const httplib::Request&, httplib::Response& response) {
        response.set_content("ok", "text/plain");
    };
    if (answer_every_path) {
        server.Get(R"(/.*)", ok);
    } else {
        server.Get("/health", ok);
        server.Get("/taskpane.html", ok);
    }
    // The logger runs for each served request on the server thread, so the count is kept atomic.
    server.set_logger([this](const httplib::Request&, const httplib::Response&) { ++requests_; });
    // Binding before the thread starts makes port_ known as soon as the constructor returns.
    port_ = server.bind_to_any_port("127.0.0.1");
    // The thread captures the server by reference; it stays valid because impl_ owns it until the
    // destructor joins.
    impl_->thread = std::thread([&server] { server.listen_after_bind(); });
    // Waits at most 500 × 10 ms = 5 s for the server to start listening, and carries on even if it
    // has not.
    for (int i = 0; i < 500 && !server.is_running(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

LocalTlsServer::~LocalTlsServer() {
    // stop() must come first, because listen_after_bind returns only after the server is stopped,
    // and join waits for that.
    impl_->server.stop();
    impl_->thread.join();
}

}  // namespace qv::testing
