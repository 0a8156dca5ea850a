/*
 * Loads the dialog's state from the injected services once in the constructor, builds the widgets,
 * then keeps three views in step: the adapter drop-down, the read-only diagnostics text and the
 * pairing QR column. The action buttons and the drop-down run their step through guarded, so an
 * exception no step handles goes to the reporter or becomes a critical message instead of leaving
 * the Qt slot. The steps that change the receiver, the adapter or the secret end with refresh_info
 * and refresh_pairing_qr, and the latter re-reads the LAN URL first so the code matches the
 * current adapter. settings_ is the dialog's copy of the saved network settings, and each change
 * to it is written back through save_settings. show_mobile_sync_setup runs the dialog and starts
 * the companion download only after it has been destroyed.
 */
#include "mobile/setup/mobile_sync_setup_dialog.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/errors.h"
#include "mobile/setup/paired_devices.h"
#include "mobile/setup/paired_devices_dialog.h"
#include "ui/pairing_qr.h"
#include "ui/prompts.h"
#include "ui/ui_accessibility.h"
#include "ui/unexpected_error.h"
#include "ui/window_fit.h"

namespace qv::mobile_setup {

namespace {

// The size handed to create_pairing_qr_pixmap and the base of the QR column's sizes: the image
// label gets at least QR_SIZE + 16 = 276 each way, and the status text is capped at QR_SIZE + 40 =
// 300 wide, so the column stays about as wide as the code.
constexpr int QR_SIZE = 260;
// Compared with local_network_ip() in repair_firewall; the services return this address when no
// adapter is selected.
const QString LOOPBACK_ADDRESS = QStringLiteral("127.0.0.1");

// Returns the fallback only when the key is absent; a key present with an empty value yields the
// empty string, not the fallback. For example, a map with no "state" entry gives "Off".
QString diagnostic(const std::map<std::string, std::string>& values, const char* key, const char* fallback) {
    auto it = values.find(key);
    return QString::fromStdString(it == values.end() ? std::string(fallback) : it->second);
}

// Why the receiver is off when it stopped because its address left the selected adapter.
QString address_lost_note(const std::map<std::string, std::string>& values) {
    // Both must hold for a note: the state reads "Off" (a missing state counts, since its fallback
    // is "Off") and the last failed stage is exactly "ADDRESS_LOST". Any other combination returns
    // an empty string, so the Receiver line in refresh_info gets no suffix.
    if (diagnostic(values, "state", "Off") != QStringLiteral("Off") ||
        diagnostic(values, "last_failed_stage", "None") != QStringLiteral("ADDRESS_LOST")) {
        return {};
    }
    return QStringLiteral(" — stopped: ") + diagnostic(values, "bound_interface", "") +
           QStringLiteral(" is no longer on the selected network adapter");
}

// Yes/Cancel with Cancel as the default and Escape; true for Yes.
bool confirm(ui::Prompts& prompts, QWidget* parent, ui::MessageIcon icon, const QString& title,
             const QString& text) {
    ui::MessageSpec spec;
    spec.icon = icon;
    spec.title = title;
    spec.text = text;
    spec.buttons = {QStringLiteral("Yes"), QStringLiteral("Cancel")};
    spec.default_button = 1;
    spec.escape_button = 1;
    // Only index 0 counts as consent; Cancel (index 1), and any other value message returns,
    // yields false.
    return prompts.message(parent, spec) == 0;
}

}  // namespace

// The order matters: load_state fills secret_, settings_ and adapters_ before build, because
// fill_adapters inside build reads adapters_ and settings_; recompute_lan_url runs before
// refresh_info so the endpoint line is filled. refresh_pairing_qr(false) shows a code only when
// one was generated earlier for the same endpoint. None of these calls is guarded, so an exception
// they do not catch themselves leaves the constructor.
MobileSyncSetupDialog::MobileSyncSetupDialog(MobileSyncSetupServices services, ui::Prompts& prompts,
                                             ui::UnexpectedErrorReporter* reporter, QWidget* parent)
    : QDialog(parent), services_(std::move(services)), prompts_(prompts), reporter_(reporter) {
    setWindowTitle(QStringLiteral("Mobile Sync Setup"));
    resize(680, 720);
    load_state();
    build();
    recompute_lan_url();
    refresh_info();
    refresh_pairing_qr(false);
    ui_accessibility::apply_accessibility_defaults(this);
}

MobileSyncSetupDialog::~MobileSyncSetupDialog() = default;

// Every action button and the adapter drop-down run their step through here. With a reporter the
// action goes to run_reported under the operation name. Without one, only std::exception is
// caught, and its text is shown as a critical message titled with the window title.
void MobileSyncSetupDialog::guarded(const char* operation, const std::function<void()>& action) {
    if (reporter_ != nullptr) {
        ui::run_reported(*reporter_, operation, action);
        return;
    }
    try {
        action();
    } catch (const std::exception& e) {
        prompts_.critical(this, windowTitle(), QString::fromUtf8(e.what()));
    }
}

// What cannot be read here is shown inside the dialog instead of keeping it closed: the user can
// still regenerate the credentials and revoke devices.
void MobileSyncSetupDialog::load_state() {
    try {
        // On failure secret_ stays empty; refresh_pairing_qr checks it and shows the regenerate
        // hint instead of a code.
        secret_ = services_.pairing_secret();
    } catch (const std::exception& e) {
        secret_problem_ = QString::fromUtf8(e.what());
    }
    // Not wrapped: a failure to load settings or the local test URL propagates out of the
    // constructor.
    settings_ = services_.load_settings();
    try {
        // On failure adapters_ stays empty, so the drop-down has no entries and the
        // rejected-adapters line reads None.
        adapters_ = services_.list_adapters();
    } catch (const std::exception& e) {
        adapters_problem_ = QString::fromUtf8(e.what());
    }
    local_test_url_ = services_.local_test_url();
}

void MobileSyncSetupDialog::build() {
    auto* layout = window_fit::scrolling_content_layout(this);
    // In tab order: the app download, the adapter, the status with the QR code, the actions.
    add_download_row(layout);
    add_adapter_row(layout);
    add_status_area(layout);
    add_action_buttons(layout);
}

void MobileSyncSetupDialog::add_download_row(QVBoxLayout* layout) {
    auto* install_note = new QLabel(QStringLiteral(
        "First install or update: request the approved Android app with a protected QR. Installation and LAN "
        "pairing use separate QR codes."));
    install_note->setWordWrap(true);
    install_note->setTextFormat(Qt::PlainText);
    layout->addWidget(install_note);
    auto* download = new QPushButton(QStringLiteral("Download / Update Mobile App"));
    // It closes the dialog: Enter must not reach it by being first in the tab order.
    download->setAutoDefault(false);
    connect(download, &QPushButton::clicked, this, [this]() {
        // The flag is read by show_mobile_sync_setup after exec returns; accept only closes the
        // dialog, and the download starts once the dialog is gone.
        download_requested_ = true;
        accept();
    });
    auto* download_row = new QHBoxLayout();
    download_row->addWidget(download);
    download_row->addStretch(1);
    layout->addLayout(download_row);
}

void MobileSyncSetupDialog::add_adapter_row(QVBoxLayout* layout) {
    auto* adapter_row = new QHBoxLayout();
    auto* adapter_label = new QLabel(QStringLiteral("Trusted LAN adapter:"));
    adapter_choice_ = new QComboBox();
    adapter_choice_->setObjectName(QStringLiteral("trustedAdapter"));
    adapter_choice_->setAccessibleName(QStringLiteral("Trusted LAN adapter"));
    adapter_label->setBuddy(adapter_choice_);
    adapter_row->addWidget(adapter_label);
    adapter_row->addWidget(adapter_choice_, 1);
    layout->addLayout(adapter_row);
    // Filled before the connect below, and fill_adapters also blocks signals, so the initial
    // selection, or the automatic save of a single eligible adapter, never runs select_adapter.
    fill_adapters();
    // Each selection change by the user runs select_adapter, which saves the new address and
    // refreshes the text and QR, or refuses while the receiver runs.
    connect(adapter_choice_, &QComboBox::currentIndexChanged, this,
            [this](int) { guarded("MOBILE_SETUP_ADAPTER", [this]() { select_adapter(); }); });
}

void MobileSyncSetupDialog::add_status_area(QVBoxLayout* layout) {
    info_ = new QPlainTextEdit();
    info_->setObjectName(QStringLiteral("mobileSyncInfo"));
    info_->setAccessibleName(QStringLiteral("Mobile sync status"));
    info_->setReadOnly(true);
    // The diagnostics stay readable at the smallest size (the theme's own minimum is one line).
    info_->setStyleSheet(QStringLiteral("QPlainTextEdit { min-height: 140px; }"));
    // The information text and the QR code side by side: one above the other the dialog is taller
    // than a laptop screen while the code shows.
    auto* middle = new QHBoxLayout();
    // Stretch 1 gives the text all spare width; the QR column keeps only what its widgets need.
    middle->addWidget(info_, 1);
    auto* qr_column = new QVBoxLayout();
    middle->addLayout(qr_column);
    // Stretch 1 on the middle row lets it take the dialog's spare height instead of the button
    // rows.
    layout->addLayout(middle, 1);

    qr_status_ = new QLabel();
    qr_status_->setObjectName(QStringLiteral("pairingQrStatus"));
    qr_status_->setTextFormat(Qt::PlainText);
    qr_status_->setWordWrap(true);
    qr_status_->setAlignment(Qt::AlignCenter);
    qr_status_->setMaximumWidth(QR_SIZE + 40);
    qr_column->addWidget(qr_status_);
    qr_image_ = new QLabel();
    qr_image_->setObjectName(QStringLiteral("pairingQrImage"));
    qr_image_->setAccessibleName(QStringLiteral("Pairing QR code"));
    qr_image_->setAlignment(Qt::AlignCenter);
    qr_image_->setMinimumSize(QR_SIZE + 16, QR_SIZE + 16);  // room for the theme's frame
    // Hidden until refresh_pairing_qr has rendered a code; hide_qr hides it again.
    qr_image_->hide();
    qr_column->addWidget(qr_image_, 0, Qt::AlignHCenter);
    qr_column->addStretch(1);
}

void MobileSyncSetupDialog::add_action_buttons(QVBoxLayout* layout) {
    // Three rows of three: the receiver, the pairing, then the recovery actions beside Close.
    auto* buttons = new QGridLayout();
    // Creates one grid button and routes its click through guarded with the operation name. The
    // step is moved into the slot so each button owns its own copy; the operation pointer is a
    // string literal, which lives for the whole program.
    auto add = [this, buttons](int row, int column, const char* text, const char* operation,
                               std::function<void()> step) {
        auto* button = new QPushButton(QString::fromUtf8(text));
        // None of them is Enter's: the first would otherwise open a listener on the LAN.
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this,
                [this, operation, step = std::move(step)]() { guarded(operation, step); });
        buttons->addWidget(button, row, column);
    };
    add(0, 0, "Start LAN Receiver", "MOBILE_SETUP_START", [this]() { start_receiver(); });
    add(0, 1, "Stop LAN Receiver", "MOBILE_SETUP_STOP", [this]() { stop_receiver(); });
    add(0, 2, "Test LAN Receiver", "MOBILE_SETUP_TEST", [this]() { test_receiver(); });
    add(1, 0, "Generate New Pairing QR", "MOBILE_SETUP_QR", [this]() { refresh_pairing_qr(true); });
    add(1, 1, "Paired Devices", "MOBILE_SETUP_DEVICES", [this]() { show_paired_devices(); });
    add(1, 2, "Regenerate Pairing Credentials", "MOBILE_SETUP_REGENERATE", [this]() { regenerate_token(); });
    add(2, 0, "Repair Mobile Sync Firewall Access", "MOBILE_SETUP_FIREWALL", [this]() { repair_firewall(); });
    // Does nothing when the service is not bound.
    add(2, 1, "Open Network Settings", "MOBILE_SETUP_NETWORK", [this]() {
        if (services_.open_network_settings) {
            services_.open_network_settings();
        }
    });
    auto* close_button = new QPushButton(QStringLiteral("Close"));
    close_button->setAutoDefault(false);
    // Close bypasses guarded; reject leaves download_requested_ as it was, so the download does
    // not start.
    connect(close_button, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(close_button, 2, 2);
    layout->addLayout(buttons);
}

void MobileSyncSetupDialog::fill_adapters() {
    // Keeps clear, addItem and setCurrentIndex from emitting currentIndexChanged, which would
    // otherwise run select_adapter mid-fill and save a half-filled choice.
    QSignalBlocker block(adapter_choice_);
    adapter_choice_->clear();
    int preferred = -1;
    for (const SetupAdapter& adapter : adapters_) {
        // Only eligible adapters are offered; each entry's data is its address, which
        // select_adapter reads back.
        if (!adapter.eligible) {
            continue;
        }
        adapter_choice_->addItem(adapter.name + QStringLiteral(" — ") + adapter.address +
                                     QStringLiteral(" (") + adapter.description + QStringLiteral(")"),
                                 adapter.address);
        // When several eligible adapters share the saved address, the last one wins, because each
        // match overwrites preferred.
        if (!settings_.preferred_ip.isEmpty() && adapter.address == settings_.preferred_ip) {
            preferred = adapter_choice_->count() - 1;
        }
    }
    // Chooses the saved address; failing that, the only eligible adapter, which is also saved as
    // preferred; otherwise no selection. For example, with two eligible adapters and a saved
    // address held by neither, the index is -1 and nothing is saved.
    if (preferred >= 0) {
        adapter_choice_->setCurrentIndex(preferred);
    } else if (adapter_choice_->count() == 1) {
        adapter_choice_->setCurrentIndex(0);
        settings_.preferred_ip = adapter_choice_->itemData(0).toString();
        services_.save_settings(settings_);
    } else {
        adapter_choice_->setCurrentIndex(-1);
    }
}

// The address comes from the adapters listed afresh; when they cannot be listed the problem is
// shown in the information text instead of closing the dialog.
void MobileSyncSetupDialog::recompute_lan_url() {
    try {
        lan_url_ = services_.lan_url();
    } catch (const std::exception& e) {
        // An empty URL is what refresh_pairing_qr tests to show the adapters message instead of a
        // code.
        lan_url_.clear();
        adapters_problem_ = QString::fromUtf8(e.what());
    }
}

// Rebuilds the whole text on each call. The firewall and receiver values are fetched afresh, while
// the adapter list is the one cached by load_state. The firewall and diagnostics calls are not
// wrapped, so their exceptions go to the caller.
void MobileSyncSetupDialog::refresh_info() {
    const QString profile = services_.firewall_profile();
    const bool rule_correct = services_.firewall_rule_correct();
    const auto diagnostics = services_.receiver_diagnostics();
    QStringList rejected;
    for (const SetupAdapter& adapter : adapters_) {
        // Only rejected adapters that have an address are listed; adapters with no IPv4 address
        // are left out entirely.
        if (!adapter.eligible && !adapter.address.isEmpty()) {
            rejected << adapter.name + QStringLiteral(": ") + adapter.rejection_reason;
        }
    }
    QString devices;
    try {
        // count_active_devices opens its own connection to the database; any std::exception from
        // it turns the count into "Unavailable" instead of failing the refresh.
        devices = QString::number(paired_devices::count_active_devices(services_.database_file));
    } catch (const std::exception&) {
        devices = QStringLiteral("Unavailable");
    }
    const QString bound = diagnostic(diagnostics, "bound_interface", "");

    QStringList lines;
    lines << QStringLiteral("Pair the Android Mobile Capture Extension over your local Wi-Fi.") << QString()
          << QStringLiteral("Local desktop test endpoint:") << local_test_url_ << QString()
          << QStringLiteral("Local Wi-Fi endpoint:") << lan_url_
          << QStringLiteral("Receiver: ") + diagnostic(diagnostics, "state", "Off")
                 + address_lost_note(diagnostics)
          << QStringLiteral("Bound interface: ") + (bound.isEmpty() ? QStringLiteral("None") : bound)
          << QStringLiteral("Requests this session: ") + diagnostic(diagnostics, "requests_received", "0")
          << QStringLiteral("Active paired devices: ") + devices
          << QStringLiteral("Last request: ") + diagnostic(diagnostics, "last_request_time", "Never") +
                 QStringLiteral(" — ") + diagnostic(diagnostics, "last_request_result", "None")
          << QStringLiteral("Last authentication: ") +
                 diagnostic(diagnostics, "last_authentication_result", "None")
          << QStringLiteral("Current request stage: ") + diagnostic(diagnostics, "current_stage", "None")
          << QStringLiteral("Last successful sync: ") +
                 diagnostic(diagnostics, "last_successful_sync", "Never")
          << QStringLiteral("Last failed stage: ") + diagnostic(diagnostics, "last_failed_stage", "None")
          << QStringLiteral("Windows network profile: ") + profile
          << QStringLiteral("Scoped Private firewall rule: ") +
                 (rule_correct ? QStringLiteral("Ready") : QStringLiteral("Missing or stale"))
          << QStringLiteral("Rejected adapters: ") +
                 (rejected.isEmpty() ? QStringLiteral("None") : rejected.join(QStringLiteral(", ")));
    // These lines appear only when loading the adapters or the secret failed; regenerate_token
    // clears the secret problem.
    if (!adapters_problem_.isEmpty()) {
        lines << QStringLiteral("Network adapters could not be listed: ") + adapters_problem_;
    }
    if (!secret_problem_.isEmpty()) {
        lines << QStringLiteral("Pairing credentials could not be read: ") + secret_problem_;
    }
    lines << QString() << QStringLiteral("Security notes:")
          << QStringLiteral("- The normal bridge remains bound to 127.0.0.1.")
          << QStringLiteral(
                 "- The Wi-Fi receiver listens on the local network only after you click Start LAN "
                 "Receiver.")
          << QStringLiteral(
                 "- Port 5057 uses HTTP on trusted LAN; HMAC authentication and replay protection "
                 "remain mandatory.")
          << QStringLiteral("- Public-network inbound access is never enabled.")
          << QStringLiteral("- Pair only on a trusted private network.")
          << QStringLiteral("- Scanning pairs the phone; it does not sync queued items.");
    info_->setPlainText(lines.join(QLatin1Char('\n')));
}

void MobileSyncSetupDialog::hide_qr(const QString& status) {
    // Clears the pixmap as well as hiding it, so a code for an old endpoint or secret cannot
    // reappear.
    qr_image_->clear();
    qr_image_->hide();
    qr_status_->setText(status);
}

// Checks run in order, and the first one that fails hides the code with its reason: the receiver
// is off; the saved endpoint differs from the current URL (only without generate); no code was
// ever generated (only without generate); the URL is empty; the secret is missing. So generate =
// false only redisplays a code for an unchanged endpoint. With a saved endpoint and an empty URL,
// the changed-address message wins over the adapters message.
void MobileSyncSetupDialog::refresh_pairing_qr(bool generate) {
    recompute_lan_url();
    if (!services_.receiver_running()) {
        hide_qr(QStringLiteral("Start LAN Receiver to generate pairing QR code."));
        return;
    }
    const QString& last = settings_.last_pairing_endpoint;
    if (!last.isEmpty() && last != lan_url_ && !generate) {
        hide_qr(QStringLiteral(
            "The desktop LAN address changed. Pending phone items are safe. Choose Generate New "
            "Pairing QR, then pair again."));
        return;
    }
    if (!generate && last.isEmpty()) {
        hide_qr(QStringLiteral("Choose Generate New Pairing QR to pair this endpoint."));
        return;
    }
    if (lan_url_.isEmpty()) {
        hide_qr(QStringLiteral("The network adapters could not be listed, so no pairing code can be shown."));
        return;
    }
    if (!secret_) {
        hide_qr(QStringLiteral(
            "The pairing credentials could not be read, so no pairing code can be shown. Choose "
            "Regenerate Pairing Credentials to create new ones; every phone then pairs again."));
        return;
    }
    // Not wrapped: an exception from building the payload reaches guarded, or the constructor's
    // caller.
    const SetupPairingPayload payload = services_.pairing_payload(lan_url_, *secret_);
    QPixmap image;
    try {
        // Only QrContentTooLarge is handled here; other rendering errors propagate.
        image = ui::create_pairing_qr_pixmap(payload.text, QR_SIZE);
    } catch (const ui::QrContentTooLarge&) {
        hide_qr(QStringLiteral(
            "The pairing details are too long for a QR code. Shorten this computer's name, then "
            "choose Generate New Pairing QR."));
        return;
    }
    // The endpoint is recorded only after the image rendered, so a failed render keeps the
    // previous endpoint. The next redisplay without generate then shows this endpoint's code.
    settings_.last_pairing_endpoint = lan_url_;
    services_.save_settings(settings_);
    qr_image_->setPixmap(image);
    qr_image_->show();
    const QString name =
        payload.desktop_name.isEmpty() ? QStringLiteral("this desktop") : payload.desktop_name;
    qr_status_->setText(QStringLiteral("Scan with the Android app to pair with ") + name +
                        QStringLiteral(".\n") + QStringLiteral("Pairing does not start a sync."));
}

void MobileSyncSetupDialog::select_adapter() {
    // The adapter cannot change under a running listener; the user is told instead.
    if (services_.receiver_running()) {
        prompts_.information(this, QStringLiteral("Adapter Selection"),
                             QStringLiteral("Stop the receiver before changing adapters."));
        return;
    }
    const QString address = adapter_choice_->currentData().toString();
    // An empty address means nothing is selected (index -1), and the saved settings stay as they
    // are.
    if (address.isEmpty()) {
        return;
    }
    settings_.preferred_ip = address;
    services_.save_settings(settings_);
    recompute_lan_url();
    refresh_info();
    refresh_pairing_qr(false);
}

void MobileSyncSetupDialog::start_receiver() {
    // Saves the drop-down's current choice before starting, so the receiver binds the adapter the
    // user sees.
    select_adapter();
    // Read before starting, because start_receiver returns true only when this call started the
    // listener. This separates "already running" from a bind failure.
    const bool was_running = services_.receiver_running();
    if (services_.start_receiver()) {
        // Re-read after starting so the message and status line show the URL of the adapter
        // actually chosen.
        recompute_lan_url();
        prompts_.information(this, QStringLiteral("Mobile Sync"),
                             QStringLiteral("LAN receiver started at:\n") + lan_url_ +
                                 QStringLiteral("\n\nWindows Firewall may ask for permission."));
        if (services_.set_status) {
            services_.set_status(QStringLiteral("Mobile sync LAN receiver running at ") + lan_url_);
        }
    } else if (was_running || services_.receiver_running()) {
        prompts_.information(this, QStringLiteral("Mobile Sync"),
                             QStringLiteral("LAN receiver is already running."));
    } else {
        prompts_.warning(this, QStringLiteral("Mobile Sync"),
                         QStringLiteral("No eligible private Wi-Fi or Ethernet adapter could be bound."));
    }
    refresh_info();
    refresh_pairing_qr(false);
}

void MobileSyncSetupDialog::stop_receiver() {
    // The status line changes only when this call actually stopped the listener.
    if (services_.stop_receiver() && services_.set_status) {
        services_.set_status(QStringLiteral("Mobile sync LAN receiver stopped."));
    }
    refresh_info();
    // With the receiver off, this hides the code behind the "Start LAN Receiver" hint.
    refresh_pairing_qr(false);
}

void MobileSyncSetupDialog::test_receiver() {
    // bound_ip is asked only while running; an empty result counts as off.
    const QString bound = services_.receiver_running() ? services_.bound_ip() : QString();
    if (bound.isEmpty()) {
        prompts_.warning(this, QStringLiteral("Test LAN Receiver"),
                         QStringLiteral("Receiver is off. Start it first."));
        return;
    }
    const SetupLocalTest result = services_.test_locally(bound);
    // Compares the URL last computed for the selected adapter with the one derived from the bound
    // address, so a receiver bound elsewhere shows No.
    const bool matches = lan_url_ == services_.sync_url_for(bound);
    // Refreshed before the modal result box, so the diagnostics text is already updated while the
    // box is open.
    refresh_info();
    auto passed = [](bool ok) { return ok ? QStringLiteral("Passed") : QStringLiteral("Failed"); };
    prompts_.information(this, QStringLiteral("Test LAN Receiver"),
                         QStringLiteral("TCP connection: ") + passed(result.tcp) +
                             QStringLiteral("\nHealth response: ") + passed(result.health) +
                             QStringLiteral("\nAdvertised endpoint matches: ") +
                             (matches ? QStringLiteral("Yes") : QStringLiteral("No")) +
                             QStringLiteral("\nResult: ") + result.category);
}

void MobileSyncSetupDialog::repair_firewall() {
    // Any profile other than exactly "Private", including "Domain" and "Unknown", stops here.
    if (services_.firewall_profile() != QStringLiteral("Private")) {
        prompts_.warning(
            this, QStringLiteral("Private Network Required"),
            QStringLiteral("Windows currently marks this network Public. The application will not enable "
                           "Public inbound access. Open Network Settings, mark only this trusted "
                           "Wi-Fi/Ethernet network Private, then retry repair."));
        return;
    }
    // A rule scoped to the loopback address would let no phone in while reporting success.
    const QString address = services_.local_network_ip();
    if (address.isEmpty() || address == LOOPBACK_ADDRESS) {
        prompts_.warning(
            this, QStringLiteral("Firewall Repair"),
            QStringLiteral("No trusted LAN adapter is selected. Choose this computer's Wi-Fi or Ethernet "
                           "adapter under Trusted LAN adapter, then retry repair."));
        return;
    }
    if (!confirm(prompts_, this, ui::MessageIcon::Question,
                 QStringLiteral("Repair Mobile Sync Firewall Access"),
                 QStringLiteral(
                     "Windows will request administrator approval to replace only application-owned rules "
                     "with one inbound rule for this exact executable, TCP port 5057, this LAN IP, and "
                     "Private networks only. Continue?"))) {
        return;
    }
    bool repaired = false;
    try {
        // ValidationError and OsError return before refresh_info with their message as a warning;
        // any other exception goes to guarded. The result is the service's read-back of the rule.
        repaired = services_.repair_firewall(address);
    } catch (const ValidationError& e) {
        prompts_.warning(this, QStringLiteral("Firewall Repair"), QString::fromUtf8(e.what()));
        return;
    } catch (const OsError& e) {
        prompts_.warning(this, QStringLiteral("Firewall Repair"), QString::fromUtf8(e.what()));
        return;
    }
    refresh_info();
    prompts_.information(this, QStringLiteral("Firewall Repair"),
                         repaired
                             ? QStringLiteral("Scoped firewall access was requested successfully.")
                             : QStringLiteral("Windows did not complete the firewall repair. No firewall "
                                              "protection was disabled."));
}

void MobileSyncSetupDialog::regenerate_token() {
    if (!confirm(prompts_, this, ui::MessageIcon::Warning, QStringLiteral("Regenerate Pairing Credentials"),
                 QStringLiteral(
                     "Regenerating pairing credentials immediately revokes every paired device. All paired "
                     "phones will need to scan again.\n\nContinue?"))) {
        return;
    }
    // If this throws, secret_ and secret_problem_ keep their old values and guarded reports the
    // failure.
    secret_ = services_.regenerate_pairing_secret();
    secret_problem_.clear();
    refresh_info();
    // generate = true skips the endpoint checks, so a running receiver shows a code with the new
    // secret at once; a stopped one shows the start hint.
    refresh_pairing_qr(true);
    prompts_.information(this, QStringLiteral("Mobile Sync"),
                         QStringLiteral("Pairing credentials regenerated. Pair phones again."));
}

void MobileSyncSetupDialog::show_paired_devices() {
    // The child dialog lives on the stack and opens its own database connections from
    // database_file.
    PairedDevicesDialog devices(services_.database_file, prompts_, this);
    // Tests bind run_dialog to answer the child without blocking; otherwise it runs modally with
    // exec.
    if (services_.run_dialog) {
        services_.run_dialog(devices);
    } else {
        devices.exec();
    }
    // Refreshed afterwards so the active-device count reflects any revocations made in the child.
    refresh_info();
}

void show_mobile_sync_setup(MobileSyncSetupServices services, ui::Prompts& prompts,
                            ui::UnexpectedErrorReporter* reporter, QWidget* parent) {
    // Copied before services is moved into the dialog; afterwards the moved-from struct cannot be
    // relied on.
    auto start_download = services.start_companion_download;
    bool download = false;
    {
        MobileSyncSetupDialog dialog(std::move(services), prompts, reporter, parent);
        dialog.exec();
        download = dialog.companion_download_requested();
    }
    if (download && start_download) {
        start_download();
    }
}

}  // namespace qv::mobile_setup
