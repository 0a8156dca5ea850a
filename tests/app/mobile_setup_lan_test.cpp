// "Mobile Sync Setup" as the user meets it in the running application, on a real LAN address:
// the test's own network namespace pair, the application in the desktop namespace, the test
// phone in the other. The phone pairs with what it reads from the QR code on screen and syncs;
// the dialog starts, tests and stops the receiver and revokes the device. Needs root.
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include "ui/record_table.h"
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <fstream>
#include <thread>
#include <nlohmann/json.hpp>

#include "app/intake_wiring.h"
#include "app/main_window.h"
#include "app/mobile_setup_wiring.h"
#include "app/mobile_wiring.h"
#include "app/startup.h"
#include "common/database.h"
#include "mobile/intake/ui/mobile_intake_dialog.h"
#include "mobile/intake/ui/mobile_intake_review_dialog.h"
#include "mobile/mobile_receiver.h"
#include "mobile/network/network_settings.h"
#include "mobile/setup/mobile_sync_setup_dialog.h"
#include "mobile/setup/paired_devices_dialog.h"
#include "network/namespace_adapter_source.h"
#include "platform/secret_protection.h"
#include "records/cases.h"
#include "support/net_namespace.h"
#include "support/temp_app_data.h"
#include "ui/scripted_prompts.h"

namespace {

using nlohmann::json;
using qv::testing::NetNamespacePair;
using qv::testing::NetSide;

// Holds the next adapter listing, once armed, until the test releases it from the window's
// thread; a listing made on that thread could never be released and gives up after 5 s.
struct ListingGate {
    // Set by the test; the next listing clears it with exchange, so only one listing per arming
    // waits.
    std::atomic<bool> armed{false};
    // Set by the listing once it starts waiting; the test polls it.
    std::atomic<bool> waiting{false};
    // Set by the test to let the waiting listing go on.
    std::atomic<bool> released{false};
    // Set when the 5 s passed without a release.
    std::atomic<bool> gave_up{false};
};

// Adapter source handed to the receiver's wiring: lists the desktop namespace's veth as Ethernet,
// after waiting at the gate when it is armed.
class GatedSource final : public qv::mobile_network::AdapterSource {
public:
    explicit GatedSource(ListingGate& gate) : gate_(gate) {}
    std::vector<qv::mobile_network::Adapter> read_adapters() override {
        // exchange(false) reads and disarms in one step, so of concurrent or later listings only
        // the first after arming waits.
        if (gate_.armed.exchange(false)) {
            gate_.waiting = true;
            const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            // Polls every 5 ms until released or until the 5 s deadline.
            while (!gate_.released && std::chrono::steady_clock::now() < give_up) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            gate_.gave_up = !gate_.released;
        }
        // The listing is taken after the wait, so it shows the address as it is at release, for
        // example after the test has deleted it.
        return qv::testing::DesktopVethAsEthernetSource().read_adapters();
    }

private:
    ListingGate& gate_;
};

class MobileSetupLanTest : public qv::testing::NetNamespaceTest {
protected:
    void SetUp() override {
        // If the namespace pair could not be made, nothing else is set up and the test body's
        // ASSERT_NE(startup_, nullptr) stops it.
        NetNamespaceTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        // The window's thread joins the desktop namespace; threads it starts (the listeners) follow.
        original_ = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        ASSERT_GE(original_, 0);
        qv::testing::enter_network_namespace(pair().path(NetSide::desktop));
        // Set only once the enter call has returned, so TearDown switches back only when the
        // thread really moved.
        entered_ = true;
        options_.prompts = &prompts_;
        options_.bridge_port = 0;
        options_.outlook_addin_port = 0;
        options_.scheduler = [](int, std::function<void()>) {};
        qv::app::MobileWiring wiring;
        // Captured by value, so each protector the wiring makes uses the same key file under the
        // test's temporary folder.
        wiring.make_protector = [key = dir_.path() / "key" / "secret-protection.key"]() {
            return std::make_unique<qv::platform::UserKeySecretProtector>(key);
        };
        // With port 0 the receiver takes any free port; the test reads it back with bound_port().
        wiring.port = 0;
        // Every adapter source the wiring makes is a GatedSource on the fixture's single gate.
        wiring.adapter_source = [this]() -> std::unique_ptr<qv::mobile_network::AdapterSource> {
            return std::make_unique<GatedSource>(gate_);
        };
        // The mobile hooks go into options_ before Startup is built from them.
        qv::app::add_mobile_hooks(options_.hooks, wiring);
        startup_ = std::make_unique<qv::app::Startup>(options_);
        ASSERT_FALSE(startup_->start().has_value());
    }

