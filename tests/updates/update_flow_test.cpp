// The update check, the anti-downgrade refusals, "Update Available", the download with its
// progress dialog and the launch, driven through the real dialogs against the loopback service.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <filesystem>

#include "update_flow_fixture.h"
#include "updates/ui/update_dialogs.h"
#include "updates/update_settings.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ui::MessageIcon;
using updates_ui::DownloadProgressDialog;
using updates_ui::UpdateAvailableDialog;

const std::string INSTALLER = std::string(600000, 'Q') + "end";

// Clicks a button of the shown dialog and returns the dialog's result.
int click(QDialog& dialog, QPushButton* button) {
    QTest::mouseClick(button, Qt::LeftButton);
    return dialog.result();
}

std::function<int(QDialog&)> press_install(QString* summary = nullptr, QString* notes = nullptr) {
    return [summary, notes](QDialog& dialog) {
        auto& offer = dynamic_cast<UpdateAvailableDialog&>(dialog);
        if (summary != nullptr) {
            *summary = offer.summary()->text();
        }
        if (notes != nullptr) {
            *notes = offer.notes()->toPlainText();
        }
        EXPECT_EQ(offer.summary()->textFormat(), Qt::PlainText);
        return click(dialog, offer.install_button());
    };
}

std::function<int(QDialog&)> press_remind() {
    return [](QDialog& dialog) {
        return click(dialog, dynamic_cast<UpdateAvailableDialog&>(dialog).remind_button());
    };
}

class UpdateCheckTest : public UpdateFlowTest {
protected:
    void check_and_wait(bool manual) {
        flow->check_for_updates(manual);
        ASSERT_TRUE(wait_until([this] { return !flow->check_running(); }));
        join_workers();
    }

    // The messages shown, as "title: text".
    QStringList shown() const {
        QStringList out;
        for (const auto& prompt : prompts.shown()) {
            out << prompt.title + ": " + prompt.text;
        }
        return out;
    }

    fs::path installer_path() const { return app_data() / "Temp" / "QuorvaneUpdate-5.1.0.exe"; }
};

}  // namespace

TEST_F(UpdateCheckTest, ManualCheckOffersDownloadsVerifiesAndLaunches) {
    serve_catalog(catalog(desktop_release("5.1.0", INSTALLER), nullptr));
    serve_installer("5.1.0", INSTALLER);
    QString summary;
    QString notes;
    dialog_script.push_back(press_install(&summary, &notes));
    prompts.push_question(true);

    flow->check_for_updates(true);
    EXPECT_TRUE(flow->check_running());
    EXPECT_EQ(statuses, QStringList{"Checking for updates..."});
    ASSERT_TRUE(wait_until([this] { return quits == 1; }));

    EXPECT_EQ(dialogs_run, QStringList{"Update Available"});
    EXPECT_EQ(summary, "Current version: v5.0\nNew version: 5.1.0\nPublished: 2026-08-10T09:00:00Z");
    EXPECT_EQ(notes, "Faster invoices.\n<b>Not bold</b>");
    EXPECT_EQ(launched, QStringList{QString::fromStdString(installer_path().string())});
    ASSERT_EQ(prompts.shown().size(), 1u);
    EXPECT_EQ(prompts.last().kind, ui::ShownPrompt::Kind::Question);
    EXPECT_EQ(prompts.last().title, "Verified Update Ready");
    EXPECT_EQ(prompts.last().text,
              "The installer was downloaded and its SHA-256 was verified. Launch it now and close the "
              "application?");
    EXPECT_EQ(flow->progress_dialog(), nullptr);
    // The signer was checked against the build's signer before the question.
    ASSERT_EQ(commands->calls.size(), 1u);
    EXPECT_EQ(commands->calls[0].environment[0].second, installer_path().string());

    const auto settings = update_settings::load_update_settings();
    EXPECT_EQ(settings.highest_catalog_version, 7);
    EXPECT_EQ(settings.highest_desktop_release, "5.1.0");
    EXPECT_EQ(settings.highest_android_release, "");
    EXPECT_FALSE(flow->check_running());
}

