/*
 * Lists the controller's open timers in a three-column table and acts on the selected one through
 * the TimerController. Each row stores its timer id in the case cell's UserRole data, so rows are
 * matched by id, not by position. The controller's timers_changed signal rebuilds every row, while
 * ticked only rewrites the elapsed cells, which assumes the rows still follow the order of
 * controller_.open(). The type and memo fields belong to memo_timer_id_. A typed memo is held as
 * dirty and written after a pause, before any button action, on a change of timer, or when the
 * dialog hides.
 */
#include "timers/ui/open_timers_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "common/constants.h"
#include "records/ui/case_selectors.h"
#include "timers/timer_rounding.h"
#include "timers/ui/timer_controller.h"
#include "ui/ui_accessibility.h"
#include "ui/ui_theme.h"

namespace qv::timers_ui {

namespace {

// Each keystroke restarts the single-shot memo_save_ timer, so a burst of typing is written once,
// 600 ms after the last key.
constexpr int MEMO_SAVE_DELAY_MS = 600;

QString state_text(const timers::Timer& timer) {
    return timer.running() ? QStringLiteral("Running") : QStringLiteral("Paused");
}

}  // namespace

OpenTimersDialog::OpenTimersDialog(TimerController& controller, QWidget* parent)
    : QDialog(parent), controller_(controller) {
    setWindowTitle(QStringLiteral("Open Timers"));
    setObjectName(QStringLiteral("openTimersDialog"));
    resize(600, 480);
    auto* layout = ui_theme::configure_dialog_layout(new QVBoxLayout(this));

    add_table(layout);
    add_actions(layout);
    add_details(layout);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Close, this);
    layout->addWidget(box);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);

    connect_details();
    connect_actions();
    // On the first fill there is no earlier selection to keep, so the first row is selected by
    // hand to enable the buttons and load its memo and type.
    refill();
    if (table_->rowCount() > 0) {
        table_->selectRow(0);
    }
    table_->setFocus();
}

void OpenTimersDialog::add_table(QVBoxLayout* layout) {
    table_ = new QTableWidget(0, 3, this);
    table_->setHorizontalHeaderLabels(
        {QStringLiteral("Case"), QStringLiteral("Elapsed"), QStringLiteral("State")});
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->verticalHeader()->setVisible(false);
    table_->horizontalHeader()->setSectionResizeMode(CASE_COLUMN, QHeaderView::Stretch);
    table_->setColumnWidth(ELAPSED_COLUMN, 100);
    table_->setColumnWidth(STATE_COLUMN, 90);
    ui_accessibility::configure_accessible_table(
        table_, QStringLiteral("Open timers"),
        QStringLiteral("Running and paused timers with their cases. Use arrow keys to select a row."));
    table_->setMinimumHeight(150);
    layout->addWidget(table_, 1);
}

void OpenTimersDialog::add_actions(QVBoxLayout* layout) {
    auto* actions = new QHBoxLayout();
    resume_button_ = ui_theme::mark_primary_action(new QPushButton(QStringLiteral("Resume"), this));
    pause_button_ = new QPushButton(QStringLiteral("Pause"), this);
    stop_button_ = new QPushButton(QStringLiteral("Stop"), this);
    discard_button_ = ui_theme::mark_destructive_action(new QPushButton(QStringLiteral("Discard"), this));
    // With auto-default off, a focused button does not become the dialog's default, so Enter does
    // not trigger it just because it has focus.
    for (QPushButton* button : {resume_button_, pause_button_, stop_button_, discard_button_}) {
        button->setAutoDefault(false);
        actions->addWidget(button);
    }
    actions->addStretch(1);
    layout->addLayout(actions);
}

