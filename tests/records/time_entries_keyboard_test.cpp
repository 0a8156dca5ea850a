// The Time Entries page worked as a person works it: a click on a row, Tab and Space.
#include <QComboBox>
#include <QLineEdit>
#include <QTableWidget>
#include <QTextEdit>

#include "records_ui_fixture.h"

namespace qv::testing {
namespace {

using Column = records_ui::TimeEntriesWorkspace::Column;

class TimeEntriesKeyboardTest : public RecordsUiTest {
protected:
    int row_of(long long entry_id) const {
        auto* table = time_page->entry_table();
        for (int row = 0; row < table->rowCount(); ++row) {
            if (table->item(row, Column::ID_COLUMN)->text() == QString::number(entry_id)) {
                return row;
            }
        }
        return -1;
    }
};

TEST_F(TimeEntriesKeyboardTest, TabLeavesTheTableAndDeleteActsOnTheClickedRow) {
    const long long id = add_case_row("Case");
    const long long first = add_entry_row(id, "01-02-2026", "1", "first");
    const long long clicked =
        add_entry_row(id, "01-03-2026", "1.25",
                      "Drafted the settlement agreement and sent it to opposing counsel\nfor review");
    const long long last = add_entry_row(id, "01-04-2026", "2", "last");
    build_pages();
    time_page->refresh_time_entries();
    time_page->resize(900, 500);
    show_for_typing(*time_page);
    auto* table = time_page->entry_table();
    const int clicked_row = row_of(clicked);
    ASSERT_EQ(clicked_row, 1);

    QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                      table->visualItemRect(table->item(clicked_row, Column::MEMO_COLUMN)).center());
    ASSERT_EQ(QApplication::focusWidget(), table);
    ASSERT_EQ(table->currentRow(), clicked_row);

    // Shift+Tab and Tab leave the table; its current row stays the clicked one.
    QTest::keyClick(table, Qt::Key_Backtab);
    EXPECT_NE(QApplication::focusWidget(), table);
    EXPECT_EQ(table->currentRow(), clicked_row);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), table);
    for (QPushButton* next :
         {time_page->add_button(), time_page->edit_button(), time_page->delete_button()}) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next);
        EXPECT_EQ(table->currentRow(), clicked_row);
    }

    prompts.push_question(true);
    QTest::keyClick(time_page->delete_button(), Qt::Key_Space);

    ASSERT_EQ(prompts.shown().size(), 1u);
    EXPECT_EQ(prompts.last().title, "Delete Time Entry");
    EXPECT_EQ(prompts.last().text,
              "Are you sure you want to delete this time entry?\n\n"
              "'01-03-2026, Email, 1.25 hours, Drafted the settlement agreement and…'");
    EXPECT_EQ(status(), "Time entry deleted.");
    EXPECT_EQ(count("SELECT COUNT(*) FROM time_entries WHERE id = " + std::to_string(clicked)), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM time_entries WHERE id IN (" + std::to_string(first) + ", " +
                    std::to_string(last) + ")"),
              2);
    EXPECT_EQ(table->rowCount(), 2);
}

}  // namespace
}  // namespace qv::testing