    void TearDown() override {
        // The application goes first, while the thread is still in the desktop namespace; then the
        // thread returns to its original namespace, and only then does the base class tear the
        // pair down.
        startup_.reset();
        if (entered_) {
            EXPECT_EQ(::setns(original_, CLONE_NEWNET), 0);
        }
        if (original_ >= 0) {
            ::close(original_);
        }
        NetNamespaceTest::TearDown();
    }

    qv::app::AppContext& ctx() { return startup_->context(); }

    ListingGate gate_;

    // Pictures of the dialog for looking at by hand: QV_SHOTS_DIR names the folder.
    static void shoot(QWidget& widget, const char* name) {
        // Without QV_SHOTS_DIR nothing is shown or saved.
        const QByteArray folder = qgetenv("QV_SHOTS_DIR");
        if (!folder.isEmpty()) {
            widget.show();
            if (widget.layout() != nullptr) {
                // Activating the layout and processing events gives the widget its final geometry
                // before it is grabbed.
                widget.layout()->activate();
            }
            QCoreApplication::processEvents();
            widget.grab().save(QString::fromLocal8Bit(folder) + "/" + name + ".png");
        }
    }

    static void click(QWidget& dialog, const QString& text) {
        for (auto* button : dialog.findChildren<QPushButton*>()) {
            if (button->text() == text) {
                // QTest::mouseClick sends a real press and release, so a disabled button does not
                // fire; a missing button fails the test without stopping it.
                QTest::mouseClick(button, Qt::LeftButton);
                return;
            }
        }
        ADD_FAILURE() << "no button " << text.toStdString();
    }

    // What a phone's camera reads from the code on screen.
    std::string scan(QLabel* image) {
        // zbarimg decodes the saved image: --raw prints only the payload, -Sbinary passes its
        // bytes unaltered, -q and the dropped stderr keep other output out.
        const auto png = dir_.path() / "qr.png";
        EXPECT_TRUE(image->pixmap().save(QString::fromStdString(png.string())));
        const std::string command = "zbarimg --raw -q -Sbinary " + png.string() + " 2>/dev/null";
        std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
        std::string out;
        char buffer[4096];
        // Reads to end of file; if popen failed the result is empty, which fails to parse and
        // stops the test at ASSERT_TRUE(qr.is_object()).
        while (pipe && !feof(pipe.get())) {
            out.append(buffer, fread(buffer, 1, sizeof buffer, pipe.get()));
        }
        // Trailing line breaks after the payload are dropped so the JSON compares exactly.
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) {
            out.pop_back();
        }
        return out;
    }

    // The requests go to the phone client as a JSON file, run inside the phone namespace with a 60
    // s limit. Output that is not a JSON array gives one null answer per request, so callers can
    // index the answers and their checks fail instead of crashing.
    std::vector<json> phone(const std::vector<json>& requests) {
        const auto file = dir_.path() / "requests.json";
        std::ofstream(file) << json(requests).dump();
        const auto result = pair().exec_in(NetSide::phone, {"python3", QV_PHONE_CLIENT, file.string()},
                                           std::chrono::seconds(60));
        EXPECT_EQ(result.exit_code, 0) << result.output;
        const auto answers = json::parse(result.output, nullptr, false);
        return answers.is_array() ? answers.get<std::vector<json>>() : std::vector<json>(requests.size());
    }

    json request(const json& qr, const char* path) {
        // The phone derives its URLs from the scanned endpoint: http://host:port/mobile-sync.
        const std::string endpoint = qr["endpoint"];
        const auto host_start = endpoint.find("//") + 2;
        const auto colon = endpoint.find(':', host_start);
        const auto slash = endpoint.find('/', colon);
        char nonce[40];
        // The counter printed as 32 zero-padded hex digits; the first request gets 31 zeros then
        // "1". The buffer of 40 holds the 32 digits and the terminator.
        std::snprintf(nonce, sizeof nonce, "%032x", ++nonces_);
        return {{"host", endpoint.substr(host_start, colon - host_start)},
                {"port", std::stoi(endpoint.substr(colon + 1, slash - colon - 1))},
                {"path", path},
                {"pairing_secret", qr["pairing_secret"]},
                {"device_id", "pixel-office"},
                {"timestamp", std::chrono::duration_cast<std::chrono::seconds>(
                                  std::chrono::system_clock::now().time_since_epoch())
                                  .count()},
                {"nonce", nonce}};
    }

