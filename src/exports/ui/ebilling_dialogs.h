#pragma once
// The two places e-billing identifiers are set: "E-Billing Settings" (the firm's ID and the
// timekeeper) and a case's "E-Billing IDs" (the client's ID and the client's matter ID).
#include <QDialog>
#include <functional>

class QAbstractItemView;
class QComboBox;
class QPushButton;
class QDialogButtonBox;
class QLineEdit;

namespace qv::ui {
class Prompts;
struct PageContext;
}  // namespace qv::ui

namespace qv::exports_ui {

// Runs a dialog modally; tests put in one that fills the fields instead of a modal loop.
using DialogRunner = std::function<int(QDialog&)>;
int exec_dialog(QDialog& dialog);

class EBillingSettingsDialog : public QDialog {
    Q_OBJECT

public:
    // Starts from the saved settings. Save validates and writes them; on a refused value a warning
    // names it and the dialog stays open.
    EBillingSettingsDialog(ui::Prompts& prompts, QWidget* parent = nullptr);

    void save();

    QLineEdit* law_firm_id() const { return law_firm_id_; }
    QLineEdit* timekeeper_id() const { return timekeeper_id_; }
    QLineEdit* timekeeper_name() const { return timekeeper_name_; }
    QComboBox* classification() const { return classification_; }
    QDialogButtonBox* button_box() const { return buttons_; }

private:
    ui::Prompts& prompts_;
    QLineEdit* law_firm_id_ = nullptr;
    QLineEdit* timekeeper_id_ = nullptr;
    QLineEdit* timekeeper_name_ = nullptr;
    QComboBox* classification_ = nullptr;
    QDialogButtonBox* buttons_ = nullptr;
};

class CaseBillingIdsDialog : public QDialog {
    Q_OBJECT

public:
    // Starts from the case's stored identifiers. Save validates and writes them in one transaction.
    CaseBillingIdsDialog(ui::PageContext& context, long long case_id, QWidget* parent = nullptr);

    void save();

    QLineEdit* client_id() const { return client_id_; }
    QLineEdit* client_matter_id() const { return client_matter_id_; }
    QDialogButtonBox* button_box() const { return buttons_; }

private:
    ui::PageContext& context_;
    long long case_id_;
    QLineEdit* client_id_ = nullptr;
    QLineEdit* client_matter_id_ = nullptr;
    QDialogButtonBox* buttons_ = nullptr;
};

// Tools > E-Billing Settings and the Settings page row.
void show_ebilling_settings(ui::PageContext& context, QWidget* parent, const DialogRunner& run = exec_dialog);
// The case workspace's Billing tab.
void show_case_billing_ids(ui::PageContext& context, long long case_id, QWidget* parent,
                           const DialogRunner& run = exec_dialog);

struct CaseBillingActions {
    QPushButton* export_ledes = nullptr;
    QPushButton* billing_ids = nullptr;
};

// Adds a row to the case workspace's Billing tab (whose layout must be a box layout):
// "Export LEDES…" for the invoice current in `invoice_table` (its id in `id_column`), and
// "E-Billing IDs…" for the case.
CaseBillingActions add_case_billing_actions(QWidget* billing_tab, QAbstractItemView* invoice_table,
                                            int id_column, ui::PageContext& context, long long case_id,
                                            const DialogRunner& run = exec_dialog);

}  // namespace qv::exports_ui
