// The add-in's Help-menu actions against a real bridge server on loopback: the certificate
// repair (with the Windows steps recorded, and as it goes on this system), the diagnostics box
// after the task pane posted a runtime report, and the reinstallation guide.
#include "outlook/ui/addin_repair.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "bridge/bridge_server.h"
#include "bridge/email_bridge.h"
#include "bridge/outlook_endpoints.h"
#include "bridge/rate_limiter.h"
#include "bridge/runtime_report.h"
#include "certificate_test_support.h"
#include "common/app_log.h"
#include "common/clock.h"
#include "platform/registry_reader.h"
#include "support/temp_app_data.h"
#include "ui/scripted_prompts.h"
#include "updates/fake_command_runner.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;
namespace oc = outlook_certificate;
using ui::MessageIcon;
using ui::ScriptedPrompts;
using ui::ShownPrompt;

// Button indexes for ScriptedPrompts, in the order the consent prompt lists its buttons: 0 is "Set
// Up" and 1 is "Not Now".
constexpr int SET_UP = 0;
constexpr int NOT_NOW = 1;
// The exact warning every failed repair must show, whichever step failed.
const QString REPAIR_FAILED =
    "The Outlook add-in could not be repaired. No certificate validation was bypassed.\n\n"
    "Reference: OUTLOOK-CERT-REPAIR";

// A client that connects and then says nothing, holding its connection open.
class SilentClient {
public:
    // Connects a plain TCP socket to the loopback port and records whether connect succeeded. The
    // tests keep it open across a repair, so the listener is stopped and restarted while an idle
    // connection is still attached.
    explicit SilentClient(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    // The descriptor is closed even when connect failed. Copying is deleted so only one object
    // ever closes it.
    ~SilentClient() { ::close(fd_); }
    SilentClient(const SilentClient&) = delete;
    SilentClient& operator=(const SilentClient&) = delete;
    bool connected() const { return connected_; }

private:
    int fd_;
    bool connected_ = false;
};

class AddinRepairTest : public AppDataTest {
protected:
    // HTTP and HTTPS ports of 0 let the system pick free ports. The tests always read the real
    // ones back from the server. The assert stops the test if the HTTPS listener did not come up.
    void SetUp() override {
        fs::create_directories(app_data());
        std::tie(cert, key) = oc::certificate_paths(app_data());
        bridge::BridgeServerConfig config;
        config.database_file = app_data() / "pellamon.db";
        config.http_port = 0;
        config.https_port = 0;
        server = std::make_unique<bridge::BridgeServer>(config, logger, buckets.rate_events);
        bridge::register_outlook_routes(server->application(), routes);
        server->start_bridge_server();
        start_https();
        ASSERT_TRUE(server->outlook_addin_listener_running());
    }

    void start_https() {
        // The certificate callback runs on every start and uses whatever `services` holds at that
        // moment. A restart after repair therefore loads the pair then on disk, through services a
        // test may have swapped.
        server->start_outlook_addin_server([this] {
            const auto files = oc::ensure_valid_certificate(app_data(), services);
            return bridge::CertificateFiles{files.certificate_path, files.key_path};
        });
    }

    // Built fresh on every call, so it picks up the current values of `services` and
    // `trusted_roots`. Its lambdas reach the server through `this`.
    outlook_ui::AddinRepairContext context() {
        outlook_ui::AddinRepairContext c;
        c.prompts = &prompts;
        c.sources.app_data_directory = app_data();
        c.sources.addin_directory = QV_ADDIN_DIR;
        c.sources.runtime_reports = &reports;
        c.sources.https_listener_running = [this] { return server->outlook_addin_listener_running(); };
        // Endpoint verification trusts `trusted_roots` when set, otherwise the certificate file
        // currently on disk.
        c.sources.endpoint = [this] {
            return oc::EndpointOptions{server->outlook_addin_port(),
                                       trusted_roots.empty() ? cert : trusted_roots};
        };
        c.sources.certificate_services = services;
        c.sources.environment = {&registry, &tasklist, root() / "Local", "Windows 11 (build 10.0.26100)"};
        c.stop_https_listener = [this] { server->stop_outlook_addin_server(); };
        c.start_https_listener = [this] { start_https(); };
        return c;
    }

    // Reads the certificate file from disk on each call. Comparing values from before and after a
    // repair shows whether the pair was replaced.
    std::string thumbprint() { return oc::certificate_thumbprint(oc::load_certificate(cert)); }

    void expect_consent(const ShownPrompt& shown) {
        EXPECT_EQ(shown.icon, MessageIcon::Information);
        EXPECT_EQ(shown.title, "Repair Outlook Add-in");
        EXPECT_EQ(shown.buttons, (QStringList{"Set Up", "Not Now"}));
    }