    qv::testing::TempDir dir_;
    // Declared after dir_, so the folder exists before both variables point at it.
    qv::testing::ScopedEnv appdata_{"APPDATA", dir_.path().string()};
    qv::testing::ScopedEnv localappdata_{"LOCALAPPDATA", dir_.path().string()};
    qv::ui::ScriptedPrompts prompts_;
    qv::app::StartupOptions options_;
    std::unique_ptr<qv::app::Startup> startup_;
    // -1 until the namespace descriptor is opened; TearDown closes it only when it was.
    int original_ = -1;
    bool entered_ = false;
    int nonces_ = 0;
};

TEST_F(MobileSetupLanTest, PairSyncTestRevokeAndStopThroughTheDialog) {
    ASSERT_NE(startup_, nullptr);
    auto* window = ctx().main_window;
    ASSERT_NE(window, nullptr);

    // Every way in is enabled; the Tools entry opens the dialog over the window.
    QAction* tools = window->menu_action("Mobile Sync / Pairing");
    ASSERT_NE(tools, nullptr);
    EXPECT_TRUE(tools->isEnabled());
    EXPECT_TRUE(window->page_button("Sync Phone / Pairing")->isEnabled());
    bool opened = false;
    // The zero-delay timer runs once the modal dialog's event loop spins; it checks the active
    // modal dialog's title and rejects it so trigger() returns.
    QTimer::singleShot(0, [&opened]() {
        if (auto* shown =
                qobject_cast<qv::mobile_setup::MobileSyncSetupDialog*>(QApplication::activeModalWidget())) {
            opened = shown->windowTitle() == "Mobile Sync Setup";
            shown->reject();
        }
    });
    tools->trigger();
    EXPECT_TRUE(opened);

    std::function<int(QDialog&)> devices_runner;
    // The runner forwards to devices_runner, which is assigned just before Paired Devices is
    // clicked.
    qv::mobile_setup::MobileSyncSetupDialog dialog(
        qv::app::mobile_sync_setup_services(ctx(), [&](QDialog& child) { return devices_runner(child); }),
        prompts_, nullptr, window);
    auto* choice = dialog.findChild<QComboBox*>("trustedAdapter");
    // One choice, because the gated source lists only the desktop veth.
    ASSERT_EQ(choice->count(), 1);
    EXPECT_EQ(choice->currentText(), QStringLiteral("Ethernet — 192.168.50.2 (Ethernet adapter)"));
    // The only eligible adapter is remembered at once.
    EXPECT_EQ(qv::mobile_network::load_network_settings(ctx().mobile_network_settings_file).preferred_ip,
              "192.168.50.2");

    prompts_.clear();
    click(dialog, "Start LAN Receiver");
    // Read after the start, since the wiring asked for port 0.
    const int port = ctx().mobile->receiver->bound_port();
    const QString lan_url = QStringLiteral("http://192.168.50.2:%1/mobile-sync").arg(port);
    ASSERT_FALSE(prompts_.shown().empty());
    EXPECT_EQ(prompts_.last().text,
              "LAN receiver started at:\n" + lan_url + "\n\nWindows Firewall may ask for permission.");
    EXPECT_EQ(window->receiver_status()->text(), "Mobile receiver: running");
    auto* qr_status = dialog.findChild<QLabel*>("pairingQrStatus");
    // The receiver runs, but no pairing code is shown until one is generated.
    EXPECT_EQ(qr_status->text(), "Choose Generate New Pairing QR to pair this endpoint.");

    shoot(dialog, "setup-started");
    click(dialog, "Generate New Pairing QR");
    shoot(dialog, "setup-qr");
    auto* image = dialog.findChild<QLabel*>("pairingQrImage");
    ASSERT_FALSE(image->isHidden());
    // Parsing without exceptions: a bad scan gives a discarded value, which is_object() rejects.
    const json qr = json::parse(scan(image), nullptr, false);
    ASSERT_TRUE(qr.is_object());
    EXPECT_EQ(qr["schema"], "vantrel-pairing");
    EXPECT_EQ(qr["endpoint"], lan_url.toStdString());

    // The phone pairs with what it scanned, proves the pairing and syncs one text message.
    json pairing = request(qr, "/mobile-pair");
    // The markup in the name stays as typed; the device list later shows it verbatim.
    pairing["device_name"] = "Office <b>phone</b>";
    json sync = request(qr, "/mobile-sync");
    sync["items_text"] = R"([{"external_id":"sms-77","source":"sms","timestamp":"2026-12-15T09:00:00Z",)"
                         R"("sender":"+1 555 0100","text":"never stored"}])";
    // Pair, test and sync go in one client run, in this order, so the test and the sync use the
    // pairing just made.
    const auto answers = phone({pairing, request(qr, "/mobile-test"), sync});
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[0]["status"], 200) << answers[0];
    EXPECT_EQ(answers[1]["status"], 200) << answers[1];
    EXPECT_EQ(answers[2]["status"], 200) << answers[2];
    {
        // A separate connection sees the queued row, so the sync was committed before it answered.
        auto db = qv::db::open_connection(ctx().database_file);
        SQLite::Statement row(*db, "SELECT sender, status FROM mobile_intake_queue");
        ASSERT_TRUE(row.executeStep());
        EXPECT_EQ(row.getColumn(0).getString(), "+1 555 0100");
        EXPECT_EQ(row.getColumn(1).getString(), "pending");
    }

    // The lawyer reviews the synced text on the Mobile Intake page: one communication and one
    // time entry on the chosen case.
    qv::cases::CaseRecord record;
    record.name = "Acme Ltd";
    const long long acme = qv::cases::insert_case(*ctx().db, record);
    std::deque<std::function<int(QDialog&)>> script;
    script.push_back([](QDialog& shown) {
        auto& intake = dynamic_cast<qv::mobile_intake_ui::MobileIntakeDialog&>(shown);
        EXPECT_EQ(intake.table()->rowCount(), 1);
        intake.table()->selectRow(0);
        intake.assign_button()->click();
        return int(QDialog::Rejected);
    });
    script.push_back([](QDialog& shown) {
        auto& review = dynamic_cast<qv::mobile_intake_ui::MobileIntakeReviewDialog&>(shown);
        review.case_selector()->setCurrentIndex(review.case_selector()->findText("Acme Ltd"));
        review.button_box()->button(QDialogButtonBox::Ok)->click();
        return review.result();
    });
    // As in the intake wiring test, the startup's connection is removed so the click uses only the
    // scripted runner.
    window->page_button("Open Mobile Intake")->disconnect();
    qv::app::connect_mobile_intake(ctx(), [&script](QDialog& shown) {
        if (script.empty()) {
            ADD_FAILURE() << "unexpected dialog " << shown.windowTitle().toStdString();
            return int(QDialog::Rejected);
        }
        auto step = std::move(script.front());
        script.pop_front();
        return step(shown);
    });
    window->page_button("Open Mobile Intake")->click();
    EXPECT_TRUE(script.empty());
    const std::string acme_id = std::to_string(acme);
    EXPECT_EQ(ctx()
                  .db
                  ->execAndGet("SELECT COUNT(*) FROM communications WHERE source = 'sms' AND sender = "
                               "'+1 555 0100' AND linked_case_id = " +
                               acme_id)
                  .getInt(),
              1);
    EXPECT_EQ(ctx().db->execAndGet("SELECT COUNT(*) FROM time_entries WHERE case_id = " + acme_id).getInt(),
              1);
    // One communication in total: the review created exactly one.
    EXPECT_EQ(ctx().db->execAndGet("SELECT COUNT(*) FROM communications").getInt(), 1);

    click(dialog, "Test LAN Receiver");
    EXPECT_EQ(
        prompts_.last().text,
        "TCP connection: Passed\nHealth response: Passed\nAdvertised endpoint matches: Yes\nResult: READY");
    const QString info = dialog.findChild<QPlainTextEdit*>("mobileSyncInfo")->toPlainText();
    EXPECT_TRUE(info.contains("Receiver: Ready\nBound interface: 192.168.50.2")) << info.toStdString();
    EXPECT_TRUE(info.contains("Active paired devices: 1")) << info.toStdString();
    EXPECT_FALSE(info.contains("Last successful sync: Never")) << info.toStdString();
    dialog.show();
    dialog.layout()->activate();
    // Shrunk to its minimum size for the picture, then set back to 680 by 720.
    dialog.resize(dialog.minimumSize());
    shoot(dialog, "setup-after-sync-minimum");
    dialog.resize(680, 720);

    // Revoking locks the phone out of its next test.
    devices_runner = [this](QDialog& child) {
        auto& devices = dynamic_cast<qv::mobile_setup::PairedDevicesDialog&>(child);
        EXPECT_EQ(devices.list()->count(), 1);
        EXPECT_TRUE(devices.list()->item(0)->text().startsWith("Office <b>phone</b> — active — paired "));
        devices.list()->setCurrentRow(0);
        // Answers the revoke confirmation with the first button.
        prompts_.push_button(0);
        devices.revoke_selected();
        shoot(devices, "paired-devices-revoked");
        EXPECT_TRUE(devices.list()->item(0)->text().startsWith("Office <b>phone</b> — revoked — paired "));
        return int(QDialog::Rejected);
    };
    click(dialog, "Paired Devices");
    // The same pairing secret that passed before is now refused with 401.
    EXPECT_EQ(phone({request(qr, "/mobile-test")})[0]["status"], 401);

    click(dialog, "Stop LAN Receiver");
    EXPECT_EQ(window->receiver_status()->text(), "Mobile receiver: stopped");
    EXPECT_TRUE(image->isHidden());
    EXPECT_EQ(phone({request(qr, "/mobile-test")})[0]["status"], 0);  // nothing listens any more
}