void OpenTimersDialog::add_details(QVBoxLayout* layout) {
    auto* type_label = new QLabel(QStringLiteral("Type:"), this);
    type_selector_ = new QComboBox(this);
    // The last item added here is the fallback that selection_changed picks when a timer's type is
    // not in the list.
    for (std::string_view type : COMMUNICATION_TYPES) {
        type_selector_->addItem(QString::fromUtf8(type.data(), static_cast<qsizetype>(type.size())));
    }
    ui_accessibility::associate_label(type_label, type_selector_, QStringLiteral("Timer type"));
    auto* type_row = new QHBoxLayout();
    type_row->addWidget(type_label);
    type_row->addWidget(type_selector_, 1);
    layout->addLayout(type_row);
    auto* memo_label = new QLabel(QStringLiteral("Memo:"), this);
    memo_edit_ = new QPlainTextEdit(this);
    memo_edit_->setTabChangesFocus(true);
    memo_edit_->setMinimumHeight(72);
    memo_edit_->setMaximumHeight(110);
    ui_accessibility::associate_label(memo_label, memo_edit_, QStringLiteral("Timer memo"));
    layout->addWidget(memo_label);
    layout->addWidget(memo_edit_);
}

// The memo is saved a moment after typing stops; a new type is saved at once.
void OpenTimersDialog::connect_details() {
    memo_save_ = new QTimer(this);
    memo_save_->setSingleShot(true);
    memo_save_->setInterval(MEMO_SAVE_DELAY_MS);
    connect(memo_save_, &QTimer::timeout, this, &OpenTimersDialog::save_pending_memo);
    // filling_ is true while selection_changed loads a timer's memo, so that programmatic
    // setPlainText is not taken for typing.
    connect(memo_edit_, &QPlainTextEdit::textChanged, this, [this]() {
        if (!filling_) {
            memo_dirty_ = true;
            memo_save_->start();
        }
    });
    // The type is written at once, and only when a timer is shown; loading a timer's type under
    // filling_ writes nothing.
    connect(type_selector_, &QComboBox::currentTextChanged, this, [this](const QString& type) {
        if (!filling_ && memo_timer_id_) {
            controller_.set_type(*memo_timer_id_, type);
        }
    });
}

void OpenTimersDialog::connect_actions() {
    // Every action first writes any pending memo, because stopping, discarding or refilling could
    // otherwise switch or remove the timer before the delayed save runs. With no selected row the
    // click does nothing.
    const auto with_selection = [this](auto action) {
        return [this, action]() {
            save_pending_memo();
            if (const auto id = selected_timer_id()) {
                action(*id);
            }
        };
    };
    connect(resume_button_, &QPushButton::clicked, this,
            with_selection([this](long long id) { controller_.resume_timer(id, this); }));
    connect(pause_button_, &QPushButton::clicked, this,
            with_selection([this](long long id) { controller_.pause_timer(id, this); }));
    connect(stop_button_, &QPushButton::clicked, this,
            with_selection([this](long long id) { controller_.stop_timer(id, this); }));
    connect(discard_button_, &QPushButton::clicked, this,
            with_selection([this](long long id) { controller_.discard_timer(id, this); }));
    connect(table_, &QTableWidget::itemSelectionChanged, this, &OpenTimersDialog::selection_changed);
    connect(&controller_, &TimerController::timers_changed, this, &OpenTimersDialog::refill);
    connect(&controller_, &TimerController::ticked, this, &OpenTimersDialog::update_elapsed);
}

std::optional<long long> OpenTimersDialog::selected_timer_id() const {
    const int row = table_->currentRow();
    const QTableWidgetItem* item = row < 0 ? nullptr : table_->item(row, CASE_COLUMN);
    // Both checks are needed: after clearSelection the current row can remain set without being
    // selected, and that row must not count as a choice.
    if (item == nullptr || !table_->selectionModel()->isRowSelected(row, {})) {
        return std::nullopt;
    }
    return item->data(Qt::UserRole).toLongLong();
}

bool OpenTimersDialog::select_timer(long long timer_id) {
    for (int row = 0; row < table_->rowCount(); ++row) {
        if (table_->item(row, CASE_COLUMN)->data(Qt::UserRole).toLongLong() == timer_id) {
            table_->selectRow(row);
            return true;
        }
    }
    return false;
}

