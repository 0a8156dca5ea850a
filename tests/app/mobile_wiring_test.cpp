// The phone receiver as the application wires it: its routes answer on the loopback listener,
// the status bar and the dashboard show the listener's state, and stopping it before a restore
// and at shutdown is safe in either order.
#include "app/mobile_wiring.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <nlohmann/json.hpp>

#include "app/dashboard.h"
#include "app/main_window.h"
#include "bridge/bridge_server.h"
#include "mobile/mobile_diagnostics.h"
#include "mobile/mobile_receiver.h"
#include "platform/secret_protection.h"
#include "support/temp_app_data.h"
#include "ui/scripted_prompts.h"

namespace {

using namespace qv::testing;
using qv::app::Startup;
using qv::app::StartupOptions;

// Fixture that starts the whole application with the mobile hooks added, so each test gets a
// window, a bridge server and a mobile context built from the same options.
class MobileWiringTest : public AppDataTest {
protected:
    // Port 0 on both listeners lets the system choose free ports, so tests do not collide with
    // anything already listening; the scheduler lambda discards every delayed action, so nothing
    // the startup defers ever runs in these tests.
    MobileWiringTest() {
        options.prompts = &prompts;
        options.bridge_port = 0;
        options.outlook_addin_port = 0;
        options.scheduler = [](int, std::function<void()>) {};
        qv::app::MobileWiring wiring;
        // The protector's key file lives in this test's own temporary folder, so no real user key
        // is read or written; the path is captured by value, so the lambda keeps its own copy of
        // it.
        wiring.make_protector = [key = key_dir.path() / "secret-protection.key"]() {
            return std::make_unique<qv::platform::UserKeySecretProtector>(key);
        };
        wiring.port = 0;
        // No adapter here: tests never bind this machine's own interfaces.
        wiring.local_address = []() { return std::optional<std::string>(); };
        // The hooks are registered on options here, before any test constructs a Startup from
        // them.
        qv::app::add_mobile_hooks(options.hooks, wiring);
    }

    // Posts a JSON body to the loopback listener and blocks on a local event loop until the reply
    // finishes. Returns the HTTP status and the parsed body. The status is 0 when no status
    // attribute was set, because toInt on an invalid QVariant gives 0. The body is a discarded
    // value when it is not JSON, because parse is called with exceptions off.
    std::pair<int, nlohmann::json> post(int port, const char* path, const QByteArray& body) {
        QNetworkAccessManager manager;
        QNetworkRequest request(
            QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(QLatin1String(path))));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        QNetworkReply* reply = manager.post(request, body);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        auto parsed = nlohmann::json::parse(reply->readAll().toStdString(), nullptr, false);
        reply->deleteLater();
        return {status, parsed};
    }

    // Holds the protector's key file for the fixture's whole life, so the path captured in the
    // constructor stays valid for every protector the factory makes.
    TempDir key_dir;
    qv::ui::ScriptedPrompts prompts;
    StartupOptions options;
};

TEST_F(MobileWiringTest, RoutesAnswerAndTheWindowShowsTheReceiverState) {
    Startup startup(options);
    ASSERT_FALSE(startup.start().has_value());
    auto& ctx = startup.context();
    ASSERT_NE(ctx.mobile, nullptr);
    auto* window = ctx.main_window;
    auto* receiver_value = window->dashboard()->status_panel()->receiver_value();
    EXPECT_EQ(window->receiver_status()->text(), "Mobile receiver: stopped");
    EXPECT_EQ(receiver_value->text(), "Receiver Off");

    // An empty object carries no credentials, so the route answers 401 with the test-request
    // category. The diagnostics still count the request, so requests_received is 1 after this
    // single post.
    const auto [status, body] = post(ctx.bridge_server->bridge_port(), "/mobile-test", "{}");
    EXPECT_EQ(status, 401);
    EXPECT_EQ(body,
              (nlohmann::json{
                  {"ok", false}, {"error", "Authentication failed."}, {"category", "TEST_REQUEST_INVALID"}}));
    EXPECT_EQ(ctx.mobile->diagnostics->snapshot().requests_received, 1);

    // No adapter selected: nothing starts, and the window says so.
    EXPECT_FALSE(ctx.mobile->receiver->start_mobile_sync_lan_receiver());
    EXPECT_EQ(ctx.mobile->diagnostics->snapshot().last_failed_stage, "NO_ELIGIBLE_ADAPTER");
    EXPECT_EQ(window->receiver_status()->text(), "Mobile receiver: stopped");

    // The dashboard first stores a last-sync time. show_mobile_receiver_state then updates both
    // the status bar and the dashboard value. The shown_last_sync check proves that the state
    // change keeps the stored time.
    window->dashboard()->set_mobile_status(false, QStringLiteral("2026-12-01 09:30:00"));
    qv::app::show_mobile_receiver_state(*window, true);
    EXPECT_EQ(window->receiver_status()->text(), "Mobile receiver: running");
    EXPECT_EQ(receiver_value->text(), "Receiver Ready");
    EXPECT_EQ(window->dashboard()->shown_last_sync(), "2026-12-01 09:30:00");
    qv::app::show_mobile_receiver_state(*window, false);
    EXPECT_EQ(receiver_value->text(), "Receiver Off");
}

TEST_F(MobileWiringTest, StoppingBeforeARestoreAndAtShutdownIsSafe) {
    Startup startup(options);
    ASSERT_FALSE(startup.start().has_value());
    // Stopping before a restore removes the bridge server from the context. The shutdown that
    // follows must cope with its absence and still leave the hooks reporting the receiver as not
    // running.
    startup.stop_services_before_restore();
    EXPECT_EQ(startup.context().bridge_server, nullptr);
    startup.shutdown_application_services();
    EXPECT_FALSE(startup.context().main_window->hooks().receiver_running());
}

}  // namespace
