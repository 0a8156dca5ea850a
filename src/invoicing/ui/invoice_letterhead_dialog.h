#pragma once
// The "Invoice Letterhead" editor: the saved letterhead's lines edited as a working copy with a
// live preview, stored only on Save.
#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "invoicing/invoice_letterhead.h"
#include "records/ui/dialog_runner.h"

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QFrame;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QVBoxLayout;

namespace qv::ui {
class Prompts;
struct PageContext;
}  // namespace qv::ui

namespace qv::invoicing_ui {

// Reports the failure being handled (call it only inside a catch block) under the operation code.
using UnexpectedFailureReport = std::function<void(const std::string& operation_code)>;

inline constexpr char SETTINGS_INVOICE_LETTERHEAD[] = "SETTINGS_INVOICE_LETTERHEAD";

class InvoiceLetterheadDialog : public QDialog {
    Q_OBJECT

public:
    // Starts on the saved letterhead. `set_status` receives the outcome of a successful save; an
    // unforeseen failure while saving goes to `report_unexpected`, or escapes when it is unset.
    InvoiceLetterheadDialog(ui::Prompts& prompts, std::function<void(const QString&)> set_status,
                            UnexpectedFailureReport report_unexpected = {}, QWidget* parent = nullptr);

    const std::vector<invoice_letterhead::LetterheadLine>& working_lines() const { return lines_; }

    void add_line();
    void remove_line();
    void move_up();
    void move_down();
    // The default lines in the working copy, the first selected; nothing is stored until Save.
    void restore_defaults();
    // Validates and stores the working copy; on success reports "Invoice letterhead saved." and
    // closes, otherwise shows the warning and stays open. Returns whether it was stored.
    bool save();

    QListWidget* line_list() const { return list_; }
    QLineEdit* text_field() const { return text_; }
    QComboBox* alignment_field() const { return alignment_; }
    QSpinBox* font_size_field() const { return font_size_; }
    QSpinBox* spacing_field() const { return spacing_; }
    QCheckBox* bold_check() const { return bold_; }
    QCheckBox* italic_check() const { return italic_; }
    QCheckBox* underline_check() const { return underline_; }
    QPushButton* add_button() const { return add_; }
    QPushButton* remove_button() const { return remove_; }
    QPushButton* up_button() const { return up_; }
    QPushButton* down_button() const { return down_; }
    QDialogButtonBox* button_box() const { return button_box_; }
    QFrame* preview() const { return preview_; }

private:
    QWidget* build_lines_group();
    QWidget* build_preview_group();
    void load_lines(std::vector<invoice_letterhead::LetterheadLine> lines, int select);
    void load_selected_line();
    void write_controls_to_line();
    void refresh_list_entry(int row);
    void rebuild_preview();

    ui::Prompts& prompts_;
    std::function<void(const QString&)> set_status_;
    UnexpectedFailureReport report_unexpected_;
    std::vector<invoice_letterhead::LetterheadLine> lines_;
    bool loading_ = false;
    bool saving_ = false;

    QListWidget* list_ = nullptr;
    QLineEdit* text_ = nullptr;
    QComboBox* alignment_ = nullptr;
    QSpinBox* font_size_ = nullptr;
    QSpinBox* spacing_ = nullptr;
    QCheckBox* bold_ = nullptr;
    QCheckBox* italic_ = nullptr;
    QCheckBox* underline_ = nullptr;
    QPushButton* add_ = nullptr;
    QPushButton* remove_ = nullptr;
    QPushButton* up_ = nullptr;
    QPushButton* down_ = nullptr;
    QDialogButtonBox* button_box_ = nullptr;
    QFrame* preview_ = nullptr;
    QVBoxLayout* preview_layout_ = nullptr;
};

// Opens the dialog modally over `parent`, or over the main window when none is given. Used by
// the Tools menu entry and the Settings row "Invoice Letterhead".
void show_invoice_settings(ui::PageContext& context, QWidget* parent = nullptr,
                           const records_ui::DialogRunner& run = records_ui::exec_dialog,
                           const UnexpectedFailureReport& report_unexpected = {});

}  // namespace qv::invoicing_ui
