#pragma once
// Stand-ins for the Windows services of the certificate code (recorded commands, a root store)
// and a real HTTPS server on loopback for the endpoint checks.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "outlook/outlook_certificate.h"
#include "platform/command_runner.h"

namespace qv::testing {

struct RecordedCommand {
    std::string program;
    std::vector<std::string> arguments;
    std::chrono::milliseconds timeout{0};
};

platform::CommandResult command_result(int exit_code, std::string output = {}, bool started = true,
                                       bool timed_out = false);

// Records every command; answers through `respond`, or with a clean exit and no output.
class FakeCommandRunner final : public platform::CommandRunner {
public:
    std::function<platform::CommandResult(const RecordedCommand&)> respond;
    std::vector<RecordedCommand> calls;

    platform::CommandResult run(const std::string& program, const std::vector<std::string>& arguments,
                                std::chrono::milliseconds timeout) override;
};

class FakeRootStore final : public outlook_certificate::RootStore {
public:
    std::vector<std::string> entries;  // DER encodings
    bool fail = false;                 // reading throws OsError
    int reads = 0;

    std::vector<std::string> x509_certificates() override;
};

// The answer of `whoami /user /fo csv /nh` for a typical account.
inline constexpr const char* WHOAMI_OUTPUT =
    "\"desktop-7\\ana\",\"S-1-5-21-1004336348-1177238915-682003330-1001\"\r\n";
inline constexpr const char* USER_SID = "S-1-5-21-1004336348-1177238915-682003330-1001";

// A Windows-mode services record whose whoami answers WHOAMI_OUTPUT and whose console runner
// adds the named certificate file to `store` when certutil -addstore exits 0.
struct WindowsFakes {
    FakeCommandRunner commands;
    FakeCommandRunner console;
    FakeRootStore store;
    int addstore_exit_code = 0;

    WindowsFakes();
    WindowsFakes(const WindowsFakes&) = delete;
    WindowsFakes& operator=(const WindowsFakes&) = delete;
    outlook_certificate::SystemServices services();
};

// HTTPS on 127.0.0.1, an ephemeral port, serving 200 for "/health" and "/taskpane.html" (or for
// every path) with the given certificate files.
class LocalTlsServer {
public:
    LocalTlsServer(const std::filesystem::path& certificate, const std::filesystem::path& key,
                   bool answer_every_path = false);
    ~LocalTlsServer();
    LocalTlsServer(const LocalTlsServer&) = delete;
    LocalTlsServer& operator=(const LocalTlsServer&) = delete;

    int port() const { return port_; }
    int requests() const { return requests_.load(); }

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    int port_ = 0;
    std::atomic<int> requests_{0};
};

}  // namespace qv::testing
