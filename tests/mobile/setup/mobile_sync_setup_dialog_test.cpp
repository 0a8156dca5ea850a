// The Mobile Sync Setup dialog driven through its buttons and the scripted prompts, with the
// devices in a real database and the QR code read back as a phone reads it.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <cstdio>
#include <memory>

#include "common/database.h"
#include "common/errors.h"
#include "mobile/setup/mobile_sync_setup_dialog.h"
#include "mobile/setup/paired_devices.h"
#include "mobile/setup/paired_devices_dialog.h"
#include "records/schema.h"
#include "support/temp_app_data.h"
#include "ui/scripted_prompts.h"

namespace qv::mobile_setup {
namespace {

// The receiver, the adapters, the settings file and the firewall as the dialog sees them.
struct World {
    // The callbacks read and write these fields. adapters_fail makes the adapter listing throw,
    // and an empty secret makes pairing_secret throw. repairs records each address passed to
    // firewall repair, and statuses records each status-bar text.
    std::vector<SetupAdapter> adapters;
    bool adapters_fail = false;
    SetupNetworkSettings settings;
    int settings_saves = 0;
    std::optional<std::string> secret = std::string("pairing-secret-one");
    int regenerations = 0;
    bool running = false;
    QString bound;
    QString profile = "Private";
    bool rule_correct = false;
    std::vector<QString> repairs;
    std::function<bool()> repair_outcome = [] { return true; };
    QString desktop_name = QStringLiteral("Bürö");
    std::vector<QString> statuses;
    bool download_started = false;

    QString selected_ip() const {
        for (const auto& adapter : adapters) {
            if (adapter.eligible && adapter.address == settings.preferred_ip) {
                return adapter.address;
            }
        }
        int eligible = 0;
        QString only;
        for (const auto& adapter : adapters) {
            if (adapter.eligible) {
                ++eligible;
                only = adapter.address;
            }
        }
        return eligible == 1 ? only : QStringLiteral("127.0.0.1");
    }
    static QString url_for(const QString& ip) { return "http://" + ip + ":5057/mobile-sync"; }
    static QString payload_text(const QString& endpoint, const std::string& secret, const QString& name) {
        QString escaped;
        for (QChar c : name) {
            escaped += c.unicode() < 0x80 ? QString(c) : QString::asprintf("\\u%04x", c.unicode());
        }
        return "{\"schema\":\"vantrel-pairing\",\"version\":2,\"endpoint\":\"" + endpoint +
               "\",\"pairing_secret\":\"" + QString::fromStdString(secret) + "\",\"desktop_name\":\"" +
               escaped + "\"}";
    }
};

// The reason argument comes before eligible, matching SetupAdapter's field order, and it defaults
// to empty for eligible adapters.
SetupAdapter adapter(QString name, QString address, QString description, bool eligible, QString reason = {}) {
    return SetupAdapter{std::move(name), std::move(address), std::move(description), std::move(reason),
                        eligible};
}

class MobileSyncSetupDialogTest : public testing::AppDataTest {
protected:
    // A real database with the schema is created so that device counts and the Paired Devices list
    // come from actual rows.
    MobileSyncSetupDialogTest() {
        std::filesystem::create_directories(app_data());
        database_ = app_data() / "pellamon.db";
        auto connection = db::open_connection(database_);
        schema::initialize_database(*connection);
    }

