/*
 * Tests RecordTableView over a VectorTableModel of id/name rows. Selection follows records by id:
 * the model's set_rows and set_filter change what is shown, and the view keeps the selected and
 * current records on their new rows or drops those no longer shown. Further tests check that cell
 * text is produced only for rows drawn on screen and that a cut-off cell's full text comes back as
 * its tooltip.
 */
#include "ui/record_table.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QTest>
#include <QToolTip>

#include <string>
#include <vector>

namespace {

using namespace qv::record_table;

// id is what the model's id function returns, so selection is tracked by it. name is the text of
// the second column.
struct Row {
    long long id;
    QString name;
};

using Model = VectorTableModel<Row>;

// Arguments: column headers, the function giving a row's id, and the function turning a row and
// column into cell text. Column 0 is the id as a number, any other column the name.
Model* make_model() {
    return new Model({"ID", "Name"}, [](const Row& row) { return row.id; },
                     [](const Row& row, int column) { return column == 0 ? QString::number(row.id) : row.name; });
}

// Names are "Record N", the text the filter test looks for.
std::vector<Row> rows_of(std::initializer_list<long long> ids) {
    std::vector<Row> rows;
    for (long long id : ids) {
        rows.push_back({id, "Record " + QString::number(id)});
    }
    return rows;
}

// Visible rows in display order. The optional from id_at is dereferenced, so every shown row must
// have an id.
std::vector<long long> shown_ids(const RecordTableView& view) {
    std::vector<long long> ids;
    for (int row = 0; row < view.rowCount(); ++row) {
        ids.push_back(*view.records()->id_at(row));
    }
    return ids;
}

struct RefillCase {
    const char* name;
    std::vector<long long> selected;  // ids selected before
    std::vector<long long> after;     // the rows after the refill
    std::vector<long long> expected;  // ids selected after
};

TEST(RecordTableView, KeepsTheSelectionOnTheSameRecordsAcrossARefill) {
    // For example, selected {1, 3, 4} and refilled with {4, 2, 1}: 3 is gone, while 1 and 4 remain
    // on rows 2 and 0, so the sorted result is {1, 4}.
    const std::vector<RefillCase> cases = {
        {"the record moved down", {3}, {9, 8, 1, 2, 3}, {3}},
        {"the record moved up", {3}, {3, 1}, {3}},
        {"the record is gone: nothing, not the row that took its place", {2}, {1, 3, 4}, {}},
        {"nothing selected stays nothing", {}, {1, 2, 3}, {}},
        {"of several, the ones still there", {1, 3, 4}, {4, 2, 1}, {1, 4}},
        {"the list emptied", {2}, {}, {}},
    };
    for (const RefillCase& c : cases) {
        SCOPED_TRACE(c.name);
        Model* model = make_model();
        RecordTableView view(model);
        // Extended mode lets several rows be selected at once.
        view.setSelectionMode(QAbstractItemView::ExtendedSelection);
        model->set_rows(rows_of({1, 2, 3, 4}));
        for (long long id : c.selected) {
            // Selects the whole row currently holding the record id.
            view.selectionModel()->select(model->index(view.row_of(id), 0),
                                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
        ASSERT_EQ(view.selected_ids(), c.selected);

        std::vector<Row> after;
        for (long long id : c.after) {
            // The refill changes every name, so only the id can carry the selection over.
            after.push_back({id, "Refilled " + QString::number(id)});
        }
        model->set_rows(after);
        std::vector<long long> expected = c.expected;
        std::vector<long long> selected = view.selected_ids();
        // Sorted because the selection order follows the new rows. The expected lists are
        // ascending.
        std::sort(selected.begin(), selected.end());
        EXPECT_EQ(selected, expected);
        if (expected.empty()) {
            EXPECT_EQ(view.selected_id(), std::nullopt);
        }
    }
}

TEST(RecordTableView, TheCurrentRecordStaysCurrentAndAHiddenOneIsNotSelected) {
    Model* model = make_model();
    RecordTableView view(model);
    model->set_rows(rows_of({1, 2, 3, 4}));
    ASSERT_TRUE(view.select_id(2));
    EXPECT_EQ(view.currentRow(), 1);
    EXPECT_EQ(view.selected_id(), 2);

    // Id 2 was on row 1 and is now on row 2, and it stays the current record.
    model->set_rows(rows_of({4, 3, 2, 1}));
    EXPECT_EQ(view.currentRow(), 2);
    EXPECT_EQ(view.selected_id(), 2);

    // A filter that hides it leaves nothing selected; clearing the filter does not bring it back.
    model->set_filter([&model](int stored) { return model->rows()[static_cast<std::size_t>(stored)].id % 2 == 1; });
    EXPECT_EQ(shown_ids(view), (std::vector<long long>{3, 1}));
    EXPECT_EQ(view.selected_id(), std::nullopt);
    model->set_filter({});
    EXPECT_EQ(view.selected_id(), std::nullopt);

    // A filter that keeps it keeps it selected on its new row.
    ASSERT_TRUE(view.select_id(1));
    // Hides only 4, so the shown rows are 3, 2, 1 and selected record 1 sits on the last of them.
    model->set_filter([&model](int stored) { return model->rows()[static_cast<std::size_t>(stored)].id != 4; });
    EXPECT_EQ(view.selected_id(), 1);
    EXPECT_EQ(view.text(view.currentRow(), 1), "Record 1");

    // A current row that is not selected (as after Tab into the table) is no selection.
    view.clearSelection();
    // NoUpdate sets the current index without selecting it.
    view.selectionModel()->setCurrentIndex(model->index(0, 1), QItemSelectionModel::NoUpdate);
    EXPECT_EQ(view.selected_id(), std::nullopt);
}

TEST(RecordTableView, AFilledCellFormatsOnlyWhenAsked) {
    // The formatter counts its calls to show how many cells were turned into text.
    int formatted = 0;
    auto* model = new Model({"ID", "Name"}, [](const Row& row) { return row.id; },
                            [&formatted](const Row& row, int) {
                                ++formatted;
                                return row.name;
                            });
    RecordTableView view(model);
    view.resize(400, 200);
    std::vector<Row> rows;
    for (long long id = 1; id <= 100000; ++id) {
        rows.push_back({id, "Row"});
    }
    model->set_rows(std::move(rows));
    // 100000 rows are loaded with no cell formatted.
    EXPECT_EQ(view.rowCount(), 100000);
    EXPECT_EQ(formatted, 0);
    view.show();
    QApplication::processEvents();
    // Only what is on screen was turned into text.
    EXPECT_GT(formatted, 0);
    // Once shown, only the rows that fit the 400×200 view are formatted, far below the total.
    EXPECT_LT(formatted, 2000);
}

TEST(RecordTableView, ACutCellShowsItsWholeTextAsTooltip) {
    auto* model = new Model({"ID", "Memo"}, [](const Row& row) { return row.id; },
                            [](const Row& row, int column) { return column == 0 ? QString::number(row.id) : row.name; });
    RecordTableView view(model);
    view.resize(300, 200);
    // At 120 px the long memo is cut while "Short" fits.
    view.setColumnWidth(1, 120);
    const QString long_memo = "Reviewed the lease and drafted a reply to the landlord about the deposit";
    model->set_rows({{1, "Short"}, {2, long_memo}});
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    // The full text for a cut cell, an empty string for one that fits.
    const auto tooltip_at = [&view](int row) { return view.tooltip_for(view.model()->index(row, 1)); };
    EXPECT_EQ(tooltip_at(1), long_memo);
    EXPECT_EQ(tooltip_at(0), QString());
    // The event the toolkit sends on hover reaches the same text.
    const QPoint at = view.visualRect(view.model()->index(1, 1)).center();
    // A ToolTip event at the cell's centre, in viewport and global coordinates. sendEvent returns
    // true when the view handles it.
    QHelpEvent help(QEvent::ToolTip, at, view.viewport()->mapToGlobal(at));
    EXPECT_TRUE(QApplication::sendEvent(view.viewport(), &help));
}

}  // namespace