TEST_F(UpdateCheckTest, NothingUnverifiedIsEverLaunched) {
    struct Case {
        const char* label;
        std::function<void()> arrange;
        bool expect_command;
    };
    const std::vector<Case> cases = {
        {"another publisher", [this] { signer_answers(std::string(64, 'C')); }, true},
        {"PowerShell cannot start", [this] { commands->answer = platform::CommandResult{}; }, true},
        {"output that is not JSON", [this] { commands->answer = finished(0, "access denied"); }, true},
        {"catalog names another signer",
         [this] {
             json release = desktop_release("5.1.0", INSTALLER);
             release["signer_certificate_sha256"] = std::string(64, 'd');
             serve_catalog(catalog(release, nullptr));
         },
         false},
    };
    for (const Case& c : cases) {
        serve_catalog(catalog(desktop_release("5.1.0", INSTALLER), nullptr));
        serve_installer("5.1.0", INSTALLER);
        signer_answers(std::string(64, 'A'));
        commands->calls.clear();
        prompts.clear();
        c.arrange();
        dialog_script.push_back(press_install());
        flow->check_for_updates(true);
        ASSERT_TRUE(wait_until([this] { return !prompts.shown().empty(); })) << c.label;
        join_workers();
        EXPECT_EQ(shown(),
                  QStringList{"Update Not Verified: The installer publisher signature did not match the "
                              "approved Quorvane signer. No installer was launched."})
            << c.label;
        EXPECT_EQ(prompts.last().icon, MessageIcon::Warning);
        EXPECT_EQ(commands->calls.size(), c.expect_command ? 1u : 0u) << c.label;
        EXPECT_FALSE(fs::exists(installer_path())) << c.label;
        EXPECT_TRUE(launched.isEmpty()) << c.label;
        EXPECT_EQ(quits, 0);
    }
}

TEST_F(UpdateCheckTest, DeclinedOrTamperedInstallersAreNotLaunched) {
    serve_catalog(catalog(desktop_release("5.1.0", INSTALLER), nullptr));
    serve_installer("5.1.0", INSTALLER);
    dialog_script.push_back(press_install());
    prompts.push_question(false);
    flow->check_for_updates(true);
    ASSERT_TRUE(wait_until([this] { return prompts.shown().size() == 1; }));
    const QString path = QString::fromStdString(installer_path().string());
    EXPECT_EQ(statuses.last(), "Verified update saved to " + path);
    EXPECT_EQ(read_file(installer_path()), INSTALLER);
    EXPECT_TRUE(launched.isEmpty());

    // The file changed after it was verified: its hash is checked again right before launching.
    write_file(installer_path(), "tampered");
    prompts.clear();
    prompts.push_question(true);
    flow->handle_update_download_finished(path);
    EXPECT_EQ(
        shown(),
        (QStringList{"Verified Update Ready: The installer was downloaded and its SHA-256 was verified. "
                     "Launch it now and close the application?",
                     "Update Installer: The verified installer could not be launched."}));
    EXPECT_TRUE(launched.isEmpty());
    EXPECT_FALSE(fs::exists(installer_path()));
    EXPECT_EQ(quits, 0);
}

