// The companion app's install dialog and its QR code (read back with zbarimg), the companion
// request, the update settings dialog, the startup trigger and the signal object.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <filesystem>
#include <thread>

#include "ui/pairing_qr.h"
#include "update_flow_fixture.h"
#include "updates/mobile_update.h"
#include "updates/ui/update_dialogs.h"
#include "updates/update_catalog.h"
#include "updates/update_settings.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using updates_ui::MobileUpdateDialog;
using updates_ui::UpdateSettingsDialog;

// What zbarimg reads from an image, or "" when it finds no code.
std::string decode_qr(const QImage& image, const fs::path& folder) {
    // The image goes through a file because zbarimg reads files; the fixed name means each call
    // overwrites the previous image.
    const fs::path file = folder / "code.png";
    EXPECT_TRUE(image.save(QString::fromStdString(file.string()), "PNG"));
    QProcess zbar;
    zbar.start("zbarimg", {"--quiet", "--raw", QString::fromStdString(file.string())});
    // The 30 s bound keeps a hung decoder from hanging the test; the empty result then also fails
    // the caller's comparison.
    if (!zbar.waitForFinished(30000)) {
        ADD_FAILURE() << "zbarimg did not finish";
        return {};
    }
    // With --raw only the decoded text is printed, and trimming drops the trailing newline.
    return zbar.readAllStandardOutput().trimmed().toStdString();
}

// Adds to the update flow fixture a readable list of the prompts shown, a way to open the
// companion dialog directly, and a scratch folder for QR images.
class MobileFlowTest : public UpdateFlowTest {
protected:
    // Title and text are joined so a test can compare each prompt as one string.
    QStringList shown() const {
        QStringList out;
        for (const auto& prompt : prompts.shown()) {
            out << prompt.title + ": " + prompt.text;
        }
        return out;
    }

    // Shows the companion dialog for `release` and runs `step` on it.
    void offer(const json& release, std::function<int(MobileUpdateDialog&)> step) {
        // The step is queued for the next dialog the flow shows; the reference cast throws
        // std::bad_cast if that dialog is of another type.
        dialog_script.push_back(
            [step](QDialog& dialog) { return step(dynamic_cast<MobileUpdateDialog&>(dialog)); });
        flow->show_mobile_update_available(release);
    }

    json validated(const json& release) {
        // The release is validated for Android against the test download host at the fixed test
        // time.
        return updates::validate_release(release, "android", {TEST_DOWNLOAD_HOST}, test_now());
    }

    TempDir scratch;
};

}  // namespace

TEST_F(MobileFlowTest, InstallDialogShowsAQrThatReadsBackAsTheInstallUrl) {
    const json release = validated(android_release("4.2.0"));
    std::string decoded;
    offer(release, [&](MobileUpdateDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Install or Update Mobile Capture");
        EXPECT_EQ(
            dialog.message()->text(),
            "Quorvane Mobile Capture 4.2.0 is approved for installation.\nChoose Download Mobile App, then "
            "scan the short-lived, single-use QR with the phone. The phone will verify the APK and ask "
            "before "
            "opening Android installation.");
        EXPECT_EQ(dialog.notes()->toPlainText(), "Voice notes.");
        // Before Download is pressed no code exists, so the QR, refresh and pair controls are
        // hidden.
        EXPECT_TRUE(dialog.qr()->isHidden());
        EXPECT_TRUE(dialog.refresh_button()->isHidden());
        EXPECT_TRUE(dialog.pair_button()->isHidden());

        // Pressing Download builds the code, shows it along with refresh and pair, and disables
        // Download.
        QTest::mouseClick(dialog.download_button(), Qt::LeftButton);
        EXPECT_FALSE(dialog.qr()->isHidden());
        EXPECT_FALSE(dialog.download_button()->isEnabled());
        EXPECT_FALSE(dialog.refresh_button()->isHidden());
        EXPECT_FALSE(dialog.pair_button()->isHidden());
        EXPECT_TRUE(
            dialog.message()->text().startsWith("Scan this QR with Quorvane Companion. It expires at "
                                                "2026-08-12T10:15:00Z. It can authorize only this "
                                                "exact APK and is consumed by the first download."));
        const QPixmap code = dialog.qr()->pixmap();
        EXPECT_EQ(code.width(), 320);
        EXPECT_EQ(code.height(), 320);
        // The code is decoded inside the step, while the dialog is still open and holds the
        // pixmap.
        decoded = decode_qr(code.toImage(), scratch.path());
        QTest::mouseClick(dialog.pair_button(), Qt::LeftButton);
        return dialog.result();
    });
    // The code must read back as exactly the URL built from the same release, time and QR hosts.
    EXPECT_EQ(decoded, updates::mobile_install_qr_url(release, test_now(), service.config().qr_hosts));
    EXPECT_TRUE(decoded.starts_with("https://downloads.updates.example/mobile/install/#"));
    // Pair opens pairing once and raises no prompt.
    EXPECT_EQ(pairing_opened, 1);
    EXPECT_TRUE(prompts.shown().empty());
}