    // A failed repair must show exactly two prompts, consent then the warning, and leave the HTTPS
    // listener stopped.
    void expect_failed_repair() {
        ASSERT_EQ(prompts.shown().size(), 2u);
        expect_consent(prompts.shown()[0]);
        EXPECT_EQ(prompts.last().icon, MessageIcon::Warning);
        EXPECT_EQ(prompts.last().title, "Outlook Add-in Repair");
        EXPECT_EQ(prompts.last().text, REPAIR_FAILED);
        EXPECT_FALSE(server->outlook_addin_listener_running());
    }

    SystemClock clock;
    app_log::Logger logger{clock};
    bridge::RateBuckets buckets{clock};
    bridge::EmailBridge email_bridge;
    bridge::RuntimeReportStore reports;
    bridge::OutlookRouteContext routes{email_bridge, reports, clock, QV_ADDIN_DIR};
    std::unique_ptr<bridge::BridgeServer> server;
    ScriptedPrompts prompts;
    WindowsFakes windows;
    oc::SystemServices services;  // this system: no trust store
    platform::UnavailableRegistryReader registry;
    RecordingCommandRunner tasklist;
    fs::path trusted_roots;  // empty: the current certificate file
    fs::path cert;
    fs::path key;
};

// After "Not Now" the certificate is unchanged. The same port shows the listener was never stopped
// and restarted.
TEST_F(AddinRepairTest, DecliningChangesNothing) {
    const std::string before = thumbprint();
    const int port = server->outlook_addin_port();
    prompts.push_button(NOT_NOW);

    EXPECT_FALSE(outlook_ui::repair_outlook_addin(context()));

    ASSERT_EQ(prompts.shown().size(), 1u);
    expect_consent(prompts.last());
    EXPECT_EQ(thumbprint(), before);
    EXPECT_TRUE(server->outlook_addin_listener_running());
    EXPECT_EQ(server->outlook_addin_port(), port);
}

// Here the services are the real ones, which have no trust store. The repair makes a new pair,
// fails at the trust step and does not restart the listener.
TEST_F(AddinRepairTest, OnThisSystemTheTrustStepFailsAndTheListenerStaysOff) {
    const std::string before = thumbprint();
    SilentClient slow(server->outlook_addin_port());
    ASSERT_TRUE(slow.connected());
    prompts.push_button(SET_UP);

    EXPECT_FALSE(outlook_ui::repair_outlook_addin(context()));

    expect_failed_repair();
    // The new pair was made before the trust step failed; the old one is gone.
    EXPECT_TRUE(oc::validate_certificate_files(cert, key).valid);
    EXPECT_NE(thumbprint(), before);
    // The new pair validates but is untrusted, and with the listener off the task pane cannot be
    // reached.
    const auto status = outlook_addin_diagnostics::get_outlook_certificate_status(context().sources);
    EXPECT_EQ(status["valid"], true);
    EXPECT_EQ(status["certificate_trusted"], false);
    EXPECT_EQ(status["listener_running"], false);
    EXPECT_EQ(status["taskpane_reachable"], false);
    EXPECT_EQ(status["manifest_version"], "2.0.9.0");

    // Clearing the earlier prompts leaves the diagnostics box as the only one shown.
    prompts.clear();
    outlook_ui::show_outlook_addin_diagnostics(context());
    ASSERT_EQ(prompts.shown().size(), 1u);
    EXPECT_EQ(prompts.last().title, "Outlook Add-in Diagnostics");
    EXPECT_TRUE(
        prompts.last().text.startsWith("Local certificate trusted: No\nLocal listener healthy: No\n"
                                       "Task pane reachable: No\n"))
        << prompts.last().text.toStdString();
}

// The Windows fakes record console calls and keep a certificate store. The old SHA-1 is read
// before the repair because the delete step names the certificate being replaced.
TEST_F(AddinRepairTest, RepairReplacesTrustsAndRestartsTheListener) {
    services = windows.services();
    const std::string old_sha1 = oc::certificate_sha1_thumbprint(oc::load_certificate(cert));
    const std::string before = thumbprint();
    SilentClient slow(server->outlook_addin_port());
    ASSERT_TRUE(slow.connected());
    prompts.push_button(SET_UP);

    EXPECT_TRUE(outlook_ui::repair_outlook_addin(context()));

    ASSERT_EQ(prompts.shown().size(), 2u);
    expect_consent(prompts.shown()[0]);
    EXPECT_EQ(prompts.last().icon, MessageIcon::Information);
    EXPECT_EQ(prompts.last().title, "Outlook Add-in Repaired");
    EXPECT_EQ(
        prompts.last().text,
        "The Outlook add-in certificate was repaired successfully. Close and reopen Outlook to finish.");
    EXPECT_TRUE(server->outlook_addin_listener_running());
    EXPECT_NE(thumbprint(), before);
    // The old certificate's trust entry went first, then the new one was added.
    ASSERT_EQ(windows.console.calls.size(), 2u);
    EXPECT_EQ(windows.console.calls[0].arguments,
              (std::vector<std::string>{"-user", "-delstore", "Root", old_sha1}));
    // Only the second argument is checked for the add step, since its later arguments name a file
    // the repair chose.
    EXPECT_EQ(windows.console.calls[1].arguments[1], "-addstore");
    ASSERT_EQ(windows.store.entries.size(), 1u);
    // The store holds exactly one entry, the DER of the certificate now on disk.
    EXPECT_EQ(windows.store.entries[0], oc::load_certificate(cert).der());
    // The running listener serves the new certificate.
    EXPECT_TRUE(oc::verify_https_endpoint("taskpane.html", oc::ENDPOINT_TIMEOUT,
                                          {server->outlook_addin_port(), cert}));
    const auto status = outlook_addin_diagnostics::get_outlook_certificate_status(context().sources);
    EXPECT_EQ(status["certificate_trusted"], true);
    EXPECT_EQ(status["listener_running"], true);
    EXPECT_EQ(status["health_reachable"], true);
    EXPECT_EQ(status["thumbprint"], thumbprint());

    prompts.clear();
    outlook_ui::show_outlook_addin_diagnostics(context());
    EXPECT_TRUE(
        prompts.last().text.startsWith("Local certificate trusted: Yes\nLocal listener healthy: Yes\n"
                                       "Task pane reachable: Yes\n"))
        << prompts.last().text.toStdString();
}

// Both cases reach the step after the new pair is made, fail there, and must leave the listener
// stopped.
TEST_F(AddinRepairTest, FailedLaterStepsLeaveTheListenerStopped) {
    const struct {
        const char* name;
        std::function<void()> arrange;
    } cases[] = {
        {"user cancels the Windows confirmation",
         [this] {
             // A non-zero exit from the add-to-store command fails the trust step.
             windows.addstore_exit_code = 1;
             services = windows.services();
         }},
        {"restarted pages do not verify",
         [this] {
             // Verification trusts only the certificate the listener served before the repair.
             services = windows.services();
             // The copy is taken before the repair, so it holds the certificate that is about to
             // be replaced.
             trusted_roots = root() / "old.crt";
             fs::copy_file(cert, trusted_roots, fs::copy_options::overwrite_existing);
         }},
    };
    // A failed case leaves the listener stopped, so each case restarts it first. `trusted_roots`
    // is cleared before arrange() because arrange() may set it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        prompts.clear();
        trusted_roots.clear();
        if (!server->outlook_addin_listener_running()) {
            start_https();
        }
        c.arrange();
        prompts.push_button(SET_UP);

        EXPECT_FALSE(outlook_ui::repair_outlook_addin(context()));

        expect_failed_repair();
    }
}