// The id is read before the rows are rewritten, because the timers may be reordered or gone
// afterwards. If the kept timer is gone, no row is selected and the buttons and fields are
// disabled.
void OpenTimersDialog::refill() {
    const auto keep = selected_timer_id();
    {
        // Blocking the table's signals stops clearSelection and selectRow from calling
        // selection_changed on a half-filled table; it is called once below, after the blocker is
        // released.
        QSignalBlocker blocker(table_);
        const auto& open = controller_.open();
        table_->setRowCount(static_cast<int>(open.size()));
        int row = 0;
        for (const auto& timer : open) {
            auto* name =
                records_ui::set_table_item(table_, row, CASE_COLUMN, QString::fromStdString(timer.case_name));
            name->setData(Qt::UserRole, QVariant::fromValue(static_cast<qlonglong>(timer.id)));
            records_ui::set_table_item(
                table_, row, ELAPSED_COLUMN,
                QString::fromStdString(timers::format_elapsed(controller_.shown_seconds(timer))));
            records_ui::set_table_item(table_, row, STATE_COLUMN, state_text(timer));
            ++row;
        }
        table_->clearSelection();
        if (keep) {
            for (int r = 0; r < table_->rowCount(); ++r) {
                if (table_->item(r, CASE_COLUMN)->data(Qt::UserRole).toLongLong() == *keep) {
                    table_->selectRow(r);
                }
            }
        }
    }
    selection_changed();
}

// The loop stops at the shorter of the table and the controller's list, so a list that changed
// size before the next refill is never indexed past its end.
void OpenTimersDialog::update_elapsed() {
    const auto& open = controller_.open();
    for (int row = 0; row < table_->rowCount() && row < static_cast<int>(open.size()); ++row) {
        if (QTableWidgetItem* cell = table_->item(row, ELAPSED_COLUMN)) {
            const auto& timer = open[static_cast<std::size_t>(row)];
            cell->setText(QString::fromStdString(timers::format_elapsed(controller_.shown_seconds(timer))));
        }
    }
}

// The buttons follow the state: Resume only for a paused timer, Pause only for a running one, and
// Stop and Discard for either.
void OpenTimersDialog::selection_changed() {
    const auto id = selected_timer_id();
    const timers::Timer* timer = nullptr;
    for (const auto& candidate : controller_.open()) {
        if (id && candidate.id == *id) {
            timer = &candidate;
        }
    }
    resume_button_->setEnabled(timer != nullptr && !timer->running());
    pause_button_->setEnabled(timer != nullptr && timer->running());
    stop_button_->setEnabled(timer != nullptr);
    discard_button_->setEnabled(timer != nullptr);
    type_selector_->setEnabled(timer != nullptr);
    memo_edit_->setEnabled(timer != nullptr);
    const std::optional<long long> shown = timer ? std::optional<long long>(timer->id) : std::nullopt;
    // The same timer keeps its field contents, so a refill during typing does not overwrite the
    // unsaved text.
    if (shown == memo_timer_id_) {
        return;  // the same timer: what is being typed stays
    }
    // The pending memo must be written before memo_timer_id_ changes; otherwise it would go to the
    // newly selected timer.
    save_pending_memo();
    filling_ = true;
    memo_timer_id_ = shown;
    memo_edit_->setPlainText(timer ? QString::fromStdString(timer->memo) : QString());
    const int type_index = timer ? type_selector_->findText(QString::fromStdString(timer->type)) : -1;
    // With no timer, or a type that is not listed, the last item is shown; filling_ keeps this
    // from being written as a new type.
    type_selector_->setCurrentIndex(type_index >= 0 ? type_index : type_selector_->count() - 1);
    filling_ = false;
}

// The timer is stopped first so it cannot fire a second save. The dirty flag is cleared before the
// controller call, so a save that triggers refill and selection_changed does not write the memo
// again. Text typed while no timer is shown is dropped.
void OpenTimersDialog::save_pending_memo() {
    memo_save_->stop();
    if (!memo_dirty_) {
        return;
    }
    memo_dirty_ = false;
    if (memo_timer_id_) {
        controller_.set_memo(*memo_timer_id_, memo_edit_->toPlainText());
    }
}

// Close rejects and hides the dialog, so writing here keeps text typed in the last 600 ms before
// closing.
void OpenTimersDialog::hideEvent(QHideEvent* event) {
    save_pending_memo();
    QDialog::hideEvent(event);
}

}  // namespace qv::timers_ui