TEST_F(MobileFlowTest, ExpiredOrForbiddenAuthorizationsShowNoCode) {
    // This starts from the unvalidated release, because validation would already refuse the token.
    json forbidden = android_release("4.2.0");
    forbidden["artifact_token"] = "Case-" + std::string(40, 'm');
    // The catalog refuses such a token already; the code is checked again when it is built.
    json long_token = validated(android_release("4.2.0"));
    // 513 characters is one more than the token length the code accepts.
    long_token["artifact_token"] = std::string(513, 'm');
    struct Case {
        const char* label;
        json release;
        std::chrono::seconds later;
        const char* message;
    };
    // The authorization expires 900 seconds after the fixed test time: at 899 s the code is built,
    // at 900 s it is not.
    const std::vector<Case> cases = {
        {"a second before the expiry", validated(android_release("4.2.0")), std::chrono::seconds(899),
         nullptr},
        {"at the expiry", validated(android_release("4.2.0")), std::chrono::seconds(900),
         "Mobile Update: The mobile update authorization expired. Check for updates again."},
        {"token with a forbidden word", validated(forbidden), std::chrono::seconds(0),
         "Mobile Update: The mobile update authorization expired. Check for updates again."},
        {"token too long for a scannable code", long_token, std::chrono::seconds(0),
         "Mobile Update: The mobile update authorization expired. Check for updates again."},
    };
    // The clock moves inside the step, after the dialog opened, so only building the code sees the
    // later time.
    for (const Case& c : cases) {
        prompts.clear();
        offer(c.release, [&](MobileUpdateDialog& dialog) {
            clock.set(std::chrono::system_clock::time_point(test_now()) + c.later);
            QTest::mouseClick(dialog.download_button(), Qt::LeftButton);
            // On a refusal the code stays hidden and Download stays enabled; all three refusals
            // show the same message.
            EXPECT_EQ(dialog.qr()->isHidden(), c.message != nullptr) << c.label;
            EXPECT_EQ(dialog.download_button()->isEnabled(), c.message != nullptr) << c.label;
            QTest::mouseClick(dialog.close_button(), Qt::LeftButton);
            return dialog.result();
        });
        EXPECT_EQ(shown(), c.message != nullptr ? QStringList{c.message} : QStringList{}) << c.label;
    }
}

TEST_F(MobileFlowTest, CompanionRequestFromTheToolsMenu) {
    // A stored catalog version of 9 is above the 7 served, which shows that the companion request
    // neither refuses the older catalog nor lowers the stored value.
    update_settings::UpdateSettings stored;
    stored.highest_catalog_version = 9;
    update_settings::save_update_settings(stored);
    serve_catalog(catalog(desktop_release("5.1.0"), android_release("4.2.0"), 7));
    dialog_script.push_back([](QDialog& dialog) {
        auto& mobile = dynamic_cast<MobileUpdateDialog&>(dialog);
        QTest::mouseClick(mobile.refresh_button(), Qt::LeftButton);  // hidden until a code is shown
        QTest::mouseClick(mobile.download_button(), Qt::LeftButton);
        // Once a code is shown, refresh starts a second request, so a second dialog opens and runs
        // the next step.
        QTest::mouseClick(mobile.refresh_button(), Qt::LeftButton);
        return dialog.result();
    });
    // Refresh starts a new request, which is answered by the same release.
    dialog_script.push_back([](QDialog& dialog) {
        QTest::mouseClick(dynamic_cast<MobileUpdateDialog&>(dialog).close_button(), Qt::LeftButton);
        return dialog.result();
    });
    flow->request_mobile_app_authorization();
    // This status is set as the request starts, before any worker answers.
    EXPECT_EQ(statuses, QStringList{"Requesting a protected Mobile Capture download..."});
    ASSERT_TRUE(wait_until([this] { return dialogs_run.size() == 2; }));
    join_workers();
    EXPECT_EQ(statuses.last(), "Protected Mobile Capture download authorized.");
    // The request asks for no Android version; an older catalog is not refused here.
    EXPECT_EQ(service.requests().back().body,
              R"({"android_version":null,"channel":"production","desktop_version":"v5.0"})");
    const auto settings = update_settings::load_update_settings();
    // The catalog version stays at 9; only the Android release is recorded, and the desktop
    // release stays empty.
    EXPECT_EQ(settings.highest_catalog_version, 9);
    EXPECT_EQ(settings.highest_android_release, "4.2.0");
    EXPECT_EQ(settings.highest_desktop_release, "");

    struct Case {
        const char* label;
        json catalog_value;
        QStringList messages;
        QString status;
    };
    // Each failure shows one prompt, sets its status and leaves the settings file unchanged.
    const std::vector<Case> cases = {
        {"no android release",
         catalog(desktop_release("5.1.0"), nullptr),
         {"Mobile Capture: No approved production Mobile Capture release is currently published."},
         "No approved Mobile Capture release is available."},
        {"older android release",
         catalog(nullptr, android_release("4.1.9")),
         {"Mobile Capture: The mobile release attempted an unauthorized downgrade."},
         "Mobile Capture download unavailable."},
        {"service refuses",
         json{{"ok", false}, {"error", "DENIED"}},
         {"Mobile Capture: A protected mobile download could not be authorized."},
         "Mobile Capture download unavailable."},
    };
    for (const Case& c : cases) {
        serve_catalog(c.catalog_value);
        prompts.clear();
        // Comparing the raw text shows that nothing was written, not only that the values still
        // match.
        const std::string before = settings_text();
        flow->request_mobile_app_authorization();
        // The test waits for the prompt and then joins the workers, so the last status is read
        // after the worker finished.
        ASSERT_TRUE(wait_until([this] { return !prompts.shown().empty(); })) << c.label;
        join_workers();
        EXPECT_EQ(shown(), c.messages) << c.label;
        EXPECT_EQ(statuses.last(), c.status) << c.label;
        EXPECT_EQ(settings_text(), before) << c.label;
    }
}