// Posts a runtime report to the plain HTTP bridge port, as the task pane does. The host name
// contains markup to show how it is displayed.
TEST_F(AddinRepairTest, DiagnosticsShowThePostedRuntimeReport) {
    const nlohmann::json report = {{"office_ready", true},
                                   {"item_changed_registered", true},
                                   {"mailbox_1_5", true},
                                   {"desktop_build_match", true},
                                   {"pinning_declared", true},
                                   {"account_type", "enterprise"},
                                   {"surface", "Message Read"},
                                   {"current_mode", "read"},
                                   {"command_surface", "MessageReadCommandSurface"},
                                   {"pin_visibility", "visible"},
                                   {"host_name", "<b>Outlook</b>"},
                                   {"host_version", "16.0.17928.20114"},
                                   {"manifest_version", "2.0.9.0"},
                                   {"taskpane_build", "4.0.0-20260812"}};
    httplib::Client client("127.0.0.1", server->bridge_port());
    const auto answer = client.Post("/addin-runtime", report.dump(), "application/json");
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->status, 200) << answer->body;

    outlook_ui::show_outlook_addin_diagnostics(context());

    ASSERT_EQ(prompts.shown().size(), 1u);
    EXPECT_EQ(prompts.last().icon, MessageIcon::Information);
    // Any local process can post these values: they are never read as markup.
    EXPECT_FALSE(prompts.last().rich_text);
    // The indexes follow the 37-line layout: 0–8 status, 9 blank, 10–20 environment, 21 blank,
    // 22–33 runtime, 34 blank, 35–36 recommended action.
    const QStringList lines = prompts.last().text.split('\n');
    ASSERT_EQ(lines.size(), 37);
    EXPECT_EQ(lines[1], "Local listener healthy: Yes");
    EXPECT_EQ(lines[3], "Shipped manifest version: 2.0.9.0");
    EXPECT_EQ(lines[4], "Installed manifest version: 2.0.9.0");
    EXPECT_EQ(lines[7], "Pinning declared: Yes");
    // The fixture's tasklist runner is left at its default answer here, which yields no detected
    // client.
    EXPECT_EQ(lines[11], "Active Outlook client: No running Outlook client detected");
    EXPECT_EQ(lines[16], "Windows: Windows 11 (build 10.0.26100)");
    // The report time is stamped when the post arrives, so only its leading "20" is checked.
    EXPECT_TRUE(lines[22].startsWith("Active task-pane report: 20")) << lines[22].toStdString();
    // The markup shows up as literal characters, joined to the host version.
    EXPECT_EQ(lines[25], "Active host: <b>Outlook</b> 16.0.17928.20114");
    EXPECT_EQ(lines[27], "Surface / mode: Message Read / read");
    EXPECT_EQ(lines[33], "Classification: PINNING_SUPPORTED_AND_DECLARED");
    EXPECT_EQ(lines[36],
              "Use the pin icon in the task-pane title bar, then switch between saved emails. If the icon is "
              "absent, choose Pin is not visible in the task pane.");
}

