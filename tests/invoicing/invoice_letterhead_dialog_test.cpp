/*
 * Drives the letterhead dialog as a user would, through its exposed widgets. It checks the
 * dialog's working copy, preview labels, prompts and status messages against the settings file.
 * Each test opens the dialog inside the fixture's app-data folder, with scripted prompts that
 * record what would be shown and a callback that collects status text. Edits change only the
 * working lines and the preview, and nothing reaches invoice_settings.json until Save. Save writes
 * the file and reports success through the status callback. When saving fails, it shows a prompt
 * and the dialog stays open.
 */
#include "invoicing/ui/invoice_letterhead_dialog.h"

#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <nlohmann/json.hpp>

#include "invoicing/invoice_settings.h"
#include "support/temp_app_data.h"
#include "ui/page_context.h"
#include "ui/scripted_prompts.h"

namespace fs = std::filesystem;
using namespace qv::invoicing_ui;
using namespace qv::invoice_letterhead;
using qv::invoice_settings::InvoiceSettings;
using qv::invoice_settings::load_invoice_settings;
using qv::invoice_settings::save_invoice_settings;

namespace {

class LetterheadDialogTest : public qv::testing::AppDataTest {
protected:
    // Each call builds a new dialog that shares the fixture's prompts and statuses, so messages
    // from several dialogs accumulate in one list.
    std::unique_ptr<InvoiceLetterheadDialog> open() {
        return std::make_unique<InvoiceLetterheadDialog>(prompts,
                                                         [this](const QString& text) { statuses << text; });
    }

    // Collects the list texts, which read "N. text" with a one-based number; for example, row
    // index 1 shows "2. Invoice".
    static QStringList entries(const InvoiceLetterheadDialog& dialog) {
        QStringList texts;
        for (int i = 0; i < dialog.line_list()->count(); ++i)
            texts << dialog.line_list()->item(i)->text();
        return texts;
    }

    // Only direct children of the preview are collected, so labels nested deeper are not counted;
    // the tests expect one label per letterhead line.
    static std::vector<QLabel*> preview_labels(const InvoiceLetterheadDialog& dialog) {
        std::vector<QLabel*> labels;
        for (QLabel* label : dialog.preview()->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
            labels.push_back(label);
        }
        return labels;
    }

    // Stores settings with the given lines before the dialog opens, so a test can start from
    // stored values instead of the defaults.
    static void save_lines(std::vector<LetterheadLine> lines) {
        InvoiceSettings settings;
        settings.invoice_letterhead.lines = std::move(lines);
        save_invoice_settings(settings);
    }

    qv::ui::ScriptedPrompts prompts;
    QStringList statuses;
};

}  // namespace

TEST_F(LetterheadDialogTest, EditsAWorkingCopyWithALivePreviewAndSavesIt) {
    auto dialog = open();
    EXPECT_EQ(dialog->windowTitle(), "Invoice Letterhead");
    EXPECT_EQ(dialog->minimumSize(), QSize(700, 460));
    // With no settings file, the dialog starts from the default letterhead's two lines.
    EXPECT_EQ(entries(*dialog), (QStringList{"1. Professional Legal Services", "2. Invoice"}));
    EXPECT_EQ(dialog->preview()->objectName(), "invoiceLetterheadPreview");
    ASSERT_EQ(preview_labels(*dialog).size(), 2u);

    dialog->line_list()->setCurrentRow(1);
    dialog->text_field()->selectAll();
    // The typed markup must come back unchanged everywhere: in the list entry, in the preview
    // label and in the saved line.
    QTest::keyClicks(dialog->text_field(), "Smith & <b>Co</b>");
    dialog->alignment_field()->setCurrentText("right");
    dialog->font_size_field()->setValue(20);
    QTest::mouseClick(dialog->underline_check(), Qt::LeftButton);
    EXPECT_EQ(entries(*dialog)[1], "2. Smith & <b>Co</b>");
    const auto labels = preview_labels(*dialog);
    ASSERT_EQ(labels.size(), 2u);
    EXPECT_EQ(labels[1]->text(), "Smith & <b>Co</b>");
    // Plain-text format stops the label from rendering the typed tags as rich text.
    EXPECT_EQ(labels[1]->textFormat(), Qt::PlainText);
    EXPECT_TRUE(labels[1]->alignment() & Qt::AlignRight);
    EXPECT_TRUE(labels[1]->font().underline());
    EXPECT_EQ(labels[1]->font().pointSize(), 20);
    // Nothing is stored before Save.
    EXPECT_FALSE(fs::exists(app_data() / "invoice_settings.json"));

    // Clicking the Save button, rather than calling save(), checks that the button both saves and
    // accepts the dialog.
    dialog->button_box()->button(QDialogButtonBox::Save)->click();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(statuses.last(), "Invoice letterhead saved.");
    const LetterheadLine saved = load_invoice_settings().invoice_letterhead.lines[1];
    EXPECT_EQ(saved.text, "Smith & <b>Co</b>");
    EXPECT_EQ(saved.alignment, "right");
    EXPECT_TRUE(saved.underline);
    EXPECT_DOUBLE_EQ(saved.font_size, 20.0);
}