TEST_F(UpdateCheckTest, RefusesCatalogsOlderThanTheHighWaterMarks) {
    struct Case {
        const char* label;
        update_settings::UpdateSettings stored;
        json catalog_value;
        const char* message;
    };
    update_settings::UpdateSettings newer_catalog;
    newer_catalog.highest_catalog_version = 8;
    update_settings::UpdateSettings newer_desktop;
    newer_desktop.highest_desktop_release = "5.1.1";
    update_settings::UpdateSettings newer_android;
    newer_android.highest_android_release = "4.3.0";
    update_settings::UpdateSettings unreadable_mark;
    unreadable_mark.highest_desktop_release = "five";
    const std::vector<Case> cases = {
        {"older catalog", newer_catalog, catalog(nullptr, nullptr, 7),
         "The update catalog was older than one already trusted by this installation."},
        {"older desktop", newer_desktop, catalog(desktop_release("5.1.0"), nullptr, 9),
         "The desktop release metadata attempted an unauthorized downgrade."},
        {"older android", newer_android, catalog(nullptr, android_release("4.2.0"), 9),
         "The mobile release metadata attempted an unauthorized downgrade."},
        {"unreadable mark", unreadable_mark, catalog(desktop_release("5.1.0"), nullptr, 9),
         "The desktop release metadata attempted an unauthorized downgrade."},
    };
    for (const Case& c : cases) {
        update_settings::save_update_settings(c.stored);
        const std::string before = settings_text();
        serve_catalog(c.catalog_value);
        prompts.clear();
        statuses.clear();
        check_and_wait(true);
        EXPECT_EQ(shown(), QStringList{QString("Check for Updates: ") + c.message}) << c.label;
        EXPECT_EQ(statuses, (QStringList{"Checking for updates...", "Update check unavailable."})) << c.label;
        EXPECT_EQ(settings_text(), before) << c.label << ": the settings file changed";
        EXPECT_TRUE(dialogs_run.isEmpty());
    }
    // An automatic check refuses silently, with the log line.
    prompts.clear();
    check_and_wait(false);
    EXPECT_TRUE(prompts.shown().empty());
    EXPECT_NE(log_text().find("WARNING Update check failed (update_check_error)."), std::string::npos);
}

TEST_F(UpdateCheckTest, AcceptedCatalogsRaiseTheMarksAndEqualOnesPass) {
    update_settings::UpdateSettings stored;
    stored.highest_catalog_version = 7;
    stored.highest_desktop_release = "5.0.0";
    stored.highest_android_release = "4.0.0";
    update_settings::save_update_settings(stored);
    serve_catalog(catalog(desktop_release("5.0.0"), android_release("4.0.0"), 7));
    check_and_wait(true);
    EXPECT_EQ(shown(), QStringList{"Check for Updates: Quorvane and the mobile companion are up to date."});
    EXPECT_EQ(statuses.last(), "Quorvane and the mobile companion are up to date.");
    EXPECT_EQ(update_settings::load_update_settings(), stored);

    // A newer desktop release offered and declined still raises the marks.
    serve_catalog(catalog(desktop_release("5.1.0"), android_release("4.1.0"), 12));
    dialog_script.push_back(press_remind());
    check_and_wait(false);
    const auto raised = update_settings::load_update_settings();
    EXPECT_EQ(raised.highest_catalog_version, 12);
    EXPECT_EQ(raised.highest_desktop_release, "5.1.0");
    EXPECT_EQ(raised.highest_android_release, "4.1.0");
}

// The first start once opened "Update Available" under the guided tour, and the tour could not
// be skipped while it was open: the offer waits for the window that comes first.
TEST_F(UpdateCheckTest, TheOfferWaitsUntilTheWindowThatComesFirstIsClosed) {
    bool tour_open = true;
    rebuild_flow([&tour_open](updates_ui::UpdateFlowContext& context) {
        context.offer_waits = [&tour_open] { return tour_open; };
    });
    serve_catalog(catalog(desktop_release("5.1.0"), nullptr));
    dialog_script.push_back(press_remind());
    check_and_wait(false);
    EXPECT_TRUE(dialogs_run.isEmpty()) << "offered while the tour was open";
    // Still waiting a while later.
    const auto later = std::chrono::steady_clock::now() + std::chrono::milliseconds(700);
    wait_until([later] { return std::chrono::steady_clock::now() > later; });
    EXPECT_TRUE(dialogs_run.isEmpty());
    tour_open = false;
    EXPECT_TRUE(wait_until([this] { return !dialogs_run.isEmpty(); }));
    EXPECT_EQ(dialogs_run.size(), 1);
}