    // Every callback captures a pointer to world_, not a copy. Changes made after open(), such as
    // adapters_fail, are therefore seen by later calls, and each dialog built from services()
    // shares one world.
    MobileSyncSetupServices services() {
        MobileSyncSetupServices s;
        World* w = &world_;
        s.database_file = database_;
        s.pairing_secret = [w]() -> std::string {
            if (!w->secret) {
                throw FileError("The pairing secret file could not be read.");
            }
            return *w->secret;
        };
        // The counter is incremented first, so the first regeneration yields "pairing-secret-2".
        s.regenerate_pairing_secret = [w]() {
            ++w->regenerations;
            w->secret = "pairing-secret-" + std::to_string(w->regenerations + 1);
            return *w->secret;
        };
        s.pairing_payload = [w](const QString& endpoint, const std::string& secret) {
            return SetupPairingPayload{World::payload_text(endpoint, secret, w->desktop_name),
                                       w->desktop_name};
        };
        s.list_adapters = [w]() {
            if (w->adapters_fail) {
                throw OsError("ipconfig did not answer within 10 seconds.");
            }
            return w->adapters;
        };
        s.load_settings = [w]() { return w->settings; };
        s.save_settings = [w](const SetupNetworkSettings& settings) {
            w->settings = settings;
            ++w->settings_saves;
        };
        s.lan_url = [w]() { return World::url_for(w->selected_ip()); };
        s.local_test_url = []() { return QStringLiteral("http://127.0.0.1:5055/mobile-sync"); };
        s.sync_url_for = [](const QString& ip) { return World::url_for(ip); };
        s.local_network_ip = [w]() { return w->selected_ip(); };
        s.receiver_running = [w]() { return w->running; };
        s.bound_ip = [w]() { return w->bound; };
        // Starting is refused when the receiver is already running or when no bindable address is
        // selected. On success the receiver binds the selected IP.
        s.start_receiver = [w]() {
            if (w->running || w->selected_ip() == "127.0.0.1") {
                return false;
            }
            w->running = true;
            w->bound = w->selected_ip();
            return true;
        };
        // Stopping returns whether the receiver was running and always clears the bound address.
        s.stop_receiver = [w]() {
            const bool was = w->running;
            w->running = false;
            w->bound.clear();
            return was;
        };
        // The request count is fixed at "3" so that the info text can be checked exactly.
        s.receiver_diagnostics = [w]() {
            std::map<std::string, std::string> d{{"state", w->running ? "Ready" : "Off"},
                                                 {"bound_interface", w->bound.toStdString()},
                                                 {"requests_received", "3"}};
            return d;
        };
        s.firewall_profile = [w]() { return w->profile; };
        s.firewall_rule_correct = [w]() { return w->rule_correct; };
        s.repair_firewall = [w](const QString& address) {
            w->repairs.push_back(address);
            return w->repair_outcome();
        };
        s.test_locally = [](const QString&) { return SetupLocalTest{true, true, QStringLiteral("READY")}; };
        s.set_status = [w](const QString& text) { w->statuses.push_back(text); };
        s.start_companion_download = [w]() { w->download_started = true; };
        return s;
    }

    // Each call builds a fresh dialog with new services but the same prompts_, so tests can reopen
    // and still see the shared world.
    std::unique_ptr<MobileSyncSetupDialog> open() {
        return std::make_unique<MobileSyncSetupDialog>(services(), prompts_, nullptr);
    }

    // The first button whose text matches exactly is clicked. FAIL() ends only this helper, and
    // the failure is still recorded on the test.
    static void click(QDialog& dialog, const QString& text) {
        for (auto* button : dialog.findChildren<QPushButton*>()) {
            if (button->text() == text) {
                QTest::mouseClick(button, Qt::LeftButton);
                return;
            }
        }
        FAIL() << "no button " << text.toStdString();
    }
    static QString qr_status(QDialog& dialog) { return dialog.findChild<QLabel*>("pairingQrStatus")->text(); }
    static bool qr_shown(QDialog& dialog) { return !dialog.findChild<QLabel*>("pairingQrImage")->isHidden(); }
    static QString info(QDialog& dialog) {
        return dialog.findChild<QPlainTextEdit*>("mobileSyncInfo")->toPlainText();
    }

    // The row's paired_at and status come from the arguments; revoked_at is left unset.
    void add_device(const std::string& id, const std::string& name, const std::string& paired_at,
                    const char* status = "active") {
        auto connection = db::open_connection(database_);
        SQLite::Statement insert(*connection,
                                 "INSERT INTO mobile_sync_devices (device_id, device_name, protected_secret, "
                                 "paired_at, status) VALUES (?, ?, 'x', ?, ?)");
        insert.bind(1, id);
        insert.bind(2, name);
        insert.bind(3, paired_at);
        insert.bind(4, status);
        insert.exec();
    }