// Four tasklist outcomes; both a command that could not run and one exiting with 1 must read as
// unavailable.
TEST_F(AddinRepairTest, InstallationGuideNamesTheManifestAndTheOutlookState) {
    const struct {
        const char* name;
        platform::CommandResult tasklist;
        const char* state;
    } cases[] = {
        {"both running",
         finished(0,
                  "\"olk.exe\",\"9804\",\"Console\",\"1\",\"9 "
                  "K\"\r\n\"OUTLOOK.EXE\",\"4120\",\"Console\",\"1\",\"2 K\""),
         "Classic Outlook, New Outlook"},
        {"none running", finished(0, "INFO: No tasks are running which match the specified criteria."),
         "No Outlook process detected"},
        {"tasklist cannot run", platform::CommandResult{}, "Outlook process state unavailable"},
        {"tasklist fails", finished(1, "ERROR: The RPC server is unavailable."), "Outlook process state unavailable"},
    };
    // The guide must point at the manifest shipped in the add-in directory, not at any copy
    // elsewhere.
    const fs::path manifest = fs::path(QV_ADDIN_DIR) / "manifest.xml";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        prompts.clear();
        tasklist.answer = c.tasklist;

        const auto result = outlook_ui::repair_outlook_addin_installation(context());

        EXPECT_EQ(result.manifest_path, manifest);
        EXPECT_EQ(result.outlook_state, c.state);
        ASSERT_EQ(prompts.shown().size(), 1u);
        EXPECT_EQ(prompts.last().icon, MessageIcon::Information);
        EXPECT_EQ(prompts.last().title, "Repair Outlook Add-in Installation");
        // Trust reads No because the fixture's real services have no trust store. The listener
        // reads Yes because SetUp started it.
        const QString expected =
            QString("Expected manifest: 2.0.9.0\nTask-pane build: 4.0.0-20260812\nOutlook state: ") +
            c.state +
            "\n\nLocal certificate trusted: No\nHTTPS listener healthy: Yes\n\n"
            "1. Open https://aka.ms/olksideload and remove the existing Quorvane custom add-in.\n"
            "2. Close every Outlook window and confirm Outlook is no longer running.\n"
            "3. Reopen Outlook and sideload this exact manifest:\n" +
            QString::fromStdString(manifest.string()) +
            "\n4. Open a saved email in Message Read and choose Capture Time.\n"
            "5. Confirm manifest 2.0.9.0, build match Yes, Mailbox 1.5 Yes, and a supported Microsoft 365 "
            "work/school account. Mark whether the title-bar pin is visible.\n"
            "6. Return to Help > Outlook Add-in Diagnostics and follow its classification-specific "
            "action.\n\n"
            "Pinning is not declared for appointments or Message Compose. Normal repair does not delete "
            "Office "
            "caches.";
        EXPECT_EQ(prompts.last().text, expected);
    }
    // Only the last recorded call is checked; tasklist must be run by its full system path.
    EXPECT_EQ(tasklist.calls.back().program, "C:\\Windows\\System32\\tasklist.exe");
    // Nothing on the system was changed.
    EXPECT_TRUE(server->outlook_addin_listener_running());
}

}  // namespace
}  // namespace qv::testing
