/*
 * Provides the dialog for the firm and timekeeper identifiers, the dialog for a case's client
 * identifiers, and the Billing tab's button row that opens the case dialog and starts a LEDES
 * export. Each dialog's constructor fills its fields from the stored values. The Save button's
 * accepted signal goes to the dialog's save(), which writes the values and calls accept() only
 * when the write succeeds, so a refused value leaves the dialog open. Cancel rejects through
 * save_cancel. The show_ functions run each dialog through a DialogRunner, so tests can fill the
 * fields instead of entering a modal loop.
 */
#include "exports/ui/ebilling_dialogs.h"

#include <QAbstractItemView>
#include <QBoxLayout>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <SQLiteCpp/Exception.h>

#include "common/database.h"
#include "common/errors.h"
#include "exports/export_settings.h"
#include "exports/ui/export_actions.h"
#include "records/case_billing_ids.h"
#include "ui/page_context.h"
#include "ui/prompts.h"
#include "ui/ui_accessibility.h"
#include "ui/ui_theme.h"

namespace qv::exports_ui {

namespace {

// Adds a labelled line edit to the form, capped at case_billing_ids::MAX_IDENTIFIER_LENGTH
// characters so the field cannot take a longer identifier. The caller later adds the form to the
// dialog's layout.
QLineEdit* add_field(QFormLayout* form, QWidget* parent, const QString& label_text, const QString& value,
                     const QString& placeholder) {
    auto* field = new QLineEdit(value, parent);
    field->setMaxLength(static_cast<int>(case_billing_ids::MAX_IDENTIFIER_LENGTH));
    field->setPlaceholderText(placeholder);
    auto* label = new QLabel(label_text, parent);
    form->addRow(label, field);
    ui_accessibility::associate_label(label, field);
    return field;
}

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

// Only Cancel is wired here, to reject. The caller connects accepted to its own save, which calls
// accept() only after a successful write, so Save never closes the dialog by itself.
QDialogButtonBox* save_cancel(QDialog* dialog, QVBoxLayout* layout) {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, dialog);
    layout->addWidget(buttons);
    ui_theme::set_dialog_default(buttons);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

}  // namespace

// The default DialogRunner is a plain modal exec, and the show_ functions read its Accepted or
// Rejected result.
int exec_dialog(QDialog& dialog) {
    return dialog.exec();
}

EBillingSettingsDialog::EBillingSettingsDialog(ui::Prompts& prompts, QWidget* parent)
    : QDialog(parent), prompts_(prompts) {
    setWindowTitle(QStringLiteral("E-Billing Settings"));
    setModal(true);
    resize(460, 300);
    auto* layout = ui_theme::configure_dialog_layout(new QVBoxLayout(this));
    auto* note = new QLabel(
        QStringLiteral(
            "Identifiers for LEDES 1998B invoice files: your firm and you as your clients' "
            "e-billing systems know you. A case's client ID is set in its workspace, Billing tab."),
        this);
    note->setWordWrap(true);
    note->setTextFormat(Qt::PlainText);
    layout->addWidget(note);

    // The fields start from the saved settings. save loads the settings again, so values this
    // dialog does not show are kept.
    const export_settings::ExportSettings saved = export_settings::load_export_settings();
    auto* form = new QFormLayout();
    law_firm_id_ = add_field(form, this, QStringLiteral("Law firm ID:"), qs(saved.law_firm_id),
                             QStringLiteral("e.g. the firm's tax ID"));
    timekeeper_id_ = add_field(form, this, QStringLiteral("Timekeeper ID:"), qs(saved.timekeeper_id), {});
    timekeeper_name_ = add_field(form, this, QStringLiteral("Timekeeper name:"), qs(saved.timekeeper_name),
                                 QStringLiteral("Last name, First name"));
    classification_ = new QComboBox(this);
    // The first item carries an empty code, so choosing Not set saves an empty classification.
    classification_->addItem(QStringLiteral("Not set"), QString());
    // Each item shows "code — label" but stores only the code as its data. That code is what save
    // writes and what findData matches against.
    for (const auto& entry : export_settings::TIMEKEEPER_CLASSIFICATIONS) {
        const QString code =
            QString::fromLatin1(entry.code.data(), static_cast<qsizetype>(entry.code.size()));
        classification_->addItem(
            code + QStringLiteral(" — ") +
                QString::fromLatin1(entry.label.data(), static_cast<qsizetype>(entry.label.size())),
            code);
    }
    // If the saved code is not in the list, findData returns -1. std::max turns that into 0, the
    // Not set item, instead of leaving the combo box with no selection.
    classification_->setCurrentIndex(
        std::max(0, classification_->findData(qs(saved.timekeeper_classification))));
    auto* label = new QLabel(QStringLiteral("Timekeeper classification:"), this);
    form->addRow(label, classification_);
    ui_accessibility::associate_label(label, classification_);
    layout->addLayout(form);
    layout->addStretch(1);

    buttons_ = save_cancel(this, layout);
    // Save goes to save(), not to accept, so the dialog closes only when the write succeeds.
    connect(buttons_, &QDialogButtonBox::accepted, this, &EBillingSettingsDialog::save);
}

void EBillingSettingsDialog::save() {
    // The settings are reloaded rather than built fresh, so fields this dialog does not edit, such
    // as the remembered export folder, are written back unchanged.
    export_settings::ExportSettings settings = export_settings::load_export_settings();
    settings.law_firm_id = law_firm_id_->text().toStdString();
    settings.timekeeper_id = timekeeper_id_->text().toStdString();
    settings.timekeeper_name = timekeeper_name_->text().toStdString();
    // currentData is the stored code. For Not set it is an empty QString, which gives an empty
    // string.
    settings.timekeeper_classification = classification_->currentData().toString().toStdString();
    try {
        export_settings::save_export_settings(settings);
    } catch (const Error& e) {
        prompts_.warning(this, QStringLiteral("Invalid E-Billing Settings"),
                         QString::fromStdString(e.what()));
        return;
    }
    accept();
}

CaseBillingIdsDialog::CaseBillingIdsDialog(ui::PageContext& context, long long case_id, QWidget* parent)
    : QDialog(parent), context_(context), case_id_(case_id) {
    setWindowTitle(QStringLiteral("E-Billing IDs"));
    setModal(true);
    resize(440, 220);
    auto* layout = ui_theme::configure_dialog_layout(new QVBoxLayout(this));
    auto* note = new QLabel(
        QStringLiteral(
            "The identifiers the client's e-billing system uses for this case. LEDES invoice files "
            "need the client ID; the client matter ID is optional."),
        this);
    note->setWordWrap(true);
    note->setTextFormat(Qt::PlainText);
    layout->addWidget(note);
    // A case with no stored identifiers gets a default CaseBillingIds. Its unset values show as
    // blank fields through value_or("").
    const auto stored = case_billing_ids::get_case_billing_ids(context_.db, case_id_)
                            .value_or(case_billing_ids::CaseBillingIds{});
    auto* form = new QFormLayout();
    client_id_ = add_field(form, this, QStringLiteral("Client ID:"), qs(stored.client_id.value_or("")), {});
    client_matter_id_ = add_field(form, this, QStringLiteral("Client matter ID:"),
                                  qs(stored.client_matter_id.value_or("")), {});
    layout->addLayout(form);
    layout->addStretch(1);
    buttons_ = save_cancel(this, layout);
    connect(buttons_, &QDialogButtonBox::accepted, this, &CaseBillingIdsDialog::save);
}

void CaseBillingIdsDialog::save() {
    const QString title = QStringLiteral("E-Billing IDs");
    try {
        // The write runs inside a transaction. commit is reached only when set_case_billing_ids
        // returns true; the early return and both catch paths never call it.
        db::Transaction transaction(context_.db);
        // A false result is read as the case no longer existing, and the dialog stays open.
        if (!case_billing_ids::set_case_billing_ids(
                context_.db, case_id_,
                {client_id_->text().toStdString(), client_matter_id_->text().toStdString()})) {
            context_.prompts.warning(this, title, QStringLiteral("This case no longer exists."));
            return;
        }
        transaction.commit();
    } catch (const ValidationError& e) {
        context_.prompts.warning(this, title, QString::fromStdString(e.what()));
        return;
    } catch (const SQLite::Exception&) {
        context_.prompts.warning(this, title, QStringLiteral("The identifiers could not be saved."));
        return;
    }
    // set_status is an optional callback, so it is checked before it is called.
    if (context_.set_status) {
        context_.set_status(QStringLiteral("E-billing IDs saved."));
    }
    accept();
}

// The status is set only on Accepted, and Accepted happens only after save succeeded. Cancelling
// leaves the status line unchanged.
void show_ebilling_settings(ui::PageContext& context, QWidget* parent, const DialogRunner& run) {
    EBillingSettingsDialog dialog(context.prompts, parent);
    if (run(dialog) == QDialog::Accepted && context.set_status) {
        context.set_status(QStringLiteral("E-billing settings saved."));
    }
}

// The runner's result is ignored because CaseBillingIdsDialog::save sets the status line itself.
void show_case_billing_ids(ui::PageContext& context, long long case_id, QWidget* parent,
                           const DialogRunner& run) {
    CaseBillingIdsDialog dialog(context, case_id, parent);
    run(dialog);
}

CaseBillingActions add_case_billing_actions(QWidget* billing_tab, QAbstractItemView* invoice_table,
                                            int id_column, ui::PageContext& context, long long case_id,
                                            const DialogRunner& run) {
    CaseBillingActions actions;
    // Without a box layout there is nowhere to append the row. Nothing is added, and both buttons
    // in the returned struct stay null.
    auto* layout = qobject_cast<QBoxLayout*>(billing_tab->layout());
    if (layout == nullptr) {
        return actions;
    }
    auto* row = new QHBoxLayout();
    actions.export_ledes = new QPushButton(QStringLiteral("Export LEDES…"), billing_tab);
    actions.billing_ids = new QPushButton(QStringLiteral("E-Billing IDs…"), billing_tab);
    ui_accessibility::set_accessible(
        actions.export_ledes, QStringLiteral("Export LEDES"),
        QStringLiteral("Save the selected invoice as a LEDES 1998B e-billing file."));
    row->addWidget(actions.export_ledes);
    row->addWidget(actions.billing_ids);
    row->addStretch(1);
    layout->addLayout(row);
    // billing_tab is the connection's context object, so Qt drops the lambda when the tab is
    // destroyed. The current row is read when the button is clicked. If no invoice is current,
    // current_row_id gives nullopt and export_invoice_ledes asks for a selection.
    QObject::connect(actions.export_ledes, &QPushButton::clicked, billing_tab,
                     [billing_tab, invoice_table, id_column, &context]() {
                         export_invoice_ledes(context, billing_tab->window(),
                                              current_row_id(invoice_table, id_column));
                     });
    // run is captured by copy, so the runner outlives this call. context is captured by reference
    // and must outlive the tab.
    QObject::connect(actions.billing_ids, &QPushButton::clicked, billing_tab,
                     [billing_tab, &context, case_id, run]() {
                         show_case_billing_ids(context, case_id, billing_tab->window(), run);
                     });
    return actions;
}

}  // namespace qv::exports_ui
