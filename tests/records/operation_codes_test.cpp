// A failure nobody foresaw escapes the operation to the unexpected-error report, which names the
// operation by the functions on the failure's call stack. The failures here travel the way a
// button press does: through the signal into the operation.
#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include "ui/record_table.h"

#include "common/error_reference.h"
#include "common/errors.h"
#include "records_ui_fixture.h"

namespace qv::testing {
namespace {

class OperationCodesTest : public RecordsUiTest {
protected:
    // The correlation record of the failure being handled, as the application's event hook
    // writes it; `here` is the stack captured in the catching function.
    static std::string record_of_current_failure(const RawStack& here) {
        const auto error = std::current_exception();
        return error_reference::safe_error_diagnostic("ERR-00000000", error_reference::DEFAULT_OPERATION_CODE,
                                                      error_reference::error_type_name(error),
                                                      error_reference::traceback_frames(error, here));
    }

    // A press of `button` whose failure escapes, caught as the event hook catches it: the
    // signal is emitted right in the catching function.
    static std::string record_of_escaping_failure(QPushButton* button) {
        try {
            Q_EMIT button->clicked(false);
        } catch (...) {
            return record_of_current_failure(capture_stack());
        }
        ADD_FAILURE() << "nothing escaped";
        return {};
    }

    void fail_in_next_dialog() {
        dialog_script.push_back([](QDialog&) -> int { throw Error("unforeseen"); });
    }
};

TEST_F(OperationCodesTest, FailuresEscapingOperationsCarryTheirCodes) {
    const long long id = add_case_row("Case");
    const long long entry = add_entry_row(id, "01-02-2026", "1");
    build_pages();
    cases_page->select_case(id);
    cases_page->case_selected();
    time_page->entry_table()->setCurrentCell(0, 1);
    ASSERT_EQ(time_page->get_selected_entry_id(), entry);

    struct Case {
        const char* code;
        QPushButton* button;
    };
    const std::vector<Case> table = {
        {"CASE_CREATE", cases_page->add_button()},
        {"CASE_EDIT", cases_page->edit_button()},
        {"TIME_ENTRY_CREATE", time_page->add_button()},
        {"TIME_ENTRY_EDIT", time_page->edit_button()},
    };
    for (const auto& c : table) {
        fail_in_next_dialog();
        const std::string record = record_of_escaping_failure(c.button);
        EXPECT_NE(record.find(std::string(" operation=") + c.code + " "), std::string::npos) << record;
        EXPECT_NE(record.find(" class=Error "), std::string::npos) << record;
    }
}

TEST_F(OperationCodesTest, DatabaseFailureLoadingEntriesIsALoadFailure) {
    add_case_row("Case");
    build_pages();
    time_page->refresh_time_entries();
    db->exec("ALTER TABLE time_entries RENAME TO time_entries_elsewhere");

    std::string record;
    try {
        time_page->time_case_changed(0);
        ADD_FAILURE() << "nothing escaped";
    } catch (...) {
        record = record_of_current_failure(capture_stack());
    }

    EXPECT_NE(record.find(" operation=TIME_ENTRY_LOAD "), std::string::npos) << record;
    EXPECT_NE(record.find(" class=DatabaseError "), std::string::npos) << record;
    EXPECT_EQ(record.find("no such table"), std::string::npos) << "failure messages stay out of the record";
}

}  // namespace
}  // namespace qv::testing