TEST_F(UpdateCheckTest, SkippedVersionsAreNotOfferedAutomatically) {
    // The settings keep the version trimmed; the catalog's text need not be.
    json spaced = desktop_release("5.1.0");
    spaced["version"] = " 5.1.0 ";
    serve_catalog(catalog(spaced, nullptr));
    dialog_script.push_back([](QDialog& dialog) {
        return click(dialog, dynamic_cast<UpdateAvailableDialog&>(dialog).skip_button());
    });
    check_and_wait(false);
    EXPECT_EQ(update_settings::load_update_settings().skipped_version, "5.1.0");

    check_and_wait(false);
    EXPECT_EQ(dialogs_run.size(), 1) << "the skipped release was offered again automatically";

    dialog_script.push_back(press_remind());
    check_and_wait(true);
    EXPECT_EQ(dialogs_run.size(), 2) << "a manual check offers the skipped release";

    serve_catalog(catalog(desktop_release("5.1.1"), nullptr));
    dialog_script.push_back(press_remind());
    check_and_wait(false);
    EXPECT_EQ(dialogs_run.size(), 3) << "a later release is offered automatically";
}

TEST_F(UpdateCheckTest, SettingsThatCannotBeSavedAreReported) {
    serve_catalog(catalog(desktop_release("5.1.0"), nullptr));
    const fs::path blocker = app_data() / "update_settings.tmp" / "occupied";
    dialog_script.push_back([this, blocker](QDialog& dialog) {
        auto& offer = dynamic_cast<UpdateAvailableDialog&>(dialog);
        fs::create_directories(blocker);
        click(dialog, offer.skip_button());
        EXPECT_TRUE(dialog.isVisible()) << "the dialog closed although nothing was saved";
        EXPECT_EQ(shown(), QStringList{"Update Settings: The skipped version could not be saved."});
        fs::remove_all(blocker.parent_path());
        return click(dialog, offer.skip_button());
    });
    check_and_wait(true);
    EXPECT_FALSE(dialog_script.size());
    EXPECT_EQ(update_settings::load_update_settings().skipped_version, "5.1.0");

    // The marks themselves cannot be saved: an unexpected failure, and nothing is offered.
    fs::create_directories(blocker);
    serve_catalog(catalog(desktop_release("5.2.0"), nullptr, 8));
    check_and_wait(true);
    EXPECT_EQ(unexpected_reports, 1);
    EXPECT_EQ(dialogs_run.size(), 1);
    EXPECT_EQ(update_settings::load_update_settings().highest_catalog_version, 7);
}

TEST_F(UpdateCheckTest, ShowsTheMinimumSupportedLine) {
    json release = desktop_release("5.2.0");
    release["minimum_version"] = "5.1.0";
    serve_catalog(catalog(release, nullptr));
    QString summary;
    dialog_script.push_back([&summary](QDialog& dialog) {
        auto& offer = dynamic_cast<UpdateAvailableDialog&>(dialog);
        summary = offer.summary()->text();
        EXPECT_GE(dialog.minimumWidth(), 560);
        EXPECT_GE(dialog.minimumHeight(), 420);
        return click(dialog, offer.remind_button());
    });
    check_and_wait(true);
    EXPECT_TRUE(summary.endsWith(
        "\nThis version is below the minimum supported release. Updating is strongly recommended."))
        << summary.toStdString();
}

TEST_F(UpdateCheckTest, ASecondCheckWhileOneRunsSaysSoAndAFinishedCheckClearsTheFlag) {
    hold_workers = true;
    serve_catalog(catalog(nullptr, nullptr));
    flow->check_for_updates(true);
    flow->check_for_updates(false);
    EXPECT_TRUE(prompts.shown().empty()) << "an automatic trigger says nothing";
    flow->check_for_updates(true);
    EXPECT_EQ(shown(), QStringList{"Check for Updates: An update check is already running."});
    ASSERT_EQ(held_jobs.size(), 1u) << "a second worker was started";

    std::thread(held_jobs[0]).join();
    held_jobs.clear();
    ASSERT_TRUE(wait_until([this] { return !flow->check_running(); }));
    prompts.clear();
    flow->check_for_updates(true);
    EXPECT_TRUE(flow->check_running());
    EXPECT_TRUE(prompts.shown().empty());
    std::thread(held_jobs[0]).join();
    ASSERT_TRUE(wait_until([this] { return !prompts.shown().empty(); }));
    EXPECT_EQ(shown(), QStringList{"Check for Updates: Quorvane and the mobile companion are up to date."});
}

