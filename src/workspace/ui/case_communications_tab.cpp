/*
 * Builds the Communications tab and keeps its visible rows in step with a search field and a
 * filter choice. set_rows replaces the model's rows; apply_filters then installs a predicate on
 * the model and picks table or empty-state label from what is left. The row buttons and row
 * activation emit signals carrying the selected communication id, and never for a missing id or id
 * 0.
 */
#include "workspace/ui/case_communications_tab.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/ui_accessibility.h"
#include "ui/ui_theme.h"
#include "workspace/ui/case_workspace_tab_parts.h"

namespace qv::case_workspace_tabs {

using namespace parts;

// The first entry means no filter, and apply_filters compares the combo text against these exact
// strings.
const QStringList CaseCommunicationsTab::FILTERS = {"All",     "Needs Review", "Unbilled", "Email",
                                                    "Meeting", "Call",         "Text",     "Ignored"};

CaseCommunicationsTab::CaseCommunicationsTab(QWidget* parent) : QWidget(parent) {
    auto* layout = tab_layout(this);
    // The hub leaves this case's view, so its button sits apart from the row actions; in one row
    // with them the five buttons do not fit the window's minimum width.
    auto* heading = new QHBoxLayout();
    heading->addWidget(section_heading("Case Communications", this), 1);
    hub_ = new QPushButton("Open Communication Hub", this);
    heading->addWidget(hub_);
    layout->addLayout(heading);

    auto* filters = new QHBoxLayout();
    filters->setSpacing(ui_theme::SPACE_SMALL);
    search_ = new QLineEdit(this);
    search_->setPlaceholderText("Search contact, sender, memo, type, or direction");
    search_->setClearButtonEnabled(true);
    ui_accessibility::set_accessible(search_, "Search case communications");
    filter_ = new QComboBox(this);
    filter_->addItems(FILTERS);
    ui_accessibility::set_accessible(filter_, "Filter case communications");
    filters->addWidget(search_, 1);
    filters->addWidget(filter_);
    layout->addLayout(filters);

    // The header order must match the Column enum; only ID is hidden.
    const QStringList headers{"ID",       "Date / Time",    "Type",         "Direction",    "Contact / Sender",
                              "Subject / Memo", "Duration", "Billing Status", "Review Status"};
    model_ = value_model(headers, this);
    table_ =
        make_table({headers,
                    "Case communications",
                    "Case-scoped communication records. Use arrow keys to move and Enter to open details.",
                    SUBJECT,
                    {{DATE_TIME, 130},
                     {TYPE, 90},
                     {DIRECTION, 90},
                     {CONTACT, 150},
                     {DURATION, 85},
                     {BILLING_STATUS, 100},
                     {REVIEW_STATUS, 105}},
                    {ID}},
                   model_, this);
    layout->addWidget(table_, 1);
    empty_ = empty_state("No communications are linked to this case.", this);
    layout->addWidget(empty_, 1);

    auto* buttons = new QHBoxLayout();
    open_ = button("Open Details", this, buttons);
    create_entry_ = ui_theme::mark_primary_action(button("Create Time Entry", this, buttons));
    ignore_ = button("Mark Ignored", this, buttons);
    refresh_ = button("Refresh", this, buttons);
    buttons->addStretch(1);
    layout->addLayout(buttons);

    // The buttons go through emit_for_selection. Activation checks the activated row's id itself,
    // with the same rule of skipping a missing id or 0.
    connect(open_, &QPushButton::clicked, this,
            [this]() { emit_for_selection(&CaseCommunicationsTab::open_details); });
    connect(table_, &QAbstractItemView::activated, this, [this](const QModelIndex& index) {
        if (const auto id = activated_id(table_, index); id && *id != 0) {
            Q_EMIT open_details(*id);
        }
    });
    connect(create_entry_, &QPushButton::clicked, this,
            [this]() { emit_for_selection(&CaseCommunicationsTab::create_time_entry); });
    connect(ignore_, &QPushButton::clicked, this,
            [this]() { emit_for_selection(&CaseCommunicationsTab::mark_ignored); });
    connect(refresh_, &QPushButton::clicked, this, &CaseCommunicationsTab::refresh_requested);
    connect(hub_, &QPushButton::clicked, this, &CaseCommunicationsTab::open_hub_requested);
    // Every keystroke and every filter change filters again at once.
    connect(search_, &QLineEdit::textChanged, this, &CaseCommunicationsTab::apply_filters);
    connect(filter_, &QComboBox::currentIndexChanged, this, &CaseCommunicationsTab::apply_filters);
    // Runs once so the empty state is correct before any rows arrive.
    apply_filters();
}

void CaseCommunicationsTab::set_rows(const std::vector<TabRow>& rows) {
    model_->set_rows(rows);
    // ID is hidden again after each reload, and the current search and filter apply to the new
    // rows.
    table_->setColumnHidden(ID, true);
    apply_filters();
}

std::optional<long long> CaseCommunicationsTab::selected_id() const {
    return table_->selected_id();
}

// Takes a pointer to one of the three id signals, so the three buttons share one selection check.
void CaseCommunicationsTab::emit_for_selection(void (CaseCommunicationsTab::*signal)(qlonglong)) {
    const auto id = selected_id();
    if (id && *id != 0) {
        Q_EMIT(this->*signal)(*id);
    }
}

void CaseCommunicationsTab::apply_filters() {
    const QString search = search_->text().trimmed().toLower();
    const QString filter = filter_->currentText();
    // An empty search with "All" removes the filter instead of setting one that passes every row.
    if (search.isEmpty() && filter == FILTERS.front()) {
        model_->set_filter({});
    } else {
        // The lambda copies the search and filter text, so they change only when apply_filters
        // runs again. `stored` indexes the model's full row list.
        model_->set_filter([this, search, filter](int stored) {
            const TabRow& row = model_->rows()[static_cast<std::size_t>(stored)];
            const auto lower = [&row](int column) { return cell_text(row.value(column)).toLower(); };
            // Type filters match a substring of the lowercased type. For example, "Outlook Email"
            // passes Email and "Phone" passes Call.
            const QString type = lower(TYPE);
            bool filter_matches = true;
            if (filter == "Needs Review") {
                filter_matches = lower(REVIEW_STATUS) == "needs review";
            } else if (filter == "Unbilled") {
                filter_matches = lower(BILLING_STATUS) == "unbilled";
            } else if (filter == "Ignored") {
                filter_matches = lower(BILLING_STATUS) == "ignored";
            } else if (filter == "Email") {
                filter_matches = type.contains("email") || type.contains("outlook");
            } else if (filter == "Meeting") {
                filter_matches = type.contains("meeting") || type.contains("calendar");
            } else if (filter == "Call") {
                filter_matches = type.contains("call") || type.contains("phone");
            } else if (filter == "Text") {
                filter_matches = type.contains("text") || type.contains("sms");
            }
            // A row must pass the filter first; the search then needs only one matching column.
            if (!filter_matches || search.isEmpty()) {
                return filter_matches;
            }
            // Every column after ID is searched as lowercase text. For example, "  SMITH " is
            // trimmed to "smith" and matches "John Smith" in the contact column.
            for (int column = DATE_TIME; column <= REVIEW_STATUS; ++column) {
                if (lower(column).contains(search)) {
                    return true;
                }
            }
            return false;
        });
    }
    // Table or empty-state label is chosen from the row count the model reports once the filter is
    // set.
    show_rows_or_empty_state(table_, empty_, model_->rowCount() > 0);
}

}  // namespace qv::case_workspace_tabs
