// The Dashboard against a real database: counts, first-use invitation, mobile status and the
// card layout by width.
#include <gtest/gtest.h>

#include <QGridLayout>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QSignalSpy>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/dashboard.h"
#include "app/dashboard_metrics.h"
#include "common/database.h"
#include "records/schema.h"
#include "support/temp_app_data.h"

namespace qv::app {
namespace {

// Each test gets its own temporary folder with a fresh database file and its schema built before
// the test body runs. The add_ helpers insert only the columns a count depends on and return the
// new rowid, so a test can link rows, for example billing a time entry to an invoice.
class DashboardTest : public ::testing::Test {
protected:
    // dir_ is declared before db_, so the folder exists when the connection opens. Members are
    // destroyed in reverse order, so the connection is gone before dir_ is.
    DashboardTest() : db_(db::open_connection(dir_.path() / "pellamon.db")) {
        // Every helper below writes into these tables, so the schema must be in place before the
        // first insert.
        schema::initialize_database(*db_);
    }

    SQLite::Database& db() { return *db_; }

    // The returned rowid is what add_time_entry, add_invoice and add_communication take as their
    // case_id.
    std::int64_t add_case(const std::string& name) {
        SQLite::Statement insert(db(), "INSERT INTO cases (name) VALUES (?)");
        insert.bind(1, name);
        insert.exec();
        return db().getLastInsertRowid();
    }

    // The type and date are fixed; only the case and the hours vary. The returned id is what
    // bill_time_entry needs to mark the entry as invoiced.
    std::int64_t add_time_entry(std::int64_t case_id, double hours) {
        SQLite::Statement insert(db(),
                                 "INSERT INTO time_entries (case_id, type, date, hours) VALUES (?, ?, ?, ?)");
        insert.bind(1, case_id);
        insert.bind(2, "Call");
        insert.bind(3, "01-15-2024");
        insert.bind(4, hours);
        insert.exec();
        return db().getLastInsertRowid();
    }

