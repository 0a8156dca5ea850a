/*
 * Shows the phones paired with this desktop as a list and revokes the selected one after the user
 * confirms. The constructor fills the list once from the database file. It stores each device's
 * identifier in the item's Qt::UserRole data so revoke_selected can find the row again.
 * revoke_selected re-reads that row for its current name and asks through the injected Prompts. It
 * then revokes the device and rewrites only that item's text; the other items are not reloaded.
 */
#include "mobile/setup/paired_devices_dialog.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "mobile/setup/paired_devices.h"
#include "ui/prompts.h"
#include "ui/ui_accessibility.h"

namespace qv::mobile_setup {

PairedDevicesDialog::PairedDevicesDialog(std::filesystem::path database_file, ui::Prompts& prompts,
                                         QWidget* parent)
    : QDialog(parent), database_file_(std::move(database_file)), prompts_(prompts) {
    setWindowTitle(QStringLiteral("Paired Devices"));
    resize(680, 320);
    auto* layout = new QVBoxLayout(this);
    list_ = new QListWidget();
    list_->setObjectName(QStringLiteral("pairedDevices"));
    list_->setAccessibleName(QStringLiteral("Paired devices"));
    // Names come from the phones: list items show them as plain text.
    for (const auto& device : paired_devices::list_paired_devices(database_file_)) {
        auto* item = new QListWidgetItem(QString::fromStdString(paired_devices::device_entry_text(device)));
        // revoke_selected reads the identifier back from this role, so the display text is never
        // parsed to find the device.
        item->setData(Qt::UserRole, QString::fromStdString(device.device_id));
        list_->addItem(item);
    }
    layout->addWidget(list_, 1);
    auto* buttons = new QHBoxLayout();
    auto* revoke = new QPushButton(QStringLiteral("Revoke Selected Device"));
    auto* close_button = new QPushButton(QStringLiteral("Close"));
    connect(revoke, &QPushButton::clicked, this, &PairedDevicesDialog::revoke_selected);
    // Close ends the dialog through reject(); the dialog has no accept path.
    connect(close_button, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(revoke);
    buttons->addStretch(1);
    buttons->addWidget(close_button);
    layout->addLayout(buttons);
    ui_accessibility::apply_accessibility_defaults(this);
}

void PairedDevicesDialog::revoke_selected() {
    QListWidgetItem* item = list_->currentItem();
    // currentItem can stay set after the selection is cleared, so both checks are needed before
    // anything is revoked.
    if (item == nullptr || !item->isSelected()) {
        return;
    }
    const std::string device_id = item->data(Qt::UserRole).toString().toStdString();
    const auto device = paired_devices::find_paired_device(database_file_, device_id);
    // When the row no longer exists, the item's whole entry text is used as the name in the
    // question.
    const QString name = device ? QString::fromStdString(device->device_name) : item->text();
    // Each phone's key is derived from the pairing credentials, so revoking alone does not keep a
    // phone that still holds them from pairing again.
    ui::MessageSpec spec;
    spec.icon = ui::MessageIcon::Warning;
    spec.title = QStringLiteral("Revoke Device");
    spec.text = QStringLiteral("Revoke \"") + name + QStringLiteral("\"? It can no longer sync.");
    spec.informative_text = QStringLiteral(
        "A revoked phone that still has this desktop's pairing credentials can pair again by scanning. If "
        "the phone "
        "is lost or stolen, also choose Regenerate Pairing Credentials: that locks it out for good, and "
        "every other "
        "phone then scans a new QR code.");
    spec.buttons = {QStringLiteral("Revoke"), QStringLiteral("Cancel")};
    // Index 1 is Cancel, so Enter and Escape both decline; only a result of 0, the Revoke button,
    // reaches the revocation.
    spec.default_button = 1;
    spec.escape_button = 1;
    if (prompts_.message(this, spec) != 0) {
        return;
    }
    // The boolean result is not checked. The item is refreshed only if the row can still be found
    // afterwards, otherwise it keeps its old text.
    paired_devices::revoke_device(database_file_, device_id);
    if (const auto revoked = paired_devices::find_paired_device(database_file_, device_id)) {
        item->setText(QString::fromStdString(paired_devices::device_entry_text(*revoked)));
    }
    prompts_.information(this, QStringLiteral("Device Revoked"),
                         QStringLiteral("The selected device can no longer sync."));
}

}  // namespace qv::mobile_setup