// An office proxy that cannot be reached: the request really goes there, and the message says so
// (host and port only, never the credentials).
TEST_F(UpdateCheckTest, AFailedCheckNamesTheProxyItWentThrough) {
    serve_catalog(catalog(desktop_release("5.1.0"), nullptr));
    ::setenv("https_proxy", "http://clerk:secret@127.0.0.1:9", 1);
    check_and_wait(true);
    ::unsetenv("https_proxy");
    EXPECT_EQ(shown(), QStringList{"Check for Updates: The update service could not be reached or returned "
                                   "invalid data. The request went through the proxy server 127.0.0.1:9."});
    EXPECT_TRUE(service.requests().empty()) << "the request bypassed the proxy";
}

TEST_F(UpdateCheckTest, UnreachableServiceAndUnconfiguredBuild) {
    service.set_reply("POST", "/api/v1/updates/check", Reply{503, "down", "text/plain"});
    check_and_wait(true);
    EXPECT_EQ(
        shown(),
        QStringList{"Check for Updates: The update service could not be reached or returned invalid data."});

    // A build with neither the catalog nor a manifest URL.
    updates_ui::UpdateFlowContext none;
    none.prompts = &prompts;
    none.config.catalog_enabled = false;
    updates::UpdateBridge other_bridge;
    updates_ui::UpdateFlow unconfigured(std::move(none), other_bridge);
    prompts.clear();
    unconfigured.check_for_updates(false);
    EXPECT_TRUE(prompts.shown().empty());
    unconfigured.check_for_updates(true);
    EXPECT_EQ(shown(),
              QStringList{
                  "Check for Updates: The approved HTTPS update service is not configured for this build."});
    EXPECT_FALSE(unconfigured.check_running());
}

TEST_F(UpdateCheckTest, PlainManifestSource) {
    rebuild_flow([](updates_ui::UpdateFlowContext& context) {
        context.config.catalog_enabled = false;
        context.config.manifest_url = "https://downloads.updates.example/manifest.json";
    });
    json manifest = {
        {"latest_version", "5.0.0"},
        {"minimum_supported", "4.0"},
        {"installer_url", "https://downloads.updates.example/updates/artifacts/desktop/quorvane-5.1.0.exe"},
        {"sha256", sha256_hex(INSTALLER)},
        {"release_notes", "Notes"},
        {"published", "August 2026"}};
    service.set_json("GET", "/manifest.json", manifest);
    check_and_wait(true);
    EXPECT_EQ(shown(), QStringList{"Check for Updates: v5.0 is the newest available version."});
    EXPECT_EQ(statuses.last(), "Application is up to date.");
    EXPECT_EQ(service.requests().back().path, "/manifest.json?current_version=v5.0");

    manifest["latest_version"] = "5.1.0";
    service.set_json("GET", "/manifest.json", manifest);
    update_settings::UpdateSettings skipped;
    skipped.skipped_version = "5.1.0";
    update_settings::save_update_settings(skipped);
    check_and_wait(false);
    EXPECT_TRUE(dialogs_run.isEmpty()) << "a skipped version was offered automatically";

    // Offered by hand, downloaded without a token, verified and launched.
    serve_installer("5.1.0", INSTALLER);
    dialog_script.push_back(press_install());
    prompts.clear();
    prompts.push_question(true);
    flow->check_for_updates(true);
    ASSERT_TRUE(wait_until([this] { return quits == 1; }));
    EXPECT_EQ(service.requests().back().headers.count("authorization"), 0u);
    EXPECT_EQ(launched.size(), 1);
    // The marks belong to catalogs; a plain manifest leaves them alone.
    EXPECT_EQ(update_settings::load_update_settings(), skipped);
}

