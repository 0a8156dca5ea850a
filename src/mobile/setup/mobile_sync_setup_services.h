#pragma once
// What the Mobile Sync Setup dialog needs from the phone receiver, the network module and the
// rest of the application. The application binds these to the real components; the dialog only
// shows and asks, so its rules are tried in tests against a real database and real files.
#include <QString>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

class QDialog;

namespace qv::mobile_setup {

struct SetupAdapter {
    QString name;
    QString address;  // the IPv4 address, empty when the adapter has none
    QString description;
    QString rejection_reason;  // empty when eligible
    bool eligible = false;
};

struct SetupNetworkSettings {
    QString preferred_ip;
    QString last_pairing_endpoint;
};

struct SetupLocalTest {
    bool tcp = false;
    bool health = false;
    QString category;
};

struct SetupPairingPayload {
    QString text;  // the compact JSON text the QR code carries; never logged or saved
    QString desktop_name;
};

struct MobileSyncSetupServices {
    std::filesystem::path database_file;  // devices are listed and revoked on their own connection

    // The pairing secret, created when missing; throws when the secret file cannot be read.
    std::function<std::string()> pairing_secret;
    // A new pairing secret; every device is revoked.
    std::function<std::string()> regenerate_pairing_secret;
    std::function<SetupPairingPayload(const QString& endpoint, const std::string& secret)> pairing_payload;

    // Every adapter with its eligibility; throws when the adapters cannot be listed.
    std::function<std::vector<SetupAdapter>()> list_adapters;
    std::function<SetupNetworkSettings()> load_settings;
    std::function<void(const SetupNetworkSettings&)> save_settings;

    std::function<QString()> lan_url;         // the sync URL for the selected adapter, recomputed
    std::function<QString()> local_test_url;  // the loopback bridge's sync URL
    std::function<QString(const QString& address)> sync_url_for;
    std::function<QString()> local_network_ip;  // "127.0.0.1" when no adapter is selected

    std::function<bool()> receiver_running;
    std::function<QString()> bound_ip;
    std::function<bool()> start_receiver;  // true when this call started the listener
    std::function<bool()> stop_receiver;   // true when this call stopped it
    std::function<std::map<std::string, std::string>()> receiver_diagnostics;  // a copy

    std::function<QString()> firewall_profile;    // "Domain", "Private", "Public" or "Unknown"
    std::function<bool()> firewall_rule_correct;  // for the running executable
    // Replaces the rule for the running executable scoped to `address`; true when the rule read
    // back afterwards is correct. Throws with a message the user can act on.
    std::function<bool(const QString& address)> repair_firewall;
    std::function<SetupLocalTest(const QString& address)> test_locally;

    std::function<void(const QString&)> set_status;  // the main window's status line
    std::function<void()> open_network_settings;
    std::function<void()> start_companion_download;  // runs after the dialog has closed

    // Runs a child dialog modally (tests answer it without blocking); null: QDialog::exec.
    std::function<int(QDialog&)> run_dialog;
};

}  // namespace qv::mobile_setup
