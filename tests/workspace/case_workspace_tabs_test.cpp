// The three tab widgets on their own: filters and search, totals of stored hours in exact
// decimals, the empty states and which requests carry an id.
#include "workspace/ui/case_workspace_tabs.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include "ui/record_table.h"
#include <QTest>

using namespace qv::case_workspace_tabs;

namespace {

// Builds a row in the tab's column order, with a fixed inbound direction, a memo made from the
// contact and an empty cell before the billing status.
TabRow communication(long long id, const QString& type, const QString& contact, const QString& billing,
                     const QString& review) {
    return {QVariant(id),      QVariant(QString("2026-03-01T10:00")),
            QVariant(type),    QVariant(QString("inbound")),
            QVariant(contact), QVariant("Memo " + contact),
            QVariant(),        QVariant(billing),
            QVariant(review)};
}

// Reads the hidden ID column of each row that the filter and search left visible, in table order.
std::vector<long long> visible_ids(const CaseCommunicationsTab& tab) {
    std::vector<long long> ids;
    for (int row = 0; row < tab.table()->rowCount(); ++row) {
        if (!tab.table()->isRowHidden(row)) {
            ids.push_back(tab.table()->text(row, CaseCommunicationsTab::ID).toLongLong());
        }
    }
    return ids;
}

TEST(CaseCommunicationsTab, FiltersAndSearchTogether) {
    CaseCommunicationsTab tab;
    tab.set_rows({communication(1, "outlook", "ann@example.com", "Unbilled", "Needs Review"),
                  communication(2, "outlook", "bob@example.com", "Ignored", "Complete"),
                  communication(3, "call", "+1 555 0100", "Billed", "Complete"),
                  communication(4, "calendar", "Board meeting", "Unbilled", "Needs Review"),
                  communication(5, "sms", "Carol", "Ignored", "Complete")});
    struct Case {
        QString search;
        QString filter;
        std::vector<long long> visible;
    };
    // Email matches outlook, Meeting matches calendar, Call matches call and Text matches sms.
    // Needs Review, Unbilled and Ignored match the status cells. Search ignores case and
    // surrounding spaces and also looks at the direction and memo cells.
    const Case cases[] = {
        {"", "All", {1, 2, 3, 4, 5}},
        {"", "Needs Review", {1, 4}},
        {"", "Unbilled", {1, 4}},
        {"", "Ignored", {2, 5}},
        {"", "Email", {1, 2}},
        {"", "Meeting", {4}},
        {"", "Call", {3}},
        {"", "Text", {5}},
        {"BOB", "All", {2}},
        {"  carol ", "All", {5}},
        {"outlook", "Ignored", {2}},
        {"inbound", "Call", {3}},
        {"memo ann", "Needs Review", {1}},
    };
    for (const auto& c : cases) {
        tab.filter_choice()->setCurrentText(c.filter);
        // Clearing before typing makes each case's search replace the previous one.
        tab.search_field()->clear();
        QTest::keyClicks(tab.search_field(), c.search);
        EXPECT_EQ(visible_ids(tab), c.visible) << c.search.toStdString() << " / " << c.filter.toStdString();
    }
}

TEST(CaseCommunicationsTab, EverythingFilteredOutShowsTheEmptyStateUntilTheSearchIsCleared) {
    CaseCommunicationsTab tab;
    tab.show();
    tab.set_rows({communication(7, "outlook", "ann@example.com", "Unbilled", "Needs Review")});
    EXPECT_TRUE(tab.table()->isVisible());
    EXPECT_FALSE(tab.empty_label()->isVisible());

    // No row matches, so the table is hidden and the empty-state label is shown even though a row
    // exists.
    QTest::keyClicks(tab.search_field(), "nothing like this");
    EXPECT_FALSE(tab.table()->isVisible());
    EXPECT_TRUE(tab.empty_label()->isVisible());
    EXPECT_EQ(tab.empty_label()->text(), "No communications are linked to this case.");

    tab.search_field()->clear();
    EXPECT_TRUE(tab.table()->isVisible());
    EXPECT_FALSE(tab.empty_label()->isVisible());
}

TEST(CaseCommunicationsTab, RequestsCarryTheSelectedIdAndNeedOne) {
    CaseCommunicationsTab tab;
    tab.set_rows({communication(0, "outlook", "zero", "Unbilled", "Needs Review"),
                  communication(9, "outlook", "nine", "Unbilled", "Needs Review")});
    QSignalSpy opened(&tab, &CaseCommunicationsTab::open_details);
    QSignalSpy created(&tab, &CaseCommunicationsTab::create_time_entry);
    QSignalSpy ignored(&tab, &CaseCommunicationsTab::mark_ignored);
    QSignalSpy hub(&tab, &CaseCommunicationsTab::open_hub_requested);

    // Neither request is sent with no current cell, nor with the row whose id is 0.
    tab.table()->setCurrentCell(-1, -1);
    tab.open_button()->click();
    tab.table()->setCurrentCell(0, 1);  // a row without a usable id
    tab.create_entry_button()->click();
    EXPECT_EQ(opened.count() + created.count(), 0);

    tab.table()->setCurrentCell(1, 1);
    tab.open_button()->click();
    tab.create_entry_button()->click();
    tab.ignore_button()->click();
    // The hub request carries no id; it is only counted.
    tab.hub_button()->click();
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened.at(0).at(0).toLongLong(), 9);
    EXPECT_EQ(created.at(0).at(0).toLongLong(), 9);
    EXPECT_EQ(ignored.at(0).at(0).toLongLong(), 9);
    EXPECT_EQ(hub.count(), 1);

