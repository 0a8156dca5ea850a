/*
 * A modal editor for the invoice letterhead that keeps a working copy of the lines in lines_, from
 * which the list, the editing controls and the preview are all drawn. Structural edits (add,
 * remove, move, restore defaults) copy the vector, change the copy and hand it to load_lines,
 * which refills the list, selects a row, loads that line into the controls and rebuilds the
 * preview. Control edits flow the other way, through write_controls_to_line into the selected
 * line. loading_ keeps control signals fired while filling the controls from counting as edits,
 * and saving_ blocks a second save until the first reports back.
 */
#include "invoicing/ui/invoice_letterhead_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "invoicing/invoice_settings.h"
#include "records/ui/settings_dialog.h"
#include "ui/page_context.h"
#include "ui/prompts.h"
#include "ui/ui_accessibility.h"
#include "ui/ui_theme.h"

namespace qv::invoicing_ui {

namespace {

using invoice_letterhead::LetterheadLine;

// Used as the window title and as the title of every prompt the dialog shows.
constexpr char TITLE[] = "Invoice Letterhead";
// The letterhead's colour in the PDF, so the preview reads like the printed page.
constexpr char LETTERHEAD_COLOUR[] = "#1f3a5f";

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

// Maps the stored alignment word to a Qt flag; "center" and any unrecognised value both fall
// through to horizontal centring.
Qt::Alignment horizontal(const std::string& alignment) {
    if (alignment == "left")
        return Qt::AlignLeft;
    if (alignment == "right")
        return Qt::AlignRight;
    return Qt::AlignHCenter;
}

// Whole-point spin box, so a fractional stored size shows truncated.
QSpinBox* points_field(int minimum, int maximum, QWidget* parent) {
    auto* spin = new QSpinBox(parent);
    spin->setRange(minimum, maximum);
    spin->setSuffix(QStringLiteral(" pt"));
    return spin;
}

}  // namespace

[[gnu::noinline]] void show_invoice_settings(ui::PageContext& context, QWidget* parent,
                                             const records_ui::DialogRunner& run,
                                             const UnexpectedFailureReport& report_unexpected) {
    // All opening, running and failure handling is delegated to the shared settings-dialog helper,
    // instantiated for this dialog type.
    records_ui::open_settings_dialog<InvoiceLetterheadDialog>(context, parent, run, report_unexpected);
}

InvoiceLetterheadDialog::InvoiceLetterheadDialog(ui::Prompts& prompts,
                                                 std::function<void(const QString&)> set_status,
                                                 UnexpectedFailureReport report_unexpected, QWidget* parent)
    : QDialog(parent),
      prompts_(prompts),
      set_status_(std::move(set_status)),
      report_unexpected_(std::move(report_unexpected)) {
    setWindowTitle(TITLE);
    setModal(true);
    setMinimumSize(700, 460);
    resize(1000, 650);
    // Both groups get stretch 1, so the line editor and the preview split the width evenly.
    auto* layout = ui_theme::configure_dialog_layout(new QVBoxLayout(this));
    auto* body = new QHBoxLayout();
    body->setSpacing(ui_theme::SPACE_STANDARD);
    body->addWidget(build_lines_group(), 1);
    body->addWidget(build_preview_group(), 1);
    layout->addLayout(body, 1);

    // Save and Restore Defaults are wired to this dialog's own save and restore_defaults.
    button_box_ = records_ui::add_settings_buttons(
        *this, layout, [this]() { save(); }, [this]() { restore_defaults(); });

    // Runs after both groups are built, because load_lines uses list_, the field controls and
    // preview_layout_; the first line starts selected.
    load_lines(invoice_settings::load_invoice_settings().invoice_letterhead.lines, 0);
}

QWidget* InvoiceLetterheadDialog::build_lines_group() {
    auto* group = new QGroupBox(QStringLiteral("Letterhead Lines"), this);
    auto* layout = new QVBoxLayout(group);
    layout->setSpacing(ui_theme::SPACE_SMALL);
    list_ = new QListWidget(group);
    ui_accessibility::set_accessible(list_, QStringLiteral("Letterhead lines"),
                                     QStringLiteral("Select a line to edit it. Lines print top to bottom."));
    layout->addWidget(list_, 1);

    auto* buttons = new QHBoxLayout();
    add_ = new QPushButton(QStringLiteral("Add Line"), group);
    remove_ = new QPushButton(QStringLiteral("Remove Line"), group);
    up_ = new QPushButton(QStringLiteral("Move Up"), group);
    down_ = new QPushButton(QStringLiteral("Move Down"), group);
    for (QPushButton* button : {add_, remove_, up_, down_}) {
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    layout->addLayout(buttons);

    auto* form = new QFormLayout();
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    text_ = new QLineEdit(group);
    // Caps typing at the letterhead's per-line character limit; the cast is needed because
    // setMaxLength takes an int.
    text_->setMaxLength(static_cast<int>(invoice_letterhead::MAX_CHARACTERS_PER_LINE));
    alignment_ = new QComboBox(group);
    // These are the exact strings stored in LetterheadLine::alignment, so setCurrentText and
    // currentText carry them between the combo and the line unchanged.
    alignment_->addItems({QStringLiteral("left"), QStringLiteral("center"), QStringLiteral("right")});
    // Font size is limited to 8–28 pt and spacing to 0–24 pt; a loaded value outside the range is
    // clamped by the spin box.
    font_size_ = points_field(8, 28, group);
    spacing_ = points_field(0, 24, group);
    form->addRow(QStringLiteral("Text"), text_);
    form->addRow(QStringLiteral("Alignment"), alignment_);
    form->addRow(QStringLiteral("Font Size"), font_size_);
    form->addRow(QStringLiteral("Spacing After"), spacing_);
    layout->addLayout(form);

    auto* styles = new QHBoxLayout();
    bold_ = new QCheckBox(QStringLiteral("Bold"), group);
    italic_ = new QCheckBox(QStringLiteral("Italic"), group);
    underline_ = new QCheckBox(QStringLiteral("Underline"), group);
    for (QCheckBox* check : {bold_, italic_, underline_}) {
        styles->addWidget(check);
    }
    styles->addStretch(1);
    layout->addLayout(styles);

    // Changing the selected row loads that line's fields into the controls.
    connect(list_, &QListWidget::currentRowChanged, this, [this]() { load_selected_line(); });
    connect(add_, &QPushButton::clicked, this, &InvoiceLetterheadDialog::add_line);
    connect(remove_, &QPushButton::clicked, this, &InvoiceLetterheadDialog::remove_line);
    connect(up_, &QPushButton::clicked, this, &InvoiceLetterheadDialog::move_up);
    connect(down_, &QPushButton::clicked, this, &InvoiceLetterheadDialog::move_down);
    // Every control change rewrites the whole selected line; while loading_ is set the call
    // returns early.
    const auto edited = [this]() { write_controls_to_line(); };
    connect(text_, &QLineEdit::textChanged, this, edited);
    connect(alignment_, &QComboBox::currentIndexChanged, this, edited);
    connect(font_size_, &QSpinBox::valueChanged, this, edited);
    connect(spacing_, &QSpinBox::valueChanged, this, edited);
    for (QCheckBox* check : {bold_, italic_, underline_}) {
        connect(check, &QCheckBox::toggled, this, edited);
    }
    return group;
}

QWidget* InvoiceLetterheadDialog::build_preview_group() {
    auto* group = new QGroupBox(QStringLiteral("Live Preview"), this);
    auto* layout = new QVBoxLayout(group);
    preview_ = new QFrame(group);
    // The object-name selector limits the white background and border to the frame itself.
    preview_->setObjectName("invoiceLetterheadPreview");
    preview_->setStyleSheet(
        QStringLiteral("QFrame#invoiceLetterheadPreview { background: %1; border: 1px solid %2; }")
            .arg(ui_theme::WHITE, ui_theme::LINE));
    ui_accessibility::set_accessible(preview_, QStringLiteral("Letterhead preview"));
    preview_layout_ = new QVBoxLayout(preview_);
    // Margins of 18 px inset the preview lines from the frame border.
    preview_layout_->setContentsMargins(18, 18, 18, 18);
    preview_layout_->setSpacing(0);
    layout->addWidget(preview_, 1);
    return group;
}

// Replaces the working copy and rebuilds the list, controls and preview from it; select is the row
// to show afterwards.
void InvoiceLetterheadDialog::load_lines(std::vector<LetterheadLine> lines, int select) {
    lines_ = std::move(lines);
    // Guards the refill so any edit signal raised while items are cleared and added is ignored.
    loading_ = true;
    list_->clear();
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        list_->addItem(QString());
        refresh_list_entry(static_cast<int>(i));
    }
    loading_ = false;
    // Clamps the selection to the last row: removing row 2 of 3 leaves 2 lines, so min(2, 1)
    // selects row 1. With no lines the row becomes -1, which selects nothing.
    list_->setCurrentRow(std::min(select, list_->count() - 1));
    // Called directly as well, so the controls show the selected line even when setCurrentRow
    // emits no row change.
    load_selected_line();
    rebuild_preview();
}

void InvoiceLetterheadDialog::load_selected_line() {
    const int row = list_->currentRow();
    // Row -1 (no selection, as while the list is cleared) and rows past the copy are ignored.
    if (row < 0 || row >= static_cast<int>(lines_.size())) {
        return;
    }
    const LetterheadLine& line = lines_[static_cast<std::size_t>(row)];
    // Loading a line is not an edit: a 10.5 pt line shows as 10 and keeps 10.5 until touched.
    loading_ = true;
    text_->setText(qs(line.text));
    alignment_->setCurrentText(qs(line.alignment));
    // Both casts truncate, so 10.5 pt shows as 10.
    font_size_->setValue(static_cast<int>(line.font_size));
    spacing_->setValue(static_cast<int>(line.spacing_after));
    bold_->setChecked(line.bold);
    italic_->setChecked(line.italic);
    underline_->setChecked(line.underline);
    loading_ = false;
}

// Overwrites every field of the selected line from the controls, so touching any one control also
// replaces the size: a 10.5 pt line becomes 10 pt once bold is toggled.
void InvoiceLetterheadDialog::write_controls_to_line() {
    const int row = list_->currentRow();
    if (loading_ || row < 0 || row >= static_cast<int>(lines_.size())) {
        return;
    }
    LetterheadLine& line = lines_[static_cast<std::size_t>(row)];
    line.text = text_->text().toStdString();
    line.alignment = alignment_->currentText().toStdString();
    line.font_size = font_size_->value();
    line.spacing_after = spacing_->value();
    line.bold = bold_->isChecked();
    line.italic = italic_->isChecked();
    line.underline = underline_->isChecked();
    refresh_list_entry(row);
    rebuild_preview();
}

// Labels the row with its 1-based number, for example row 2 reads "3. " followed by the text, or
// "(blank line)" when the text is empty.
void InvoiceLetterheadDialog::refresh_list_entry(int row) {
    const LetterheadLine& line = lines_[static_cast<std::size_t>(row)];
    const QString number = QString::number(row + 1) + ". ";
    list_->item(row)->setText(number + (line.text.empty() ? QStringLiteral("(blank line)") : qs(line.text)));
}

// Rebuilds the preview from scratch, deleting each label and spacing item before adding one label
// per line.
void InvoiceLetterheadDialog::rebuild_preview() {
    while (QLayoutItem* item = preview_layout_->takeAt(0)) {
        // Spacing and stretch items have no widget, so this deletes a null pointer for them, which
        // does nothing.
        delete item->widget();
        delete item;
    }
    for (const LetterheadLine& line : lines_) {
        // A single space keeps an empty line's label at one line of height.
        auto* label = new QLabel(line.text.empty() ? QStringLiteral(" ") : qs(line.text), preview_);
        // Plain text, so the characters in a line are shown as typed and never read as rich text.
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setAlignment(horizontal(line.alignment) | Qt::AlignVCenter);
        label->setStyleSheet(
            QStringLiteral("background: transparent; border: none; color: %1;").arg(LETTERHEAD_COLOUR));
        QFont font(QStringLiteral("Helvetica"));
        // Qt takes an integer point size here, so fractional sizes are truncated in the preview.
        font.setPointSize(static_cast<int>(line.font_size));
        font.setBold(line.bold);
        font.setItalic(line.italic);
        font.setUnderline(line.underline);
        label->setFont(font);
        preview_layout_->addWidget(label);
        if (line.spacing_after != 0) {
            // The spacing value in points is added as that many pixels of layout spacing.
            preview_layout_->addSpacing(static_cast<int>(line.spacing_after));
        }
    }
    // The trailing stretch keeps the lines packed at the top of the frame.
    preview_layout_->addStretch(1);
}

void InvoiceLetterheadDialog::add_line() {
    // At MAX_LINES the add is refused with a message and nothing changes.
    if (lines_.size() >= invoice_letterhead::MAX_LINES) {
        prompts_.information(
            this, TITLE,
            QStringLiteral("Letterhead is limited to %1 lines.").arg(invoice_letterhead::MAX_LINES));
        return;
    }
    const int selected = list_->currentRow();
    // The new line goes just below the selection, or at the end when nothing is selected: with row
    // 1 selected in 3 lines it is inserted at index 2 and then selected.
    const int at = selected < 0 ? static_cast<int>(lines_.size()) : selected + 1;
    std::vector<LetterheadLine> lines = lines_;
    lines.insert(lines.begin() + at, invoice_letterhead::legacy_line());
    load_lines(std::move(lines), at);
    text_->setFocus();
}

void InvoiceLetterheadDialog::remove_line() {
    // The last remaining line cannot be removed.
    if (lines_.size() <= 1) {
        prompts_.information(this, TITLE, QStringLiteral("At least one letterhead line is required."));
        return;
    }
    const int selected = list_->currentRow();
    if (selected < 0) {
        return;
    }
    std::vector<LetterheadLine> lines = lines_;
    lines.erase(lines.begin() + selected);
    // The same index stays selected, so the line that moved up into it is shown, clamped by
    // load_lines when the removed line was last.
    load_lines(std::move(lines), selected);
}

void InvoiceLetterheadDialog::move_up() {
    const int selected = list_->currentRow();
    // Row 0 or no selection cannot move up.
    if (selected <= 0) {
        return;
    }
    std::vector<LetterheadLine> lines = lines_;
    std::swap(lines[static_cast<std::size_t>(selected)], lines[static_cast<std::size_t>(selected - 1)]);
    // The selection follows the moved line.
    load_lines(std::move(lines), selected - 1);
}

void InvoiceLetterheadDialog::move_down() {
    const int selected = list_->currentRow();
    // The last row or no selection cannot move down.
    if (selected < 0 || selected + 1 >= static_cast<int>(lines_.size())) {
        return;
    }
    std::vector<LetterheadLine> lines = lines_;
    std::swap(lines[static_cast<std::size_t>(selected)], lines[static_cast<std::size_t>(selected + 1)]);
    load_lines(std::move(lines), selected + 1);
}

void InvoiceLetterheadDialog::restore_defaults() {
    // Only the working copy changes; nothing is stored until Save.
    load_lines(invoice_letterhead::default_invoice_letterhead().lines, 0);
}

bool InvoiceLetterheadDialog::save() {
    // A save already in progress makes this return false without doing anything.
    if (saving_) {
        return false;
    }
    QPushButton* save_button = button_box_->button(QDialogButtonBox::Save);
    saving_ = true;
    save_button->setEnabled(false);
    const records_ui::SettingsSave how{prompts_,
                                       set_status_,
                                       report_unexpected_,
                                       SETTINGS_INVOICE_LETTERHEAD,
                                       QStringLiteral("Invalid Invoice Letterhead"),
                                       QStringLiteral("Invoice letterhead saved."),
                                       [this, save_button](bool) {
                                           // The completion callback clears saving_ and re-enables
                                           // Save whatever its bool says.
                                           saving_ = false;
                                           save_button->setEnabled(true);
                                       }};
    // The store step wraps the validated working copy in a fresh InvoiceSettings and saves that;
    // validation happens before anything is written.
    return records_ui::save_settings(*this, how, [this]() {
        invoice_letterhead::Letterhead letterhead;
        letterhead.lines = lines_;
        invoice_settings::InvoiceSettings settings;
        settings.invoice_letterhead = invoice_letterhead::validate_invoice_letterhead(letterhead);
        invoice_settings::save_invoice_settings(settings);
    });
}

}  // namespace qv::invoicing_ui
