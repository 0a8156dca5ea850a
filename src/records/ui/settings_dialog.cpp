/*
 * Builds the Save, Cancel and Restore Defaults row for settings dialogs and runs a save.
 * save_settings calls write and turns a ValidationError or FileError into a warning, leaving the
 * dialog open. On success it sets the status, settles and accepts the dialog. Any other failure
 * settles as not saved and either goes to report_unexpected or is rethrown.
 */
#include "records/ui/settings_dialog.h"

#include <QBoxLayout>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>

#include "common/errors.h"
#include "ui/prompts.h"
#include "ui/ui_theme.h"

namespace qv::records_ui {

QDialogButtonBox* add_settings_buttons(QDialog& dialog, QBoxLayout* layout, std::function<void()> save,
                                       std::function<void()> restore_defaults) {
    auto* box = new QDialogButtonBox(
        QDialogButtonBox::Save | QDialogButtonBox::Cancel | QDialogButtonBox::RestoreDefaults, &dialog);
    layout->addWidget(box);
    ui_theme::set_dialog_default(box);
    // Save is wired to clicked rather than to accepted, so the dialog is accepted only by whatever
    // the save callback does.
    QObject::connect(box->button(QDialogButtonBox::Save), &QPushButton::clicked, &dialog, std::move(save));
    QObject::connect(box, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    QObject::connect(box->button(QDialogButtonBox::RestoreDefaults), &QPushButton::clicked, &dialog,
                     std::move(restore_defaults));
    return box;
}

bool save_settings(QDialog& dialog, const SettingsSave& how, const std::function<void()>& write) {
    const auto settle = [&how](bool saved) {
        if (how.settle) {
            how.settle(saved);
        }
        return saved;
    };
    const auto refused = [&](const std::exception& e) {
        how.prompts.warning(&dialog, how.refusal_title, QString::fromUtf8(e.what()));
        return settle(false);
    };
    // The inner catches handle refusals. The outer catch(...) takes everything else, including a
    // failure thrown by the warning, the status setter or settle.
    try {
        try {
            write();
        } catch (const ValidationError& e) {
            return refused(e);
        } catch (const FileError& e) {
            return refused(e);
        }
        if (how.set_status) {
            how.set_status(how.saved_status);
        }
        settle(true);
        dialog.accept();
        return true;
    } catch (...) {
        settle(false);
        if (!how.report_unexpected) {
            // A bare throw inside the handler rethrows the original exception unchanged.
            throw;
        }
        // Called inside the catch block, as the report's contract requires.
        how.report_unexpected(how.operation_code);
        return false;
    }
}

}  // namespace qv::records_ui