    // A row hidden by the search is not a selection the user can see.
    QTest::keyClicks(tab.search_field(), "zero");
    // The current row, id 9, is hidden by the search for "zero", so open sends nothing.
    tab.open_button()->click();
    EXPECT_EQ(opened.count(), 1);
}

TEST(CaseCommunicationsTab, CellsShowNothingForNullEmptyAndZero) {
    CaseCommunicationsTab tab;
    TabRow row = communication(3, "call", "", "Billed", "Complete");
    // A duration of 0.0 shows as empty text, while 0.25 keeps its two decimals.
    row[CaseCommunicationsTab::DURATION] = 0.0;
    TabRow second = communication(4, "call", "x", "Billed", "Complete");
    second[CaseCommunicationsTab::DURATION] = 0.25;
    tab.set_rows({row, second});
    EXPECT_EQ(tab.table()->text(0, CaseCommunicationsTab::CONTACT), "");
    EXPECT_EQ(tab.table()->text(0, CaseCommunicationsTab::DURATION), "");
    EXPECT_EQ(tab.table()->text(1, CaseCommunicationsTab::DURATION), "0.25");
    EXPECT_TRUE(tab.table()->isColumnHidden(CaseCommunicationsTab::ID));
}

// A time-entry row. With an invoice id, the status reads Invoiced and the invoice number is
// filled; otherwise the status is Uninvoiced and the number is null.
TabRow entry(long long id, const QVariant& hours, const QVariant& invoice_id = QVariant()) {
    return {QVariant(id),
            QVariant(QString("03-01-2026")),
            QVariant(QString("Email")),
            hours,
            QVariant(QString("memo")),
            QVariant(QString(invoice_id.isNull() ? "Uninvoiced" : "Invoiced")),
            invoice_id.isNull() ? QVariant() : QVariant(QString("INV-2026-0001")),
            invoice_id};
}

QStringList hours_column(const CaseTimeEntriesTab& tab) {
    QStringList texts;
    for (int row = 0; row < tab.table()->rowCount(); ++row) {
        texts << tab.table()->text(row, CaseTimeEntriesTab::HOURS);
    }
    return texts;
}

