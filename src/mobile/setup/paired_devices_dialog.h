#pragma once
// "Paired Devices": every phone that has paired, newest first, and revoking one.
#include <QDialog>
#include <filesystem>

class QListWidget;

namespace qv::ui {
class Prompts;
}

namespace qv::mobile_setup {

class PairedDevicesDialog final : public QDialog {
    Q_OBJECT
public:
    PairedDevicesDialog(std::filesystem::path database_file, ui::Prompts& prompts, QWidget* parent = nullptr);

    QListWidget* list() const { return list_; }
    // Revokes the selected device after the user confirms; nothing without a selection.
    void revoke_selected();

private:
    std::filesystem::path database_file_;
    ui::Prompts& prompts_;
    QListWidget* list_ = nullptr;
};

}  // namespace qv::mobile_setup