TEST_F(MobileFlowTest, CheckOffersTheCompanionWhenTheDesktopIsCurrent) {
    // Desktop 5.0.0 is no newer than the running v5.0, so the check goes on to offer the companion
    // dialog.
    serve_catalog(catalog(desktop_release("5.0.0"), android_release("4.2.0")));
    dialog_script.push_back([](QDialog& dialog) {
        QTest::mouseClick(dynamic_cast<MobileUpdateDialog&>(dialog).close_button(), Qt::LeftButton);
        return dialog.result();
    });
    flow->check_for_updates(false);
    ASSERT_TRUE(wait_until([this] { return dialogs_run.size() == 1; }));
    EXPECT_EQ(dialogs_run, QStringList{"Install or Update Mobile Capture"});
}

TEST_F(MobileFlowTest, UpdateSettingsDialogSavesOnlyTheCheckBox) {
    update_settings::UpdateSettings stored;
    // These fields are not shown in the dialog; setting them checks that a save keeps them.
    stored.skipped_version = "5.1.0";
    stored.highest_catalog_version = 4;
    update_settings::save_update_settings(stored);

    dialog_script.push_back([](QDialog& dialog) {
        auto& settings = dynamic_cast<UpdateSettingsDialog&>(dialog);
        EXPECT_TRUE(settings.automatic_check()->isChecked());
        EXPECT_EQ(settings.service_label()->text(), "Update service: configured");
        // The box is toggled and then the dialog is cancelled with Escape, so the file must still
        // match what was stored.
        QTest::mouseClick(settings.automatic_check(), Qt::LeftButton);
        QTest::keyClick(&dialog, Qt::Key_Escape);
        return dialog.result();
    });
    flow->show_update_settings();
    EXPECT_EQ(update_settings::load_update_settings(), stored) << "Cancel changed the settings";

    dialog_script.push_back([](QDialog& dialog) {
        auto& settings = dynamic_cast<UpdateSettingsDialog&>(dialog);
        // Keyboard path: Space toggles the focused check box and Return accepts the dialog, which
        // saves.
        settings.automatic_check()->setFocus();
        QTest::keyClick(settings.automatic_check(), Qt::Key_Space);
        QTest::keyClick(&dialog, Qt::Key_Return);
        return dialog.result();
    });
    flow->show_update_settings();
    // Only the check box changed; the skipped version and catalog version are kept.
    stored.automatically_check_at_startup = false;
    EXPECT_EQ(update_settings::load_update_settings(), stored);

    // A changed setting that cannot be written (saving unchanged settings writes nothing).
    fs::create_directories(app_data() / "update_settings.tmp" / "occupied");
    dialog_script.push_back([this](QDialog& dialog) {
        auto& settings = dynamic_cast<UpdateSettingsDialog&>(dialog);
        // The click makes a real change, so Return attempts a save that can fail.
        QTest::mouseClick(settings.automatic_check(), Qt::LeftButton);
        QTest::keyClick(&dialog, Qt::Key_Return);
        // On a failed save the dialog stays open and one prompt reports the failure.
        EXPECT_TRUE(dialog.isVisible()) << "the dialog closed although nothing was saved";
        EXPECT_EQ(shown(), QStringList{"Update Settings: Update settings could not be saved."});
        return dialog.result();
    });
    flow->show_update_settings();
    EXPECT_EQ(update_settings::load_update_settings(), stored) << "a failed save changed the settings";
}