TEST_F(LetterheadDialogTest, TouchedLinesTakeWholeSizesAndOthersKeepTheirs) {
    // The fractional sizes come from the file. The spin box can only show the whole number 10, but
    // loading leaves 10.5 in the working copy.
    LetterheadLine fine = legacy_line("Fine");
    fine.font_size = 10.5;
    fine.spacing_after = 3.5;
    LetterheadLine other = fine;
    other.text = "Other";
    save_lines({fine, other});
    auto dialog = open();
    EXPECT_EQ(dialog->font_size_field()->value(), 10);
    EXPECT_DOUBLE_EQ(dialog->working_lines()[0].font_size, 10.5);  // loading is not an edit
    // Toggling bold counts as an edit of the first line, which then takes the widgets' whole
    // values: 10.5 becomes 10 and spacing 3.5 becomes 3. The second line is never selected, so it
    // keeps 10.5 through the save.
    QTest::mouseClick(dialog->bold_check(), Qt::LeftButton);
    EXPECT_DOUBLE_EQ(dialog->working_lines()[0].font_size, 10.0);
    EXPECT_DOUBLE_EQ(dialog->working_lines()[0].spacing_after, 3.0);
    EXPECT_DOUBLE_EQ(dialog->working_lines()[1].font_size, 10.5);
    dialog->save();
    EXPECT_DOUBLE_EQ(load_invoice_settings().invoice_letterhead.lines[1].font_size, 10.5);
    EXPECT_TRUE(load_invoice_settings().invoice_letterhead.lines[0].bold);
}