// Unplugged, or moved to another network: the receiver stops once its address has left the
// selected adapter, and both the window and the open setup dialog say why.
TEST_F(MobileSetupLanTest, TheReceiverStopsWhenItsAddressGoesAndSaysSo) {
    ASSERT_NE(startup_, nullptr);
    auto* window = ctx().main_window;
    window->show();
    qv::mobile_setup::MobileSyncSetupDialog dialog(
        qv::app::mobile_sync_setup_services(ctx(), [](QDialog&) { return int(QDialog::Rejected); }), prompts_,
        nullptr, window);
    click(dialog, "Start LAN Receiver");
    ASSERT_TRUE(ctx().mobile->receiver->running());
    EXPECT_EQ(window->receiver_status()->text(), "Mobile receiver: running");
    click(dialog, "Generate New Pairing QR");
    auto* image = dialog.findChild<QLabel*>("pairingQrImage");
    ASSERT_NE(image, nullptr);
    EXPECT_FALSE(image->isHidden());
    const QString endpoint =
        QStringLiteral("http://192.168.50.2:%1/mobile-sync").arg(ctx().mobile->receiver->bound_port());
    EXPECT_TRUE(dialog.findChild<QPlainTextEdit*>("mobileSyncInfo")->toPlainText().contains(endpoint));

    // The address is deleted inside the desktop namespace; the receiver learns of it only from its
    // next adapter listing.
    const auto removed = pair().exec_in(NetSide::desktop, {"ip", "addr", "del", "192.168.50.2/24", "dev",
                                                           NetNamespacePair::DESKTOP_INTERFACE});
    ASSERT_EQ(removed.exit_code, 0) << removed.output;
    // The watch lists the adapters away from the window: while its listing is held, the window
    // goes on and is the one that lets it finish.
    gate_.armed = true;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!gate_.waiting && std::chrono::steady_clock::now() < give_up) {
        // qWait keeps the window's events running; a listing made on this thread would block
        // inside it for 5 s and end with gave_up set.
        QTest::qWait(20);
    }
    ASSERT_TRUE(gate_.waiting);
    // The receiver still runs while the listing is held, so stopping depends on what the listing
    // reports.
    EXPECT_TRUE(ctx().mobile->receiver->running()) << "not before the listing says so";
    gate_.released = true;
    // Shares the 10 s deadline set before the first wait.
    while (ctx().mobile->receiver->running() && std::chrono::steady_clock::now() < give_up) {
        QTest::qWait(50);
    }
    EXPECT_FALSE(gate_.gave_up) << "the listing ran on the window's thread";
    EXPECT_FALSE(ctx().mobile->receiver->running());
    EXPECT_EQ(window->receiver_status()->text(), "Mobile receiver: stopped");
    EXPECT_EQ(window->operation_status()->text(),
              "Mobile receiver stopped: 192.168.50.2 is no longer on the selected network adapter.");
    const QString info = dialog.findChild<QPlainTextEdit*>("mobileSyncInfo")->toPlainText();
    EXPECT_TRUE(info.contains("Receiver: Off — stopped: 192.168.50.2 is no longer on the selected network adapter"))
        << info.toStdString();
    // The dialog names the stage that failed.
    EXPECT_TRUE(info.contains("Last failed stage: ADDRESS_LOST")) << info.toStdString();
    // Neither the pairing code nor the endpoint of the stopped listener stays on offer.
    EXPECT_TRUE(image->isHidden());
    EXPECT_FALSE(info.contains(endpoint)) << info.toStdString();
    shoot(dialog, "setup-address-lost");
    shoot(*window, "window-address-lost");
}

}  // namespace
