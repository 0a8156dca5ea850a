// The Outlook add-in's Help entries in the running application: the diagnostics after the task
// pane posted its runtime report, a repair that fails at the trust step on this system (and the
// listener state that follows), and the reinstallation guide.
#include "app/outlook_wiring.h"

#include <gtest/gtest.h>

#include <httplib.h>
#include <QAction>

#include <nlohmann/json.hpp>

#include "app/main_window.h"
#include "app/startup.h"
#include "bridge/bridge_server.h"
#include "startup_settle.h"
#include "common/app_paths.h"
#include "support/temp_app_data.h"
#include "ui/scripted_prompts.h"

namespace {

namespace fs = std::filesystem;
using namespace qv::testing;
using qv::app::Startup;
using qv::app::StartupOptions;

// Fixture that runs the application with the add-in folder in its shipped place, both listeners on
// system-chosen ports and every delayed action dropped.
class OutlookWiringTest : public AppDataTest {
protected:
    OutlookWiringTest() {
        // The add-in folder beside the program, as it ships.
        qv::app_paths::set_program_path(fs::path(QV_ADDIN_DIR).parent_path() / "pellamon");
        options.prompts = &prompts;
        options.bridge_port = 0;
        options.outlook_addin_port = 0;
        options.scheduler = [](int, std::function<void()>) {};
    }
    ~OutlookWiringTest() override { qv::app_paths::set_program_path({}); }

    // Triggers a named menu action and returns the last prompt's text split into lines. Prompts
    // are cleared first, so the lines come only from this trigger. When nothing was shown, the
    // result is an empty list rather than a prompt left from earlier.
    QStringList trigger(const char* entry) {
        prompts.clear();
        QAction* action = startup->context().main_window->menu_action(entry);
        EXPECT_TRUE(action->isEnabled()) << entry;
        action->trigger();
        EXPECT_FALSE(prompts.shown().empty()) << entry;
        return prompts.shown().empty() ? QStringList() : prompts.last().text.split('\n');
    }

    qv::ui::ScriptedPrompts prompts;
    StartupOptions options;
    // Held by pointer, so each test constructs it after the constructor has set the program path
    // and the options.
    std::unique_ptr<Startup> startup;
};

TEST_F(OutlookWiringTest, HelpEntriesShowRepairAndGuide) {
    startup = std::make_unique<Startup>(options);
    ASSERT_FALSE(startup->start().has_value());
    // settle waits until the work deferred to the first paint has run, which includes starting the
    // HTTPS listener; without it the listener assertion below would run too early.
    ASSERT_TRUE(qv::testing::settle(*startup));
    auto& ctx = startup->context();
    ASSERT_TRUE(ctx.bridge_server->outlook_addin_listener_running());
    EXPECT_EQ(qv::app::get_outlook_manifest_version(), "2.0.9.0");
    // Only the length, 10, is pinned, so this check holds whatever build produced the value.
    EXPECT_EQ(qv::app::get_build_date().size(), 10u);

    const nlohmann::json report = {{"office_ready", true},
                                   {"item_changed_registered", true},
                                   {"mailbox_1_5", true},
                                   {"desktop_build_match", true},
                                   {"pinning_declared", true},
                                   {"account_type", "gmail"},
                                   {"surface", "Message Read"},
                                   {"current_mode", "read"},
                                   {"command_surface", "MessageReadCommandSurface"},
                                   {"pin_visibility", "visible"},
                                   {"host_name", "Outlook"},
                                   {"host_version", "16.0.17928.20114"},
                                   {"manifest_version", "2.0.9.0"},
                                   {"taskpane_build", "4.0.0-20260812"}};
    // The report goes to the plain bridge port rather than the HTTPS listener, so it arrives even
    // though the certificate is reported as untrusted below.
    httplib::Client client("127.0.0.1", ctx.bridge_server->bridge_port());
    const auto answer = client.Post("/addin-runtime", report.dump(), "application/json");
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->status, 200);

    // The diagnostics combine local checks with the report just posted: the account category and
    // the classification at list positions 26 and 33 come from its fields, and the whole text has
    // 37 lines.
    QStringList lines = trigger("Outlook Add-in Diagnostics");
    EXPECT_EQ(prompts.last().title, "Outlook Add-in Diagnostics");
    ASSERT_EQ(lines.size(), 37);
    EXPECT_EQ(lines[0], "Local certificate trusted: No");
    EXPECT_EQ(lines[1], "Local listener healthy: Yes");
    EXPECT_EQ(lines[3], "Shipped manifest version: 2.0.9.0");
    EXPECT_EQ(lines[10], "Installed client category: Outlook installation not detected");
    EXPECT_EQ(lines[26], "Account category: gmail");
    EXPECT_EQ(lines[33], "Classification: PINNING_UNSUPPORTED_ACCOUNT");
    EXPECT_TRUE(lines[36].startsWith("Use a supported Microsoft 365 work/school or Exchange mailbox. "))
        << lines[36].toStdString();

    // Here the trust store is unavailable: the repair fails and leaves the listener off.
    prompts.push_button(0);
    lines = trigger("Repair Outlook Add-in");
    ASSERT_EQ(prompts.shown().size(), 2u);
    EXPECT_EQ(prompts.shown()[0].title, "Repair Outlook Add-in");
    EXPECT_EQ(prompts.last().title, "Outlook Add-in Repair");
    EXPECT_EQ(lines.last(), "Reference: OUTLOOK-CERT-REPAIR");
    EXPECT_FALSE(ctx.bridge_server->outlook_addin_listener_running());

    // The failed repair left the listener down, so the diagnostics now report it as unhealthy and
    // the task pane as unreachable.
    lines = trigger("Outlook Add-in Diagnostics");
    EXPECT_EQ(lines[1], "Local listener healthy: No");
    EXPECT_EQ(lines[2], "Task pane reachable: No");

    // The installation guide lists the manifest path derived from the program path set in the
    // constructor, so entry 10 must name the shipped manifest file.
    lines = trigger("Repair Outlook Add-in Installation");
    EXPECT_EQ(prompts.last().title, "Repair Outlook Add-in Installation");
    EXPECT_EQ(lines[2], "Outlook state: Outlook process state unavailable");
    EXPECT_EQ(lines[5], "HTTPS listener healthy: No");
    EXPECT_EQ(lines[10], QString::fromStdString((fs::path(QV_ADDIN_DIR) / "manifest.xml").string()));
}

}  // namespace