// The check reached the service directly; the office proxy appears only when the installer is
// fetched, and that failure names it too.
TEST_F(UpdateCheckTest, AFailedDownloadNamesTheProxyItWentThrough) {
    serve_catalog(catalog(desktop_release("5.1.0", INSTALLER), nullptr));
    serve_installer("5.1.0", INSTALLER);
    dialog_script.push_back([](QDialog& dialog) {
        ::setenv("https_proxy", "http://clerk:secret@127.0.0.1:9", 1);
        return press_install()(dialog);
    });
    flow->check_for_updates(true);
    ASSERT_TRUE(wait_until([this] { return !prompts.shown().empty(); }));
    join_workers();
    ::unsetenv("https_proxy");
    EXPECT_EQ(shown(),
              QStringList{"Update Not Downloaded: The installer could not be downloaded or failed integrity "
                          "verification. No installer was launched. The request went through the proxy "
                          "server 127.0.0.1:9."});
    EXPECT_TRUE(commands->calls.empty());
}

TEST_F(UpdateCheckTest, DownloadFailuresAndCancellation) {
    serve_catalog(catalog(desktop_release("5.1.0", INSTALLER), nullptr));
    serve_installer("5.1.0", INSTALLER + "x");
    dialog_script.push_back(press_install());
    flow->check_for_updates(true);
    ASSERT_TRUE(wait_until([this] { return !prompts.shown().empty(); }));
    EXPECT_EQ(shown(),
              QStringList{"Update Not Downloaded: The installer could not be downloaded or failed integrity "
                          "verification. No installer was launched."});
    EXPECT_NE(log_text().find("WARNING Update download failed (download_error)."), std::string::npos);
    EXPECT_TRUE(commands->calls.empty()) << "a failed download reached the signer check";
    join_workers();

    // An undeclared length shows a busy indicator; Cancel stops a silent server.
    serve_installer("5.1.0", std::string(300000, 'Q'), Reply::Framing::Stall);
    prompts.clear();
    statuses.clear();
    dialog_script.push_back(press_install());
    flow->check_for_updates(true);
    ASSERT_TRUE(wait_until([this] {
        return flow->progress_dialog() != nullptr && flow->progress_dialog()->bar()->maximum() == 0;
    }));
    DownloadProgressDialog* dialog = flow->progress_dialog();
    EXPECT_EQ(dialog->windowTitle(), "Download Update");
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    QTest::mouseClick(dialog->cancel_button(), Qt::LeftButton);
    ASSERT_TRUE(wait_until([this] { return flow->progress_dialog() == nullptr; }));
    EXPECT_EQ(statuses.last(), "Update download cancelled.");
    EXPECT_TRUE(prompts.shown().empty());
    EXPECT_FALSE(fs::exists(app_data() / "Temp" / "QuorvaneUpdate-5.1.0.part"));
}

TEST_F(UpdateCheckTest, ProgressIsAPercentOfTheDeclaredTotal) {
    auto* dialog = new DownloadProgressDialog(&main_window);
    const qint64 gib = 1073741824;
    dialog->set_progress(gib / 2, gib);
    EXPECT_EQ(dialog->bar()->value(), 50) << "the arithmetic overflowed";
    dialog->set_progress(gib, gib);
    EXPECT_EQ(dialog->bar()->value(), 100);
    dialog->set_progress(3, 0);
    EXPECT_EQ(dialog->bar()->maximum(), 0);
    delete dialog;
    // Progress after the dialog is gone is ignored.
    flow->handle_update_download_progress(10, 100);
    EXPECT_EQ(flow->progress_dialog(), nullptr);
}

}  // namespace qv::testing
