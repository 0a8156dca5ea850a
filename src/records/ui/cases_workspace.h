#pragma once
// The Cases page: search, the list of cases and the add, edit, delete and view actions.
#include <QWidget>
#include <functional>
#include <optional>

#include "records/ui/case_selectors.h"
#include "records/ui/dialog_runner.h"

class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace qv::ui {
struct PageContext;
}

namespace qv::records_ui {

class CasesWorkspace : public QWidget {
    Q_OBJECT

public:
    // Fills the list at once. `context` must outlive the page.
    explicit CasesWorkspace(ui::PageContext& context, QWidget* parent = nullptr);

    // Opens the Case Workspace window of a case. Until it is set, "View Case" stays disabled and
    // activating a list item does nothing: the case window comes from another library.
    void set_open_case_workspace(std::function<void(long long case_id)> open);
    // Tells an open Case Workspace of a deleted case to refresh; unset when none can be open.
    void set_refresh_case_workspace(std::function<void(long long case_id)> refresh);
    // Extra words for the delete question about what else goes with the case (an open timer);
    // empty when there is nothing to add.
    void set_delete_notice(std::function<QString(long long case_id)> notice);
    // Replaces how the case dialog is run (tests fill it in without a modal loop).
    void set_dialog_runner(DialogRunner run);

    // Refills the list with `search`, or with the search field's text when none is given. The
    // current case stays current when it is still listed.
    void load_cases(const std::optional<QString>& search = std::nullopt);

    std::optional<SelectedCase> get_selected_case() const;
    // Makes the first list item carrying `case_id` current; false when it is not listed.
    bool select_case(long long case_id);
    // As select_case, but a search that hides the case is cleared first, so the list can show
    // the case the other pages work on; false when the case is not listed even then.
    bool reveal_case(long long case_id);

    // The operations of the page's buttons and the Edit menu.
    void add_case();
    void edit_case();
    // Edits the given case with message boxes over `parent` (else the main window); true when it
    // was saved, after which `on_saved` is called.
    bool edit_case_by_id(long long case_id, QWidget* parent = nullptr,
                         const std::function<void()>& on_saved = {});
    void delete_case();
    // A click in the list: shows the case's time entries and names it on the status label.
    void case_selected();

    QLineEdit* search_field() const { return search_field_; }
    QPushButton* refresh_button() const { return refresh_button_; }
    QListWidget* case_list() const { return case_list_; }
    QPushButton* add_button() const { return add_button_; }
    QPushButton* edit_button() const { return edit_button_; }
    QPushButton* delete_button() const { return delete_button_; }
    QPushButton* view_button() const { return view_button_; }

Q_SIGNALS:
    // A case was chosen in the list: its time entries should be shown.
    void case_chosen(qlonglong case_id);
    // A case was edited or deleted: the time entries shown are no longer current.
    void time_entries_invalidated();

private:
    void view_case();
    void item_activated(QListWidgetItem* item);
    QWidget* message_parent(QWidget* parent) const;
    void set_status(const QString& text) const;

    ui::PageContext& context_;
    DialogRunner run_dialog_ = exec_dialog;
    std::function<void(long long)> open_case_workspace_;
    std::function<void(long long)> refresh_case_workspace_;
    std::function<QString(long long)> delete_notice_;
    QLineEdit* search_field_ = nullptr;
    QPushButton* refresh_button_ = nullptr;
    QListWidget* case_list_ = nullptr;
    QPushButton* add_button_ = nullptr;
    QPushButton* edit_button_ = nullptr;
    QPushButton* delete_button_ = nullptr;
    QPushButton* view_button_ = nullptr;
};

}  // namespace qv::records_ui
