// The communication hub's table: what it lists, its filters, search and preview.
#include "communications_ui_fixture.h"

namespace qv::testing {
namespace {

// Seeds 350 communications an hour apart from 1 January 2025. The hub lists only the 300 newest,
// newest first, and quick filters work within those, so the unlinked rows among the 50 oldest
// never appear.
TEST_F(CommunicationHubTest, ListsThe300MostRecentAndQuickFiltersWorkOnThose) {
    const long long smith = add_case("Smith");
    std::vector<long long> ids;
    // The seeding transaction must be committed before open_hub so that the hub's query sees the
    // rows.
    SQLite::Transaction seeding(*db);
    for (int i = 0; i < 350; ++i) {
        Seed seed;
        seed.timestamp =
            QDateTime(QDate(2025, 1, 1), QTime(0, 0)).addSecs(i * 3600).toString(Qt::ISODate).toStdString();
        // The 50 oldest are all unlinked; among the 300 newest every third one is.
        seed.case_id = (i < 50 || i % 3 == 0) ? std::nullopt : std::optional<long long>(smith);
        ids.push_back(add_communication(seed));
    }
    seeding.commit();

    open_hub();

    // The label check on the next line expects 300, so this limit must stay at 300 for the test to
    // hold.
    ASSERT_EQ(hub->table()->rowCount(), communications_ui::HUB_LIST_LIMIT);
    EXPECT_EQ(hub->result_label()->text(), "300 communication(s)");
    // Newest first: the last seeded row (i = 349) heads the list, and the row with i = 50 ends it.
    EXPECT_EQ(listed_ids().front(), ids.back());
    EXPECT_EQ(listed_ids().back(), ids[50]);
    // The ID column stays in the model so rows can be mapped back to ids, but the user does not
    // see it.
    EXPECT_TRUE(hub->table()->isColumnHidden(Column::ID_COLUMN));

    // Counts the multiples of 3 from 51 to 348, which gives 100 unlinked rows among the newest
    // 300.
    int unlinked_among_newest = 0;
    for (int i = 50; i < 350; ++i) {
        unlinked_among_newest += i % 3 == 0 ? 1 : 0;
    }
    // Guarded with ASSERT because the row counts below mean nothing unless the filter was set.
    ASSERT_TRUE(hub->set_quick_filter("Unlinked"));
    EXPECT_EQ(hub->checked_quick_filter(), "Unlinked");
    EXPECT_EQ(hub->table()->rowCount(), unlinked_among_newest);
    EXPECT_EQ(hub->result_label()->text(), QString::number(unlinked_among_newest) + " communication(s)");
    EXPECT_FALSE(column(Column::LINKED_CASE_COLUMN).contains("Smith"));
    // Relies on ids growing in seeding order: every listed id above ids[49] shows that none of the
    // 50 oldest rows came back.
    for (long long id : listed_ids()) {
        EXPECT_GT(id, ids[49]);
    }

    // The buttons act like the filter names: exclusive, and a click refreshes.
    hub->quick_filter_button("All")->click();
    // Clicking "All" unchecks "Unlinked" and lists all 300 rows again.
    EXPECT_FALSE(hub->quick_filter_button("Unlinked")->isChecked());
    EXPECT_EQ(hub->table()->rowCount(), 300);
}

// Four rows cover the header order, the cell text of a full row and a bare row, read-only cells,
// and the foreground colours.
TEST_F(CommunicationHubTest, CellsShowTheListValuesWithTheirColours) {
    const long long smith = add_case("Smith");
    Seed billed;
    billed.source = "call";
    billed.sender = "";
    billed.contact = "+1 555 0100";
    billed.case_id = smith;
    billed.status = "billed";
    billed.duration = 1.5;
    billed.direction = "outgoing";
    billed.external_id = "CALL-1";
    billed.memo = "Settlement call";
    billed.timestamp = "2026-03-18T10:00:00";
    const long long billed_id = add_communication(billed);
    // The bare seed clears sender, status, direction and memo, and writes its timestamp in the
    // MM-dd-yyyy form used for Outlook e-mails.
    Seed bare;
    bare.sender.reset();
    bare.status.reset();
    bare.direction.reset();
    bare.memo.reset();
    bare.timestamp = "03-17-2026";
    const long long bare_id = add_communication(bare);
    Seed ignored;
    ignored.status = "ignored";
    ignored.timestamp = "2026-03-16";
    const long long ignored_id = add_communication(ignored);
    Seed other;
    other.status = "disputed";
    other.timestamp = "2026-03-15";
    const long long other_id = add_communication(other);

    open_hub();

    ASSERT_EQ(hub->table()->rowCount(), 4);
    // Collects the horizontal header texts in column order.
    const QStringList headers = [&]() {
        QStringList texts;
        for (int c = 0; c < hub->table()->columnCount(); ++c) {
            texts << hub->table()->model()->headerData(c, Qt::Horizontal).toString();
        }
        return texts;
    }();
    EXPECT_EQ(headers, (QStringList{"ID", "Date/Time", "Source", "Sender/Contact", "Linked Case", "Memo",
                                    "Billing Status", "Direction", "Duration", "External ID"}));
    // Newest first by the timestamp text: "2026-..." sorts after "03-...".
    const int b = row_of(billed_id);
    const int n = row_of(bare_id);
    QStringList billed_cells;
    QStringList bare_cells;
    // While collecting the text of both rows, also checks that no cell of the billed row can be
    // edited.
    for (int c = 0; c < Column::COLUMN_COUNT; ++c) {
        billed_cells << hub->table()->text(b, c);
        bare_cells << hub->table()->text(n, c);
        EXPECT_FALSE(hub->table()->model()->flags(hub->table()->model()->index(b, c)) & Qt::ItemIsEditable);
    }
    // The empty sender falls back to the contact, the linked case shows its name, the status is
    // capitalised, and the duration 1.5 prints plainly.
    EXPECT_EQ(billed_cells,
              (QStringList{QString::number(billed_id), "2026-03-18T10:00:00", "call", "+1 555 0100", "Smith",
                           "Settlement call", "Billed", "outgoing", "1.5", "CALL-1"}));
    // Missing values leave cells blank, except that the case reads "Unlinked" and the status reads
    // "Unbilled". Duration is blank here, unlike the preview's "Not recorded".
    EXPECT_EQ(bare_cells, (QStringList{QString::number(bare_id), "03-17-2026", "email", "", "Unlinked", "",
                                       "Unbilled", "", "", ""}));

    // Reads the foreground colour of one cell as a lower-case #rrggbb name, for direct comparison
    // with the helper colours.
    const auto colour = [&](long long id, int column_index) {
        return hub->table()->model()->index(row_of(id), column_index).data(Qt::ForegroundRole).value<QColor>().name();
    };
    EXPECT_EQ(colour(billed_id, Column::LINKED_CASE_COLUMN), "#476b52");
    EXPECT_EQ(colour(bare_id, Column::LINKED_CASE_COLUMN), "#8a5a2b");
    EXPECT_EQ(colour(billed_id, Column::BILLING_STATUS_COLUMN), "#476b52");
    EXPECT_EQ(colour(bare_id, Column::BILLING_STATUS_COLUMN), "#7a5b20");
    EXPECT_EQ(colour(ignored_id, Column::BILLING_STATUS_COLUMN), "#66717c");
    EXPECT_EQ(hub->table()->text(row_of(other_id), Column::BILLING_STATUS_COLUMN), "Disputed");
    EXPECT_EQ(colour(other_id, Column::BILLING_STATUS_COLUMN), "#333333");
}

// Each drop-down choice re-runs the query at once, with no separate refresh step.
TEST_F(CommunicationHubTest, DropDownFiltersNarrowTheQueryAtOnce) {
    const long long smith = add_case("Smith");
    const long long jones = add_case("Jones");
    Seed seed;
    seed.source = "sms";
    seed.case_id = smith;
    const long long sms_smith = add_communication(seed);
    seed.source = "email";
    seed.case_id = jones;
    seed.status = "billed";
    const long long email_jones = add_communication(seed);
    seed.case_id.reset();
    seed.status = "ignored";
    seed.source = "";
    const long long blank_unlinked = add_communication(seed);

    open_hub();
    // Lists "All sources" followed by the distinct sources. The third row's blank source is not
    // offered.
    QStringList sources;
    for (int i = 0; i < hub->source_filter()->count(); ++i) {
        sources << hub->source_filter()->itemText(i);
    }
    EXPECT_EQ(sources, (QStringList{"All sources", "email", "sms"}));
    // Lists "All cases" and "Unlinked", then case names alphabetically, so Jones comes before
    // Smith even though Smith was added first.
    QStringList case_items;
    for (int i = 0; i < hub->case_filter()->count(); ++i) {
        case_items << hub->case_filter()->itemText(i);
    }
    EXPECT_EQ(case_items, (QStringList{"All cases", "Unlinked", "Jones", "Smith"}));
    // Only "billed", "ignored" and "All billing statuses" are chosen below.
    EXPECT_EQ(hub->billing_filter()->count(), 4);

    struct Case {
        QComboBox* filter;
        QString choice;
        std::vector<long long> listed;
    };
    const std::vector<Case> cases = {
        {hub->source_filter(), "sms", {sms_smith}},
        {hub->source_filter(), "All sources", {blank_unlinked, email_jones, sms_smith}},
        {hub->billing_filter(), "billed", {email_jones}},
        {hub->billing_filter(), "ignored", {blank_unlinked}},
        {hub->billing_filter(), "All billing statuses", {blank_unlinked, email_jones, sms_smith}},
        {hub->case_filter(), "Unlinked", {blank_unlinked}},
        {hub->case_filter(), "Smith", {sms_smith}},
        {hub->case_filter(), "All cases", {blank_unlinked, email_jones, sms_smith}},
    };
    // Each filter is returned to its "All" choice before the next filter is changed, so the
    // expected lists never come from two filters at once. Each full list is in reverse insertion
    // order.
    for (const auto& c : cases) {
        c.filter->setCurrentIndex(c.filter->findText(c.choice));
        EXPECT_EQ(listed_ids(), c.listed) << c.choice.toStdString();
    }
}

// Typing starts a 250 ms single-shot timer, and the table refreshes only when it fires.
// flush_search or Enter refreshes at once and stops the timer.
TEST_F(CommunicationHubTest, SearchRefreshesOnceTheTypingPausesOrOnEnter) {
    Seed seed;
    seed.sender = "Anna Karenina";
    const long long anna = add_communication(seed);
    seed.sender = "Boris";
    seed.memo = "anna's brother";
    const long long boris = add_communication(seed);
    seed.sender = "Clara";
    seed.memo = "unrelated";
    add_communication(seed);

    open_hub();
    ASSERT_EQ(hub->table()->rowCount(), 3);
    EXPECT_EQ(hub->search_timer()->interval(), 250);
    EXPECT_TRUE(hub->search_timer()->isSingleShot());

    // The leading spaces do not stop the match. "ann" matches Anna by sender and Boris by his
    // memo, ignoring letter case.
    type_text(hub->search_edit(), "  ann");
    EXPECT_TRUE(hub->search_timer()->isActive());
    EXPECT_EQ(hub->table()->rowCount(), 3) << "refreshed before the pause";
    hub->flush_search();
    EXPECT_FALSE(hub->search_timer()->isActive());
    // Boris was added later, so he lists first.
    EXPECT_EQ(listed_ids(), (std::vector<long long>{boris, anna}));
    EXPECT_EQ(hub->result_label()->text(), "2 communication(s)");

    // The timer itself refreshes once the pause is over.
    type_text(hub->search_edit(), "a k");
    // Right after typing "a k", the old two rows remain. qWaitFor then gives the timer up to 2000
    // ms to narrow the list to Anna, whose sender contains "a K".
    EXPECT_EQ(hub->table()->rowCount(), 2);
    EXPECT_TRUE(QTest::qWaitFor([&]() { return hub->table()->rowCount() == 1; }, 2000));
    EXPECT_EQ(listed_ids(), std::vector<long long>{anna});

    // Enter does not wait.
    hub->search_edit()->clear();
    EXPECT_TRUE(hub->search_timer()->isActive());
    press_key(hub->search_edit(), Qt::Key_Return);
    EXPECT_FALSE(hub->search_timer()->isActive());
    EXPECT_EQ(hub->table()->rowCount(), 3);
}

// The preview shows eight values for one selected row and a placeholder in every field when none
// or several rows are selected.
TEST_F(CommunicationHubTest, PreviewFollowsTheSelection) {
    const long long smith = add_case("Smith");
    Seed seed;
    seed.source = "call";
    seed.case_id = smith;
    seed.duration = 0.75;
    seed.memo = "Called opposing counsel";
    seed.timestamp = "2026-03-18T10:00:00";
    const long long call = add_communication(seed);
    Seed unlinked;
    unlinked.timestamp = "2026-03-17T10:00:00";
    const long long email = add_communication(unlinked);

    open_hub();
    EXPECT_EQ(preview(), QStringList(8, "Select one communication"));

    select({call});
    EXPECT_EQ(preview(), (QStringList{"call", "2026-03-18T10:00:00", "Smith", "0.75", "Unbilled", "Linked",
                                      "call", "Called opposing counsel"}));
    // The e-mail comes from a default Seed, so its memo "memo" and its missing duration, shown as
    // "Not recorded", are the seed's values.
    select({email});
    EXPECT_EQ(preview(), (QStringList{"email", "2026-03-17T10:00:00", "Unlinked", "Not recorded", "Unbilled",
                                      "Unlinked", "email", "memo"}));
    select({call, email});
    EXPECT_EQ(hub->selected_ids().size(), 2u);
    EXPECT_EQ(preview(), QStringList(8, "Multiple selected"));
    hub->table()->clearSelection();
    EXPECT_EQ(preview(), QStringList(8, "Select one communication"));
}

// Every action button pressed with no selection shows exactly one information prompt, parented to
// the hub, and opens no dialog and sets no status. Create Time Entries and Open Details use their
// own wording.
TEST_F(CommunicationHubTest, ActionsWithoutSelectionAskForOne) {
    add_communication({});
    open_hub();
    struct Case {
        QPushButton* button;
        const char* title;
        const char* text;
    };
    const std::vector<Case> cases = {
        {hub->assign_button(), "Assign Case", "Select one or more communications."},
        {hub->ignore_button(), "Mark Ignored", "Select one or more communications."},
        {hub->create_button(), "Create Time Entries", "Select communications first."},
        {hub->open_button(), "Open Details", "Select one communication."},
    };
    for (const auto& c : cases) {
        // Clearing the prompts for each case makes the size check count only this click.
        prompts.clear();
        c.button->click();
        ASSERT_EQ(prompts.shown().size(), 1u) << c.title;
        EXPECT_EQ(prompts.last().icon, ui::MessageIcon::Information);
        EXPECT_EQ(prompts.last().title, c.title);
        EXPECT_EQ(prompts.last().text, c.text);
        EXPECT_EQ(prompts.last().parent, hub.get());
    }
    EXPECT_EQ(dialogs_run, 0);
    EXPECT_TRUE(statuses.isEmpty());
}

}  // namespace
}  // namespace qv::testing