    // Both the subtotal and the total are fixed at 100, and the file name and path come from the
    // number: "INV-0001" gives "INV-0001.pdf" and "/invoices/INV-0001.pdf".
    std::int64_t add_invoice(std::int64_t case_id, const std::string& number) {
        SQLite::Statement insert(
            db(),
            "INSERT INTO invoices (invoice_number, case_id, created_date, invoice_heading, "
            "pdf_filename, pdf_path, subtotal, total) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
        insert.bind(1, number);
        insert.bind(2, case_id);
        insert.bind(3, "2024-01-31");
        insert.bind(4, "Invoice");
        insert.bind(5, number + ".pdf");
        insert.bind(6, "/invoices/" + number + ".pdf");
        insert.bind(7, 100.0);
        insert.bind(8, 100.0);
        insert.exec();
        return db().getLastInsertRowid();
    }

    // A time entry with an invoice_id no longer counts as uninvoiced: six entries with one billed
    // give the count of 5 asserted below.
    void bill_time_entry(std::int64_t entry_id, std::int64_t invoice_id) {
        SQLite::Statement update(db(), "UPDATE time_entries SET invoice_id = ? WHERE id = ?");
        update.bind(1, invoice_id);
        update.bind(2, entry_id);
        update.exec();
    }

    // std::nullopt leaves linked_case_id NULL, making the communication unlinked. nullptr leaves
    // billing_status NULL, a value the review count must skip.
    void add_communication(std::optional<std::int64_t> case_id, const char* billing_status) {
        SQLite::Statement insert(
            db(), "INSERT INTO communications (source, linked_case_id, billing_status) VALUES (?, ?, ?)");
        insert.bind(1, "outlook");
        if (case_id) {
            insert.bind(2, *case_id);
        } else {
            // In SQLiteCpp, bind with only an index binds SQL NULL.
            insert.bind(2);
        }
        if (billing_status != nullptr) {
            insert.bind(3, billing_status);
        } else {
            insert.bind(3);
        }
        insert.exec();
    }

    // A nullptr status is stored as NULL, which must not count as pending.
    void add_intake_item(const char* status) {
        SQLite::Statement insert(db(), "INSERT INTO mobile_intake_queue (source, status) VALUES (?, ?)");
        insert.bind(1, "call");
        if (status != nullptr) {
            insert.bind(2, status);
        } else {
            insert.bind(2);
        }
        insert.exec();
    }

    // A nullptr last_sync_at is a device that never synced. When revoked is set, the row gets both
    // a revoked_at time and the "revoked" status, so the sync lookup can be checked against
    // revoked devices.
    void add_device(const std::string& device_id, const char* last_sync_at, bool revoked) {
        SQLite::Statement insert(db(),
                                 "INSERT INTO mobile_sync_devices (device_id, device_name, protected_secret, "
                                 "last_sync_at, revoked_at, status) VALUES (?, ?, ?, ?, ?, ?)");
        insert.bind(1, device_id);
        insert.bind(2, "Phone");
        insert.bind(3, "protected");
        if (last_sync_at != nullptr) {
            insert.bind(4, last_sync_at);
        } else {
            insert.bind(4);
        }
        if (revoked) {
            insert.bind(5, "2024-03-02 08:00:00");
            insert.bind(6, "revoked");
        } else {
            insert.bind(5);
            insert.bind(6, "active");
        }
        insert.exec();
    }

private:
    testing::TempDir dir_;
    std::unique_ptr<SQLite::Database> db_;
};

// Labels are found the way a screen reader finds them: by accessible name.
QLabel* named_label(const QWidget& root, const QString& name) {
    // findChildren searches the whole subtree, and the first label in its order with a matching
    // name is returned, so accessible names are expected to be unique.
    const auto labels = root.findChildren<QLabel*>();
    for (QLabel* label : labels) {
        if (label->accessibleName() == name) {
            return label;
        }
    }
    return nullptr;
}

// A missing label gives placeholder text instead of a null pointer, so a failing EXPECT_EQ shows a
// readable value rather than crashing.
QString value_text(const QWidget& root, const char* metric_label) {
    QLabel* label = named_label(root, QString::fromLatin1(metric_label) + QStringLiteral(" value"));
    return label != nullptr ? label->text() : QStringLiteral("<no value label>");
}

QString status_text(const QWidget& root, const char* metric_label) {
    QLabel* label = named_label(root, QString::fromLatin1(metric_label) + QStringLiteral(" status"));
    return label != nullptr ? label->text() : QStringLiteral("<no status label>");
}

// Every metric must read "0" with the no-attention text. The first-use panel must invite the first
// case, and the status panel must show the receiver off and no sync.
TEST_F(DashboardTest, EmptyDatabaseShowsZeroesAndInvitesTheFirstCase) {
    DashboardWidget dashboard;
    // The third argument is the receiver state: false here matches the "Receiver Off" expected
    // below, and true in a later test matches "Receiver Ready".
    refresh_dashboard(dashboard, db(), false);

    for (const auto& metric : DASHBOARD_METRICS) {
        SCOPED_TRACE(metric.key);
        EXPECT_EQ(value_text(dashboard, metric.label), QStringLiteral("0"));
        EXPECT_EQ(status_text(dashboard, metric.label), QStringLiteral("No items require attention"));
    }
    EXPECT_TRUE(dashboard.first_use_panel()->isVisibleTo(&dashboard));
    EXPECT_EQ(dashboard.first_use_panel()->accessibleName(), QStringLiteral("Getting started"));
    EXPECT_EQ(dashboard.first_use_panel()->action_button()->text(), QStringLiteral("Create First Case"));
    EXPECT_EQ(dashboard.first_use_panel()->action_button()->accessibleName(),
              QStringLiteral("Create First Case"));
    EXPECT_EQ(dashboard.first_use_panel()->heading_label()->text(),
              QStringLiteral("Start with your first case"));
    EXPECT_EQ(dashboard.status_panel()->receiver_value()->text(), QStringLiteral("Receiver Off"));
    // With no rows in mobile_sync_devices there is no sync time, which is shown as "Never".
    EXPECT_EQ(dashboard.status_panel()->sync_value()->text(), QStringLiteral("Never"));
}

TEST_F(DashboardTest, RefreshShowsEachCountOnItsOwnCard) {
    // Distinct counts per card, so a count shown on the wrong card is caught.
    const auto first = add_case("Alpha v. Beta");
    // Four intake items, three of them pending, give a mobile count of 3.
    const auto second = add_case("Gamma Estate");
    for (const char* status : {"pending", "pending", "pending", "converted"}) {
        add_intake_item(status);
    }
    // Four unlinked communications count for review. The fifth is linked to a case and must be
    // left out, so the count stays 4.
    for (int i = 0; i < 4; ++i) {
        add_communication(std::nullopt, "unbilled");
    }
    add_communication(second, "unbilled");
    // Six entries of 0.25 hours, one of them invoiced: five entries, 1.25 hours.
    std::vector<std::int64_t> entries;
    for (int i = 0; i < 6; ++i) {
        // i % 2 alternates the cases: entries 0, 2 and 4 go to the first case and 1, 3 and 5 to
        // the second. entries.front() belongs to the first case, the same case as its invoice.
        entries.push_back(add_time_entry(i % 2 == 0 ? first : second, 0.25));
    }
    bill_time_entry(entries.front(), add_invoice(first, "INV-0001"));

    // Counts are checked straight from the query and again as the widget shows them, so a fault
    // can be placed in either one.
    const DashboardCounts counts = read_dashboard_counts(db());
    EXPECT_EQ(counts.cases, 2);
    EXPECT_EQ(counts.pending_mobile_items, 3);
    EXPECT_EQ(counts.communications_to_review, 4);
    EXPECT_EQ(counts.uninvoiced_time_entries, 5);
    EXPECT_EQ(counts.invoices, 1);

    DashboardWidget dashboard;
    refresh_dashboard(dashboard, db(), false);
    const struct {
        const char* label;
        const char* value;
        const char* status;
    } expected[] = {
        {"Active Cases", "2", "Cases available for current work"},
        {"Pending Mobile Items", "3", "Items awaiting review"},
        {"Communications Needing Review", "4", "Unlinked communications"},
        {"Uninvoiced Time", "5", "Time entries ready for billing"},
        {"Invoices", "1", "Invoices created across all cases"},
    };
    for (const auto& row : expected) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(value_text(dashboard, row.label), QString::fromLatin1(row.value));
        EXPECT_EQ(status_text(dashboard, row.label), QString::fromLatin1(row.status));
        QLabel* value = named_label(dashboard, QString::fromLatin1(row.label) + QStringLiteral(" value"));
        ASSERT_NE(value, nullptr);
        // The value label's description joins label and value, for example "Active Cases: 2".
        EXPECT_EQ(value->accessibleDescription(),
                  QString::fromLatin1(row.label) + QStringLiteral(": ") + QString::fromLatin1(row.value));
    }
    // Once a case exists, the invitation to create the first case is hidden.
    EXPECT_FALSE(dashboard.first_use_panel()->isVisibleTo(&dashboard));
}

// Only an unlinked row with a non-NULL status other than "ignored" counts. A "billed" unlinked row
// still counts, while a NULL status and every linked row do not.
TEST_F(DashboardTest, OnlyUnlinkedCommunicationsThatAreNotIgnoredNeedReview) {
    const auto case_id = add_case("Alpha v. Beta");
    const struct {
        bool linked;
        const char* billing_status;
        std::int64_t counted;
    } cases[] = {
        {false, "unbilled", 1}, {false, "billed", 1},  {false, "ignored", 0},
        {false, nullptr, 0},    {true, "unbilled", 0}, {true, "billed", 0},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(std::string(row.linked ? "linked " : "unlinked ") +
                     (row.billing_status != nullptr ? row.billing_status : "NULL"));
        // The table is emptied for each row, so the count reflects that row alone.
        db().exec("DELETE FROM communications");
        add_communication(row.linked ? std::optional<std::int64_t>(case_id) : std::nullopt,
                          row.billing_status);
        EXPECT_EQ(read_dashboard_counts(db()).communications_to_review, row.counted);
    }
}

// Only the exact status "pending" counts; the other statuses and NULL give 0.
TEST_F(DashboardTest, OnlyPendingIntakeItemsAwaitReview) {
    const struct {
        const char* status;
        std::int64_t counted;
    } cases[] = {{"pending", 1}, {"converted", 0}, {"ignored", 0}, {"deleted", 0}, {nullptr, 0}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.status != nullptr ? row.status : "NULL");
        db().exec("DELETE FROM mobile_intake_queue");
        add_intake_item(row.status);
        EXPECT_EQ(read_dashboard_counts(db()).pending_mobile_items, row.counted);
    }
}

// The sync time comes from the latest last_sync_at over all devices, whether active or revoked. A
// device that never synced adds nothing.
TEST_F(DashboardTest, LatestSyncComesFromAnyDeviceRevokedOrNot) {
    EXPECT_EQ(latest_sync_time(db()), std::nullopt);

    add_device("never-synced", nullptr, false);
    EXPECT_EQ(latest_sync_time(db()), std::nullopt);

    add_device("active", "2024-03-01 17:45:10", false);
    add_device("revoked", "2024-03-02 07:59:30", true);
    // The revoked device's later timestamp wins over the active device's earlier one.
    EXPECT_EQ(latest_sync_time(db()), std::optional<std::string>("2024-03-02 07:59:30"));

    DashboardWidget dashboard;
    refresh_dashboard(dashboard, db(), true);
    EXPECT_EQ(dashboard.status_panel()->sync_value()->text(), QStringLiteral("2024-03-02 07:59:30"));
    EXPECT_EQ(dashboard.status_panel()->receiver_value()->text(), QStringLiteral("Receiver Ready"));
}

// The uncommitted insert and the refresh share one connection, so the count already includes the
// new case. The transaction is committed at the end.
TEST_F(DashboardTest, RefreshInsideTheCallersTransactionReadsItsUncommittedRows) {
    db::Transaction transaction(db());
    add_case("Alpha v. Beta");
    DashboardWidget dashboard;
    refresh_dashboard(dashboard, db(), false);
    EXPECT_EQ(value_text(dashboard, "Active Cases"), QStringLiteral("1"));
    transaction.commit();
}

TEST_F(DashboardTest, FirstCaseInvitationUntilACaseExists) {
    DashboardWidget dashboard;
    // The spies count emissions, so the button tests below can check that exactly one signal
    // fired.
    QSignalSpy first_case(&dashboard, &DashboardWidget::first_case_requested);
    QSignalSpy refresh(&dashboard, &DashboardWidget::refresh_requested);

    refresh_dashboard(dashboard, db(), false);
    // While no case exists, the panel's action is "case", and its button emits
    // first_case_requested.
    EXPECT_EQ(dashboard.first_use_action(), QStringLiteral("case"));
    dashboard.first_use_panel()->action_button()->click();
    EXPECT_EQ(first_case.count(), 1);

    // The refresh button only emits refresh_requested; the test counts that signal and does not
    // expect a reload.
    dashboard.refresh_button()->click();
    EXPECT_EQ(refresh.count(), 1);
    EXPECT_EQ(dashboard.refresh_button()->accessibleName(), QStringLiteral("Refresh Dashboard"));

    add_case("Alpha v. Beta");
    refresh_dashboard(dashboard, db(), false);
    EXPECT_FALSE(dashboard.first_use_panel()->isVisibleTo(&dashboard));
    // An empty action means a click emits nothing, which is why the count stays 1 below.
    EXPECT_TRUE(dashboard.first_use_action().isEmpty());
    // The panel no longer offers anything, even if its button were reached.
    dashboard.first_use_panel()->action_button()->click();
    EXPECT_EQ(first_case.count(), 1);

    // Removing every case brings the invitation back on the next refresh.
    db().exec("DELETE FROM cases");
    refresh_dashboard(dashboard, db(), false);
    EXPECT_TRUE(dashboard.first_use_panel()->isVisibleTo(&dashboard));
}

// No database is used: set_metric drives each card directly, and any nonzero value, 12 here,
// selects the metric's own supporting text.
TEST(DashboardWidgetTest, SupportingTextFollowsTheCount) {
    DashboardWidget dashboard;
    for (const auto& metric : DASHBOARD_METRICS) {
        SCOPED_TRACE(metric.key);
        const QString key = QString::fromLatin1(metric.key);
        dashboard.set_metric(key, 12);
        EXPECT_EQ(value_text(dashboard, metric.label), QStringLiteral("12"));
        EXPECT_EQ(status_text(dashboard, metric.label), QString::fromLatin1(metric.supporting_text));
        dashboard.set_metric(key, 0);
        EXPECT_EQ(value_text(dashboard, metric.label), QStringLiteral("0"));
        EXPECT_EQ(status_text(dashboard, metric.label), QStringLiteral("No items require attention"));
        EXPECT_EQ(dashboard.card(key)->value_label()->accessibleDescription(),
                  QString::fromLatin1(metric.label) + QStringLiteral(": 0"));
    }
    // A key that is not in DASHBOARD_METRICS throws std::out_of_range instead of being ignored.
    EXPECT_THROW(dashboard.set_metric(QStringLiteral("hours"), 1), std::out_of_range);
}

TEST(DashboardWidgetTest, MobileStatusKeepsTheShownSyncWhenTheReceiverChanges) {
    DashboardWidget dashboard;
    const struct {
        bool running;
        QString last_sync;
        const char* receiver;
        const char* sync;
    } cases[] = {
        {true, QStringLiteral("2024-03-02 07:59:30"), "Receiver Ready", "2024-03-02 07:59:30"},
        {false, QString(), "Receiver Off", "Never"},
        {true, QStringLiteral(""), "Receiver Ready", "Never"},
    };
    // Both a null QString and an empty one must show "Never".
    for (const auto& row : cases) {
        SCOPED_TRACE(row.sync);
        dashboard.set_mobile_status(row.running, row.last_sync);
        EXPECT_EQ(dashboard.status_panel()->receiver_value()->text(), QString::fromLatin1(row.receiver));
        EXPECT_EQ(dashboard.status_panel()->sync_value()->text(), QString::fromLatin1(row.sync));
        // A receiver start or stop passes back what is shown; the sync value must not change.
        dashboard.set_mobile_status(!row.running, dashboard.shown_last_sync());
        EXPECT_EQ(dashboard.status_panel()->sync_value()->text(), QString::fromLatin1(row.sync));
    }
}

// keys lists the cards from left to right. slots is the number of equal columns the row is divided
// into, and can be more than the number of keys: the lone invoices card in the two-column layout
// gets half the width.
struct CardRow {
    std::vector<const char*> keys;
    int slots;  // cards the row has room for
};

// width is the dashboard width set, columns is the card_columns expected, and rows lists the card
// rows from top to bottom.
struct WidthCase {
    int width;
    int columns;
    std::vector<CardRow> rows;
};

TEST(DashboardWidgetTest, CardsReflowWithTheWidth) {
    // In the three-column layout the second row is split into two halves, not three thirds.
    const std::vector<CardRow> three = {{{"cases", "mobile", "communications"}, 3},
                                        {{"time", "invoices"}, 2}};
    const std::vector<CardRow> five = {{{"cases", "mobile", "communications", "time", "invoices"}, 5}};
    const std::vector<CardRow> two = {
        {{"cases", "mobile"}, 2}, {{"communications", "time"}, 2}, {{"invoices"}, 2}};
    const std::vector<CardRow> one = {
        {{"cases"}, 1}, {{"mobile"}, 1}, {{"communications"}, 1}, {{"time"}, 1}, {{"invoices"}, 1}};
    // In this order every step changes the layout, and wider grids give way to narrower ones.
    const WidthCase cases[] = {
        {1049, 3, three}, {1050, 5, five}, {699, 2, two}, {700, 3, three}, {439, 1, one}, {440, 2, two},
    };

    // The host owns the dashboard through its Qt parent and is wider than any tested width, so
    // setGeometry can size the dashboard freely.
    QWidget host;
    auto* dashboard = new DashboardWidget(&host);
    // Three columns is the layout built at construction, before any resize.
    EXPECT_EQ(dashboard->card_columns(), 3);
    // The first width keeps the layout built at construction, which must line up as well as one
    // rebuilt after a resize.
    dashboard->resize(cases[0].width, 1000);
    // 1300 is above the widest tested width of 1050, so the host never squeezes the dashboard.
    host.resize(1300, 1000);
    host.show();
    // This is the gap between cards that the expected positions assume.
    constexpr int spacing = 12;

    for (const auto& test : cases) {
        SCOPED_TRACE(test.width);
        // Activating the layout applies the new width at once instead of on a later event.
        dashboard->setGeometry(0, 0, test.width, 1000);
        dashboard->layout()->activate();
        EXPECT_EQ(dashboard->card_columns(), test.columns);

        int previous_bottom = -1;
        for (const auto& row : test.rows) {
            // Equal slot width: at 1049 with 3 slots, (1049 - 24) / 3 = 341; with 2 slots, (1049 -
            // 12) / 2 = 518.
            const int width = (test.width - spacing * (row.slots - 1)) / row.slots;
            const int top = dashboard->card(QString::fromLatin1(row.keys.front()))->geometry().top();
            // Each row must start below the bottom of every card in the row above it.
            EXPECT_GT(top, previous_bottom);
            for (std::size_t i = 0; i < row.keys.size(); ++i) {
                SCOPED_TRACE(row.keys[i]);
                const QRect card = dashboard->card(QString::fromLatin1(row.keys[i]))->geometry();
                EXPECT_EQ(card.top(), top);
                // The layout may round slot widths differently, so the width may be off by 1 and
                // the left edge by 2. For example, the third card at 341 wide is expected near 2 *
                // (341 + 12) = 706.
                EXPECT_NEAR(card.width(), width, 1);
                EXPECT_NEAR(card.left(), static_cast<int>(i) * (width + spacing), 2);
                // The next row is checked against the tallest card of this one.
                previous_bottom = std::max(previous_bottom, card.bottom());
            }
        }
    }
}

// The grid has six columns. The top three cards span two each, and the bottom two span three each,
// which gives the bottom row its halves.
TEST(DashboardWidgetTest, ThreeColumnLayoutGivesTheSecondRowHalfAndHalf) {
    DashboardWidget dashboard;
    ASSERT_EQ(dashboard.card_columns(), 3);
    const struct {
        const char* key;
        int row, column, column_span;
    } expected[] = {
        {"cases", 0, 0, 2}, {"mobile", 0, 2, 2},   {"communications", 0, 4, 2},
        {"time", 1, 0, 3},  {"invoices", 1, 3, 3},
    };
    QGridLayout* grid = dashboard.card_grid();
    for (const auto& card : expected) {
        SCOPED_TRACE(card.key);
        // indexOf returns -1 for a widget that is not in the grid, and the ASSERT stops on that
        // before the position lookup.
        const int index = grid->indexOf(dashboard.card(QString::fromLatin1(card.key)));
        ASSERT_GE(index, 0);
        int row = -1, column = -1, row_span = -1, column_span = -1;
        grid->getItemPosition(index, &row, &column, &row_span, &column_span);
        EXPECT_EQ(row, card.row);
        EXPECT_EQ(column, card.column);
        EXPECT_EQ(row_span, 1);
        EXPECT_EQ(column_span, card.column_span);
    }
}

}  // namespace
}  // namespace qv::app