TEST_F(MobileFlowTest, StartupCheckIsConsideredOnceAndOnlyWhenEnabled) {
    // Jobs are held instead of run, so the test decides when the check's worker runs.
    hold_workers = true;
    flow->consider_startup_check();
    // It is called twice, yet only one check and one held job result.
    flow->consider_startup_check();
    EXPECT_FALSE(flow->check_running()) << "the check waits for the next turn of the event loop";
    QCoreApplication::processEvents();
    EXPECT_TRUE(flow->check_running());
    EXPECT_EQ(held_jobs.size(), 1u);
    // Running the held job on its own thread lets the check finish.
    std::thread(held_jobs[0]).join();
    ASSERT_TRUE(wait_until([this] { return !flow->check_running(); }));

    update_settings::UpdateSettings off;
    off.automatically_check_at_startup = false;
    update_settings::save_update_settings(off);
    updates::UpdateBridge other_bridge;
    updates_ui::UpdateFlowContext context;
    context.prompts = &prompts;
    context.config = service.config();
    // The held jobs list is shared with the fixture, so the disabled flow adding none shows up
    // below.
    context.start_worker = [this](std::function<void()> job) { held_jobs.push_back(std::move(job)); };
    // A second flow with its own bridge, built after automatic checks were turned off.
    updates_ui::UpdateFlow disabled(std::move(context), other_bridge);
    disabled.consider_startup_check();
    QCoreApplication::processEvents();
    EXPECT_FALSE(disabled.check_running());
    // Still only the earlier job: the disabled flow started nothing.
    EXPECT_EQ(held_jobs.size(), 1u);
    // Cleared so that no held job is left behind.
    held_jobs.clear();
}

TEST_F(MobileFlowTest, BridgeDeliversQueuedFromWorkersAndNothingOnceGone) {
    auto local = std::make_unique<updates::UpdateBridge>();
    QSignalSpy progress(local.get(), &updates::UpdateBridge::download_progress);
    QSignalSpy finished(local.get(), &updates::UpdateBridge::check_finished);
    // The emitter is a copy that a worker can keep past the bridge's lifetime.
    const auto emitter = local->emitter();
    std::thread([emitter] {
        // Values above 32 bits check that 64-bit counts arrive intact: 3 << 32 is 12884901888.
        emitter.download_progress(qint64{3} << 32, qint64{5} << 32);
        emitter.check_finished(QByteArray("{\"a\":1}"), true);
    }).join();
    // Signals from the worker thread are queued and arrive only when the event loop runs.
    ASSERT_TRUE(wait_until([&] { return progress.count() == 1 && finished.count() == 1; }));
    EXPECT_EQ(progress.at(0).at(0).toLongLong(), qint64{3} << 32);
    EXPECT_EQ(finished.at(0).at(0).toByteArray(), QByteArray("{\"a\":1}"));
    EXPECT_TRUE(finished.at(0).at(1).toBool());

    // After the bridge is destroyed the emitter must drop signals; the test passes only if nothing
    // crashes.
    local.reset();
    // A worker that finishes after the bridge is gone delivers nothing and touches nothing.
    std::thread([emitter] { emitter.check_failed("late", false); }).join();
}

TEST(PairingQr, RendersReadableCodesAndRefusesOversizedContent) {
    TempDir dir;
    // 50 characters of prefix plus 900 gives 950 characters, long but still readable as one code.
    const QString text = "https://downloads.updates.example/mobile/install/#" + QString(900, 'A');
    const QImage image = ui::create_pairing_qr_image(text, 320);
    EXPECT_EQ(image.size(), QSize(320, 320));
    EXPECT_EQ(decode_qr(image, dir.path()), text.toStdString());
    // Without a size argument, the pixmap is 260 by 260.
    EXPECT_EQ(ui::create_pairing_qr_pixmap(QString("pair")).size(), QSize(260, 260));

    // ordered_json keeps insertion order, so z stays before a, and the encoded text writes é as an
    // ASCII escape.
    const nlohmann::ordered_json payload = {{"z", "caf\xC3\xA9"}, {"a", 1}};
    const QImage from_json = ui::create_pairing_qr_pixmap(payload, 400).toImage();
    EXPECT_EQ(decode_qr(from_json, dir.path()), R"({"z":"caf\u00e9","a":1})");

    // 3000 characters exceed what one code holds, so building the image throws.
    EXPECT_THROW(ui::create_pairing_qr_image(QString(3000, 'x')), ui::QrContentTooLarge);
}

}  // namespace qv::testing