TEST_F(LetterheadDialogTest, AddsRemovesAndMovesLinesWithinTheLimits) {
    auto dialog = open();
    dialog->line_list()->setCurrentRow(0);
    // Add inserts a default blank line after the current row, selects it and moves focus to the
    // text field.
    dialog->add_button()->click();
    EXPECT_EQ(entries(*dialog),
              (QStringList{"1. Professional Legal Services", "2. (blank line)", "3. Invoice"}));
    EXPECT_EQ(dialog->line_list()->currentRow(), 1);
    EXPECT_EQ(dialog->focusWidget(), dialog->text_field());
    EXPECT_EQ(dialog->working_lines()[1], legacy_line());
    // An empty line is previewed as a single space.
    EXPECT_EQ(preview_labels(*dialog)[1]->text(), " ");

    dialog->down_button()->click();
    EXPECT_EQ(entries(*dialog)[2], "3. (blank line)");
    EXPECT_EQ(dialog->line_list()->currentRow(), 2);
    // Down on the last row changes neither the order nor the selection.
    dialog->down_button()->click();  // already last
    EXPECT_EQ(dialog->line_list()->currentRow(), 2);
    dialog->line_list()->setCurrentRow(1);
    // Up swaps the second and first rows, and the selection follows the moved line to row 0.
    dialog->up_button()->click();
    EXPECT_EQ(entries(*dialog),
              (QStringList{"1. Invoice", "2. Professional Legal Services", "3. (blank line)"}));
    EXPECT_EQ(dialog->line_list()->currentRow(), 0);

    dialog->line_list()->setCurrentRow(2);
    // Removing the last row selects the row above it. Removing the only remaining line is refused
    // with a prompt, and the working copy keeps its one line.
    dialog->remove_button()->click();
    EXPECT_EQ(dialog->line_list()->currentRow(), 1);
    dialog->remove_button()->click();
    EXPECT_EQ(entries(*dialog), (QStringList{"1. Invoice"}));
    dialog->remove_button()->click();
    EXPECT_EQ(prompts.last().title, "Invoice Letterhead");
    EXPECT_EQ(prompts.last().text, "At least one letterhead line is required.");
    EXPECT_EQ(dialog->working_lines().size(), 1u);

    // Starting from one line, eleven adds reach the limit of 12; the thirteenth add is refused
    // with a prompt and changes nothing.
    for (int i = 0; i < 11; ++i)
        dialog->add_button()->click();
    EXPECT_EQ(dialog->working_lines().size(), 12u);
    dialog->add_button()->click();
    EXPECT_EQ(prompts.last().text, "Letterhead is limited to 12 lines.");
    EXPECT_EQ(dialog->working_lines().size(), 12u);

    // Restore Defaults replaces the working copy with the default letterhead and selects the first
    // row. Cancel then rejects the dialog without writing any file.
    dialog->button_box()->button(QDialogButtonBox::RestoreDefaults)->click();
    EXPECT_EQ(dialog->working_lines(), default_invoice_letterhead().lines);
    EXPECT_EQ(dialog->line_list()->currentRow(), 0);
    dialog->button_box()->button(QDialogButtonBox::Cancel)->click();
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_FALSE(fs::exists(app_data() / "invoice_settings.json"));
}

TEST_F(LetterheadDialogTest, LimitsLineTextAndKeepsTheDialogOpenWhenSavingFails) {
    auto dialog = open();
    dialog->text_field()->clear();
    // Typing 160 characters keeps only 150, the same per-line limit the validator enforces.
    QTest::keyClicks(dialog->text_field(), QString(160, 'x'));
    EXPECT_EQ(dialog->working_lines()[0].text.size(), 150u);

    // A directory under the temporary file name makes the write fail. The dialog must prompt, stay
    // visible with Save enabled, and send no status. Once the directory is removed, save()
    // succeeds and stores all 150 characters.
    fs::create_directories(app_data() / "invoice_settings.tmp" / "held");
    // The dialog is shown first, so isVisible afterwards proves the failed save did not close it.
    dialog->show();
    dialog->button_box()->button(QDialogButtonBox::Save)->click();
    EXPECT_EQ(prompts.last().title, "Invalid Invoice Letterhead");
    EXPECT_EQ(prompts.last().text, "The file could not be written.");
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->button_box()->button(QDialogButtonBox::Save)->isEnabled());
    EXPECT_TRUE(statuses.isEmpty());
    fs::remove_all(app_data() / "invoice_settings.tmp");
    EXPECT_TRUE(dialog->save());
    EXPECT_EQ(load_invoice_settings().invoice_letterhead.lines[0].text, std::string(150, 'x'));
}

TEST_F(LetterheadDialogTest, OpensOverTheMainWindowThroughTheRunner) {
    QWidget main_window;
    SQLite::Database db(":memory:");
    // The context's last callback supplies the main window, which must become the dialog's parent.
    qv::ui::PageContext context{db, prompts, [this](const QString& text) { statuses << text; },
                                [&main_window]() -> QWidget* { return &main_window; }};
    int runs = 0;
    // The runner lambda stands in for running the dialog: it edits the text, clicks Save and
    // returns the result.
    show_invoice_settings(context, nullptr, [&](QDialog& dialog) {
        ++runs;
        EXPECT_EQ(dialog.parentWidget(), &main_window);
        auto& letterhead = dynamic_cast<InvoiceLetterheadDialog&>(dialog);
        letterhead.text_field()->setText("Through the menu");
        letterhead.button_box()->button(QDialogButtonBox::Save)->click();
        return dialog.result();
    });
    // The runner is called exactly once, and its save reaches the settings file.
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(load_invoice_settings().invoice_letterhead.lines[0].text, "Through the menu");
}