TEST(CaseTimeEntriesTab, SumsStoredHoursExactlyAndMarksInvalidOnes) {
    CaseTimeEntriesTab tab;
    tab.show();
    EXPECT_EQ(tab.total_label()->text(), "Total recorded hours: 0.00");
    EXPECT_TRUE(tab.empty_label()->isVisible());

    // Hours are given as a double, as text, as unparseable text, as an integer on an invoiced
    // entry, and as null.
    tab.set_rows({entry(1, 0.1), entry(2, QString("0.2")), entry(3, QString("lunch")),
                  entry(4, QVariant(qlonglong(2)), QVariant(qlonglong(5))), entry(5, QVariant())});
    EXPECT_EQ(hours_column(tab), QStringList({"0.10", "0.20", "Invalid \u2014 edit required", "2.00",
                                              "Invalid \u2014 edit required"}));
    // The valid hours add exactly: 0.10 + 0.20 + 2.00 = 2.30.
    EXPECT_EQ(tab.total_label()->text(), "Total recorded hours: 2.30");
    // Entry 4 is invoiced, so only 0.10 + 0.20 = 0.30 counts as uninvoiced.
    EXPECT_EQ(tab.uninvoiced_label()->text(), "Uninvoiced hours: 0.30");
    // Entries 3 ("lunch") and 5 (null) are the invalid ones.
    EXPECT_EQ(tab.invalid_entry_ids(), (std::vector<long long>{3, 5}));
    EXPECT_TRUE(tab.table()->isColumnHidden(CaseTimeEntriesTab::ID));
    EXPECT_TRUE(tab.table()->isColumnHidden(CaseTimeEntriesTab::INVOICE_ID));
    EXPECT_FALSE(tab.empty_label()->isVisible());

    // An empty set clears the invalid ids, zeroes the totals and brings back the empty state.
    tab.set_rows({});
    EXPECT_TRUE(tab.invalid_entry_ids().empty());
    EXPECT_EQ(tab.uninvoiced_label()->text(), "Uninvoiced hours: 0.00");
    EXPECT_TRUE(tab.empty_label()->isVisible());
    EXPECT_EQ(tab.empty_label()->text(), "No time entries have been recorded for this case.");
}

TEST(CaseTimeEntriesTab, RequestsFollowTheButtons) {
    CaseTimeEntriesTab tab;
    tab.set_rows({entry(11, 1.0), entry(12, 2.0)});
    QSignalSpy edits(&tab, &CaseTimeEntriesTab::edit_requested);
    QSignalSpy deletes(&tab, &CaseTimeEntriesTab::delete_requested);
    QSignalSpy billing(&tab, &CaseTimeEntriesTab::billing_requested);
    QSignalSpy adds(&tab, &CaseTimeEntriesTab::add_requested);

    // Edit and delete need a current row and send nothing without one.
    tab.table()->setCurrentCell(-1, -1);
    tab.edit_button()->click();
    tab.delete_button()->click();
    EXPECT_EQ(edits.count() + deletes.count(), 0);

    tab.table()->setCurrentCell(1, 1);
    tab.edit_button()->click();
    tab.delete_button()->click();
    tab.billing_button()->click();
    tab.add_button()->click();
    ASSERT_EQ(edits.count(), 1);
    EXPECT_EQ(edits.at(0).at(0).toLongLong(), 12);
    EXPECT_EQ(deletes.at(0).at(0).toLongLong(), 12);
    EXPECT_EQ(billing.count(), 1);
    EXPECT_EQ(adds.count(), 1);
}

TEST(CaseBillingTab, SummaryEmptyStateAndOpenRequest) {
    CaseBillingTab tab;
    tab.show();
    // The uninvoiced hours arrive as a Decimal and are shown to two places even when there are no
    // invoices.
    tab.set_rows({}, qv::Decimal::from_text("0.3"));
    EXPECT_EQ(tab.summary_label()->text(), "Uninvoiced time: 0.30 hours");
    EXPECT_TRUE(tab.empty_label()->isVisible());
    EXPECT_FALSE(tab.table()->isVisible());

    QSignalSpy opens(&tab, &CaseBillingTab::open_pdf_requested);
    tab.open_pdf_button()->click();
    EXPECT_EQ(opens.count(), 0);
    // An invoice row: the id, then six text cells ending with the PDF path, which is a hidden
    // column.
    TabRow invoice;
    invoice << qlonglong(41);
    for (const char* cell : {"INV-2026-0002", "2026-03-14", "A.pdf", "$1,234.50", "issued", "/x/A.pdf"}) {
        invoice << QString(cell);
    }
    tab.set_rows({invoice}, qv::Decimal());
    EXPECT_FALSE(tab.empty_label()->isVisible());
    EXPECT_TRUE(tab.table()->isColumnHidden(CaseBillingTab::PDF_PATH));
    tab.table()->setCurrentCell(0, 1);
    // With a row selected, the open request carries that invoice's id, 41.
    tab.open_pdf_button()->click();
    ASSERT_EQ(opens.count(), 1);
    EXPECT_EQ(opens.at(0).at(0).toLongLong(), 41);
}

}  // namespace
