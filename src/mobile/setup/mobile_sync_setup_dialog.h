#pragma once
// "Mobile Sync Setup": choosing the trusted LAN adapter, starting, testing and stopping the LAN
// receiver, the pairing QR code, the paired devices, new pairing credentials and the firewall
// rule, with the receiver's diagnostics.
#include <QDialog>
#include <optional>
#include <string>
#include <vector>

#include "mobile/setup/mobile_sync_setup_services.h"

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QVBoxLayout;
class QPushButton;

namespace qv::ui {
class Prompts;
class UnexpectedErrorReporter;
}  // namespace qv::ui

namespace qv::mobile_setup {

class MobileSyncSetupDialog final : public QDialog {
    Q_OBJECT
public:
    // `reporter` receives the failures no step handles itself (null in tests: they are shown as
    // a critical message instead).
    MobileSyncSetupDialog(MobileSyncSetupServices services, ui::Prompts& prompts,
                          ui::UnexpectedErrorReporter* reporter, QWidget* parent = nullptr);
    ~MobileSyncSetupDialog() override;

    // True after "Download / Update Mobile App": the caller starts the download once the
    // dialog has closed.
    bool companion_download_requested() const { return download_requested_; }

    // The steps behind the buttons and the drop-down.
    void refresh_info();
    void refresh_pairing_qr(bool generate = false);
    void select_adapter();
    void start_receiver();
    void stop_receiver();
    void test_receiver();
    void repair_firewall();
    void regenerate_token();
    void show_paired_devices();

private:
    void build();
    void add_download_row(QVBoxLayout* layout);
    void add_adapter_row(QVBoxLayout* layout);
    void add_status_area(QVBoxLayout* layout);
    void add_action_buttons(QVBoxLayout* layout);
    void load_state();
    void fill_adapters();
    void recompute_lan_url();
    void hide_qr(const QString& status);
    void guarded(const char* operation, const std::function<void()>& action);

    MobileSyncSetupServices services_;
    ui::Prompts& prompts_;
    ui::UnexpectedErrorReporter* reporter_;

    std::optional<std::string> secret_;
    QString secret_problem_;
    SetupNetworkSettings settings_;
    std::vector<SetupAdapter> adapters_;
    QString adapters_problem_;
    QString lan_url_;
    QString local_test_url_;
    bool download_requested_ = false;

    QComboBox* adapter_choice_ = nullptr;
    QPlainTextEdit* info_ = nullptr;
    QLabel* qr_status_ = nullptr;
    QLabel* qr_image_ = nullptr;
};

// Opens the dialog modally over `parent` and returns when it closes; starts the companion-app
// download afterwards when the user asked for it.
void show_mobile_sync_setup(MobileSyncSetupServices services, ui::Prompts& prompts,
                            ui::UnexpectedErrorReporter* reporter, QWidget* parent);

}  // namespace qv::mobile_setup