    // Decodes the shown QR code with zbarimg, as a phone's camera would read it.
    std::string decode_shown_qr(QDialog& dialog) {
        // The QR pixmap is saved to a PNG in the test root so an external decoder can read it.
        const auto png = root() / "qr.png";
        EXPECT_TRUE(
            dialog.findChild<QLabel*>("pairingQrImage")->pixmap().save(QString::fromStdString(png.string())));
        const std::string command = "zbarimg --raw -q -Sbinary " + png.string() + " 2>/dev/null";
        // The pclose deleter closes the pipe on every path. If popen fails the pointer is null,
        // the loop is skipped, and the result is an empty string.
        std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
        std::string out;
        char buffer[4096];
        while (pipe && !feof(pipe.get())) {
            const std::size_t n = fread(buffer, 1, sizeof buffer, pipe.get());
            out.append(buffer, n);
        }
        // Trailing newlines from the decoder output are stripped so the text compares equal to the
        // payload.
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) {
            out.pop_back();
        }
        return out;
    }

    std::filesystem::path database_;
    World world_;
    ui::ScriptedPrompts prompts_;
};

// WIFI and ETHERNET are eligible. VBOX is ineligible with a reason that the dialog must list among
// rejected adapters.
const SetupAdapter WIFI = adapter("Wi-Fi", "192.168.50.2", "Intel(R) Wi-Fi 6 AX201", true);
const SetupAdapter ETHERNET = adapter("Ethernet", "10.0.0.7", "Realtek PCIe GbE", true);
const SetupAdapter VBOX = adapter("VirtualBox Host-Only Network", "192.168.56.1",
                                  "VirtualBox Host-Only Ethernet Adapter", false, "virtual or VPN adapter");

// With no eligible adapter the combo box is empty and starting is refused with a prompt. No code
// shows and nothing is saved.
TEST_F(MobileSyncSetupDialogTest, WithoutEligibleAdapterNothingStartsAndNoCodeShows) {
    world_.adapters = {VBOX};
    auto dialog = open();
    EXPECT_EQ(dialog->findChild<QComboBox*>("trustedAdapter")->count(), 0);
    EXPECT_TRUE(
        info(*dialog).contains("Rejected adapters: VirtualBox Host-Only Network: virtual or VPN adapter"));
    click(*dialog, "Start LAN Receiver");
    ASSERT_FALSE(prompts_.shown().empty());
    EXPECT_EQ(prompts_.last().title, "Mobile Sync");
    EXPECT_EQ(prompts_.last().text, "No eligible private Wi-Fi or Ethernet adapter could be bound.");
    EXPECT_EQ(qr_status(*dialog), "Start LAN Receiver to generate pairing QR code.");
    EXPECT_FALSE(qr_shown(*dialog));
    EXPECT_EQ(world_.settings_saves, 0);
}

// The single eligible adapter is written as preferred_ip exactly once when the dialog opens, even
// though the settings held none.
TEST_F(MobileSyncSetupDialogTest, TheOnlyEligibleAdapterIsSavedOnOpening) {
    world_.adapters = {VBOX, WIFI};
    auto dialog = open();
    EXPECT_EQ(world_.settings.preferred_ip, "192.168.50.2");
    EXPECT_EQ(world_.settings_saves, 1);
    EXPECT_EQ(dialog->findChild<QComboBox*>("trustedAdapter")->currentText(),
              QStringLiteral("Wi-Fi — 192.168.50.2 (Intel(R) Wi-Fi 6 AX201)"));
}

// The saved IP selects Ethernet without a save. Index 0 is Wi-Fi because the combo follows the
// adapter order. Once the receiver is running, a change must be refused with exactly one prompt,
// and the saved IP must stay.
TEST_F(MobileSyncSetupDialogTest, TwoAdaptersSelectTheSavedOneAndChangingIsRefusedWhileRunning) {
    world_.adapters = {WIFI, ETHERNET};
    world_.settings.preferred_ip = "10.0.0.7";
    auto dialog = open();
    auto* choice = dialog->findChild<QComboBox*>("trustedAdapter");
    EXPECT_EQ(choice->currentData().toString(), "10.0.0.7");
    EXPECT_EQ(world_.settings_saves, 0);

    choice->setCurrentIndex(0);  // the user picks Wi-Fi while the receiver is off
    EXPECT_EQ(world_.settings.preferred_ip, "192.168.50.2");
    EXPECT_TRUE(info(*dialog).contains("Local Wi-Fi endpoint:\nhttp://192.168.50.2:5057/mobile-sync"));

    click(*dialog, "Start LAN Receiver");
    prompts_.clear();
    choice->setCurrentIndex(1);
    ASSERT_EQ(prompts_.shown().size(), 1u);
    EXPECT_EQ(prompts_.last().title, "Adapter Selection");
    EXPECT_EQ(prompts_.last().text, "Stop the receiver before changing adapters.");
    EXPECT_EQ(world_.settings.preferred_ip, "192.168.50.2");
}

// Starting alone does not show a code; generating one saves last_pairing_endpoint. A reopened
// dialog compares that value with the current endpoint and shows the same code at once.
TEST_F(MobileSyncSetupDialogTest, FirstStartAsksForACodeThenShowsItAndReopeningShowsItAtOnce) {
    world_.adapters = {WIFI};
    auto dialog = open();
    EXPECT_EQ(qr_status(*dialog), "Start LAN Receiver to generate pairing QR code.");

    click(*dialog, "Start LAN Receiver");
    ASSERT_FALSE(prompts_.shown().empty());
    EXPECT_EQ(
        prompts_.last().text,
        "LAN receiver started at:\nhttp://192.168.50.2:5057/mobile-sync\n\nWindows Firewall may ask for "
        "permission.");
    EXPECT_EQ(world_.statuses.back(),
              "Mobile sync LAN receiver running at http://192.168.50.2:5057/mobile-sync");
    EXPECT_EQ(qr_status(*dialog), "Choose Generate New Pairing QR to pair this endpoint.");
    EXPECT_FALSE(qr_shown(*dialog));

    click(*dialog, "Generate New Pairing QR");
    ASSERT_TRUE(qr_shown(*dialog));
    EXPECT_EQ(qr_status(*dialog),
              "Scan with the Android app to pair with Bürö.\nPairing does not start a sync.");
    EXPECT_EQ(world_.settings.last_pairing_endpoint, "http://192.168.50.2:5057/mobile-sync");
    // The phone reads exactly the payload text, the host name escaped.
    const std::string expected =
        "{\"schema\":\"vantrel-pairing\",\"version\":2,\"endpoint\":\"http://192.168.50.2:5057/mobile-sync\","
        "\"pairing_secret\":\"pairing-secret-one\",\"desktop_name\":\"B\\u00fcr\\u00f6\"}";
    EXPECT_EQ(decode_shown_qr(*dialog), expected);
    EXPECT_EQ(dialog->findChild<QLabel*>("pairingQrImage")->pixmap().size(), QSize(260, 260));

    // Destroying the first dialog leaves the receiver running, because its state lives in world_.
    dialog.reset();
    auto again = open();
    EXPECT_TRUE(qr_shown(*again));
    EXPECT_EQ(decode_shown_qr(*again), expected);

    click(*again, "Stop LAN Receiver");
    EXPECT_EQ(world_.statuses.back(), "Mobile sync LAN receiver stopped.");
    EXPECT_FALSE(qr_shown(*again));
    EXPECT_EQ(qr_status(*again), "Start LAN Receiver to generate pairing QR code.");
}

// The last pairing endpoint points at another address, so the code stays hidden behind the
// changed-address message until a new one is generated for 192.168.50.2.
TEST_F(MobileSyncSetupDialogTest, AChangedAddressHidesTheCodeUntilANewOneIsGenerated) {
    world_.adapters = {WIFI};
    world_.settings = {"192.168.50.2", "http://192.168.1.20:5057/mobile-sync"};
    world_.running = true;
    world_.bound = "192.168.50.2";
    auto dialog = open();
    EXPECT_FALSE(qr_shown(*dialog));
    EXPECT_EQ(
        qr_status(*dialog),
        "The desktop LAN address changed. Pending phone items are safe. Choose Generate New Pairing QR, then "
        "pair again.");
    click(*dialog, "Start LAN Receiver");
    EXPECT_EQ(prompts_.last().text, "LAN receiver is already running.");
    click(*dialog, "Generate New Pairing QR");
    EXPECT_TRUE(qr_shown(*dialog));
    EXPECT_EQ(world_.settings.last_pairing_endpoint, "http://192.168.50.2:5057/mobile-sync");
}

// With no queued answer the scripted prompt behaves as Escape, so nothing is regenerated.
// push_button(0) then queues Continue. Because the receiver is off, no code appears until it is
// started and a code is generated.
TEST_F(MobileSyncSetupDialogTest, RegeneratingWhileOffAsksFirstAndShowsNoCode) {
    world_.adapters = {WIFI};
    auto dialog = open();
    click(*dialog, "Regenerate Pairing Credentials");  // no answer queued: Escape means Cancel
    EXPECT_EQ(prompts_.last().title, "Regenerate Pairing Credentials");
    EXPECT_EQ(prompts_.last().text,
              "Regenerating pairing credentials immediately revokes every paired device. All paired phones "
              "will need "
              "to scan again.\n\nContinue?");
    EXPECT_EQ(world_.regenerations, 0);

    prompts_.push_button(0);
    click(*dialog, "Regenerate Pairing Credentials");
    EXPECT_EQ(world_.regenerations, 1);
    EXPECT_EQ(prompts_.last().text, "Pairing credentials regenerated. Pair phones again.");
    EXPECT_FALSE(qr_shown(*dialog));
    EXPECT_EQ(qr_status(*dialog), "Start LAN Receiver to generate pairing QR code.");

    click(*dialog, "Start LAN Receiver");
    click(*dialog, "Generate New Pairing QR");
    EXPECT_NE(decode_shown_qr(*dialog).find("\"pairing_secret\":\"pairing-secret-2\""), std::string::npos);
}

// The secret cannot be read, yet the dialog opens, hides the code and points to regeneration.
// Regenerating while running, with a matching endpoint, shows the code immediately. A second
// dialog whose adapter listing throws still opens, with an empty combo and the error in the info
// text.
TEST_F(MobileSyncSetupDialogTest, AnUnreadableSecretOrAdapterListStillOpensTheDialog) {
    world_.adapters = {WIFI};
    world_.secret.reset();
    world_.running = true;
    world_.bound = "192.168.50.2";
    world_.settings = {"192.168.50.2", "http://192.168.50.2:5057/mobile-sync"};
    auto dialog = open();
    EXPECT_FALSE(qr_shown(*dialog));
    EXPECT_TRUE(qr_status(*dialog).contains("Regenerate Pairing Credentials"));
    EXPECT_TRUE(info(*dialog).contains(
        "Pairing credentials could not be read: The pairing secret file could not be read."));

    prompts_.push_button(0);
    click(*dialog, "Regenerate Pairing Credentials");
    EXPECT_TRUE(qr_shown(*dialog));  // regenerated while running: the new code shows at once
    EXPECT_FALSE(info(*dialog).contains("could not be read"));

    world_.adapters_fail = true;
    auto second = open();
    EXPECT_EQ(second->findChild<QComboBox*>("trustedAdapter")->count(), 0);
    EXPECT_TRUE(info(*second).contains(
        "Network adapters could not be listed: ipconfig did not answer within 10 seconds."));
}

// Any profile other than Private is refused before confirmation. Two eligible adapters with no
// saved IP leave no trusted adapter. Answer 1 cancels the confirmation, while answer 0 calls
// repair with the adapter IP. A false result and an exception each give their own message, and
// repaired means repair_firewall was called.
TEST_F(MobileSyncSetupDialogTest, FirewallRepairNeedsAPrivateNetworkAndAnAdapterAndSaysWhatHappened) {
    struct Case {
        const char* name;
        QString profile;
        std::vector<SetupAdapter> adapters;
        std::vector<int> answers;  // queued buttons
        std::function<bool()> outcome;
        QString title;
        QString text;
        bool repaired;
    };
    const QString not_private =
        "Windows currently marks this network Public. The application will not enable Public inbound access. "
        "Open "
        "Network Settings, mark only this trusted Wi-Fi/Ethernet network Private, then retry repair.";
    const std::vector<Case> cases = {
        {"domain", "Domain", {WIFI}, {}, [] { return true; }, "Private Network Required", not_private, false},
        {"public", "Public", {WIFI}, {}, [] { return true; }, "Private Network Required", not_private, false},
        {"unknown",
         "Unknown",
         {WIFI},
         {},
         [] { return true; },
         "Private Network Required",
         not_private,
         false},
        {"no adapter",
         "Private",
         {WIFI, ETHERNET},
         {},
         [] { return true; },
         "Firewall Repair",
         "No trusted LAN adapter is selected. Choose this computer's Wi-Fi or Ethernet adapter under Trusted "
         "LAN "
         "adapter, then retry repair.",
         false},
        {"cancelled",
         "Private",
         {WIFI},
         {1},
         [] { return true; },
         "Repair Mobile Sync Firewall Access",
         "Windows will request administrator approval to replace only application-owned rules with one "
         "inbound rule "
         "for this exact executable, TCP port 5057, this LAN IP, and Private networks only. Continue?",
         false},
        {"repaired",
         "Private",
         {WIFI},
         {0},
         [] { return true; },
         "Firewall Repair",
         "Scoped firewall access was requested successfully.",
         true},
        {"declined by Windows",
         "Private",
         {WIFI},
         {0},
         [] { return false; },
         "Firewall Repair",
         "Windows did not complete the firewall repair. No firewall protection was disabled.",
         true},
        {"not packaged",
         "Private",
         {WIFI},
         {0},
         []() -> bool {
             throw ValidationError("Firewall repair is available only in the packaged application.");
         },
         "Firewall Repair",
         "Firewall repair is available only in the packaged application.",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // world_ is assigned in place so the pointer captured by services() stays valid. Clearing
        // prompts makes last() refer to this case only.
        world_ = World{};
        world_.profile = c.profile;
        world_.adapters = c.adapters;
        world_.repair_outcome = c.outcome;
        prompts_.clear();
        auto dialog = open();
        for (int answer : c.answers) {
            prompts_.push_button(answer);
        }
        click(*dialog, "Repair Mobile Sync Firewall Access");
        ASSERT_FALSE(prompts_.shown().empty());
        EXPECT_EQ(prompts_.last().title, c.title);
        EXPECT_EQ(prompts_.last().text, c.text);
        EXPECT_EQ(world_.repairs.size(), c.repaired ? 1u : 0u);
        if (c.repaired) {
            EXPECT_EQ(world_.repairs.front(), "192.168.50.2");
        }
    }
}

// Testing is refused while the receiver is off. After starting, each step of the local test is
// reported, and the info text carries the diagnostics fields.
TEST_F(MobileSyncSetupDialogTest, TestingReportsEachStepAndRefusesWhenOff) {
    world_.adapters = {WIFI};
    auto dialog = open();
    click(*dialog, "Test LAN Receiver");
    EXPECT_EQ(prompts_.last().title, "Test LAN Receiver");
    EXPECT_EQ(prompts_.last().text, "Receiver is off. Start it first.");
    click(*dialog, "Start LAN Receiver");
    click(*dialog, "Test LAN Receiver");
    EXPECT_EQ(
        prompts_.last().text,
        "TCP connection: Passed\nHealth response: Passed\nAdvertised endpoint matches: Yes\nResult: READY");
    EXPECT_TRUE(
        info(*dialog).contains("Receiver: Ready\nBound interface: 192.168.50.2\nRequests this session: 3"));
}

TEST_F(MobileSyncSetupDialogTest, DownloadClosesTheDialogThenStartsTheCompanionFlow) {
    world_.adapters = {WIFI};
    auto dialog = open();
    // The dialog is shown so that key presses and focus reach real widgets.
    dialog->show();
    // Enter on the opened dialog, also with the focus on the first button, does nothing: no
    // download, no listener, no message, and the dialog stays open.
    const std::size_t shown = prompts_.shown().size();
    // Return is sent to the dialog and then to each focused button. None of these presses may
    // count as a click.
    QTest::keyClick(dialog.get(), Qt::Key_Return);
    for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
        button->setFocus();
        QTest::keyClick(button, Qt::Key_Return);
    }
    EXPECT_FALSE(dialog->companion_download_requested());
    EXPECT_FALSE(world_.running);
    EXPECT_EQ(prompts_.shown().size(), shown);
    EXPECT_TRUE(world_.statuses.empty());
    EXPECT_TRUE(dialog->isVisible());
    // Only this button sets companion_download_requested and accepts the dialog.
    click(*dialog, "Download / Update Mobile App");
    EXPECT_TRUE(dialog->companion_download_requested());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
}

// The two active rows and one revoked row must be counted as two active devices.
TEST_F(MobileSyncSetupDialogTest, DevicesAreListedFromTheirRowsAndRevokedAfterATruthfulConfirmation) {
    add_device("device-old", "Old phone", "2026-01-01 10:00:00");
    add_device("device-new", "Pixel <b>8</b> — active — spare", "2026-03-01 09:30:00");
    add_device("device-gone", "Lost phone", "2026-02-01 08:00:00", "revoked");
    world_.adapters = {WIFI};
    auto dialog = open();
    EXPECT_TRUE(info(*dialog).contains("Active paired devices: 2"));

    bool ran = false;
    MobileSyncSetupServices s = services();
    // run_dialog replaces the modal run, so the test drives the Paired Devices dialog
    // synchronously and returns its result.
    s.run_dialog = [&](QDialog& child) -> int {
        ran = true;
        auto& devices = dynamic_cast<PairedDevicesDialog&>(child);
        QListWidget* list = devices.list();
        EXPECT_EQ(devices.windowTitle(), "Paired Devices");
        // Items are ordered newest paired first: device-new, then device-gone, then device-old. A
        // name containing markup and dashes is shown verbatim.
        if (list->count() != 3) {
            ADD_FAILURE() << "expected three devices, got " << list->count();
            return QDialog::Rejected;
        }
        EXPECT_EQ(
            list->item(0)->text(),
            QStringLiteral(
                "Pixel <b>8</b> — active — spare — active — paired 2026-03-01 09:30:00 — last sync never"));
        EXPECT_EQ(list->item(2)->text(),
                  QStringLiteral("Old phone — active — paired 2026-01-01 10:00:00 — last sync never"));

        // With nothing selected no prompt is shown. Escape on the confirmation keeps the row
        // active, and only the queued button 0 revokes it and sets revoked_at.
        devices.revoke_selected();  // nothing selected: nothing happens
        EXPECT_TRUE(prompts_.shown().empty());

        list->setCurrentRow(0);
        devices.revoke_selected();  // Escape on the confirmation
        EXPECT_EQ(prompts_.last().title, "Revoke Device");
        EXPECT_TRUE(prompts_.last().informative_text.contains("Regenerate Pairing Credentials"));
        EXPECT_EQ(paired_devices::find_paired_device(database_, "device-new")->status, "active");

        prompts_.push_button(0);
        devices.revoke_selected();
        EXPECT_EQ(prompts_.last().title, "Device Revoked");
        EXPECT_EQ(prompts_.last().text, "The selected device can no longer sync.");
        const auto revoked = paired_devices::find_paired_device(database_, "device-new");
        EXPECT_EQ(revoked->status, "revoked");
        EXPECT_TRUE(revoked->revoked_at.has_value());
        // The phone's chosen name keeps its words; only the status field changes.
        EXPECT_TRUE(list->item(0)->text().startsWith(
            QStringLiteral("Pixel <b>8</b> — active — spare — revoked — paired 2026-03-01 09:30:00")));
        return QDialog::Rejected;
    };
    // Prompts shown while the dialog is being constructed are cleared afterwards, so the runner's
    // empty-prompt check covers only the devices dialog.
    prompts_.clear();
    MobileSyncSetupDialog with_runner(std::move(s), prompts_, nullptr);
    prompts_.clear();
    click(with_runner, "Paired Devices");
    EXPECT_TRUE(ran);
    // The count is read again after the child closes and drops to 1.
    EXPECT_TRUE(info(with_runner).contains("Active paired devices: 1"));
}

TEST_F(MobileSyncSetupDialogTest, TheDeviceCountDegradesWhenTheDatabaseCannotBeRead) {
    world_.adapters = {WIFI};
    // A directory stands where the database file should be, so reading fails. The dialog must
    // still open and report the count as Unavailable.
    std::filesystem::remove(database_);
    std::filesystem::create_directories(database_);  // a folder where the file should be
    auto dialog = open();
    EXPECT_TRUE(info(*dialog).contains("Active paired devices: Unavailable"));
}

}  // namespace
}  // namespace qv::mobile_setup
