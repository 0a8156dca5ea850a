/*
 * Builds the Dashboard page from five metric cards, a first-use panel and a mobile status panel,
 * and fills them from the database. The page widget keeps its cards in a map keyed by metric key
 * and places them in a grid whose shape follows the page width. resizeEvent picks 1, 2, 3 or 5
 * columns, and layout_cards rebuilds the grid only when that number changes. refresh_dashboard
 * reads every count and the latest sync time, inside one transaction when the connection has none
 * open, then pushes them through set_metric, set_first_use_state and set_mobile_status. The widget
 * itself never reads the database: its Refresh button only emits refresh_requested, and the
 * first-use button only reaches first_case_requested while no case exists.
 */
#include "app/dashboard.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QSizePolicy>
#include <QVBoxLayout>

#include <SQLiteCpp/Database.h>
#include <sqlite3.h>

#include <optional>
#include <stdexcept>
#include <string>

#include "app/dashboard_metrics.h"
#include "common/database.h"
#include "ui/dashboard_styles.h"
#include "ui/ui_accessibility.h"
#include "ui/ui_theme.h"

namespace qv::app {
namespace {

namespace styles = qv::dashboard_styles;
namespace theme = qv::ui_theme;

constexpr char RECEIVER_READY[] = "Receiver Ready";
constexpr char RECEIVER_OFF[] = "Receiver Off";
// This text is both the placeholder shown before any sync and the value that shown_last_sync maps
// back to an empty string.
constexpr char NEVER_SYNCED[] = "Never";

// Card grid: the 3-column layout uses a 6-column grid so that three cards take two columns each
// and the two cards of the second row take three each.
constexpr int WIDE_MIN_WIDTH = 1050;
constexpr int MEDIUM_MIN_WIDTH = 700;
// Thresholds for card_columns_for_width, checked from widest down; a width below NARROW_MIN_WIDTH
// gets a single column.
constexpr int NARROW_MIN_WIDTH = 440;
constexpr int MEDIUM_GRID_COLUMNS = 6;

// Creates a plain-text label owned by `parent`, so label or sync text that looks like markup is
// shown literally; the theme sets its point size and weight.
QLabel* text_label(const QString& text, QWidget* parent, qreal points, QFont::Weight weight,
                   bool word_wrap = false) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(word_wrap);
    theme::apply_text_role(label, points, weight);
    return label;
}

// The muted colour also holds where the widget is shown without the application sheet.
void set_muted_colour(QLabel* label) {
    label->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(theme::MUTED)));
}

}  // namespace

// Keeps the metric's label and supporting text as QStrings, so set_value can bring the supporting
// line back after a zero count has replaced it; the value reads "0" until the first set_value.
MetricCard::MetricCard(const DashboardMetric& metric, QWidget* parent)
    : QFrame(parent),
      label_text_(QString::fromUtf8(metric.label)),
      supporting_text_(QString::fromUtf8(metric.supporting_text)) {
    styles::mark_dashboard_card(this);
    setMinimumHeight(styles::CARD_MINIMUM_HEIGHT);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(theme::CARD_PADDING, theme::CARD_PADDING, theme::CARD_PADDING,
                               theme::CARD_PADDING);
    layout->setSpacing(theme::SPACE_SMALL);

    label_ = text_label(label_text_, this, styles::METRIC_LABEL_POINTS, QFont::DemiBold, true);
    // Each accessible name is prefixed with the metric label, so the three labels of one card, and
    // the labels of different cards, are told apart by assistive tools.
    label_->setAccessibleName(label_text_ + QStringLiteral(" metric label"));

    value_ = text_label(QStringLiteral("0"), this, styles::METRIC_VALUE_POINTS, QFont::Bold);
    styles::mark_metric_value(value_);
    value_->setAccessibleName(label_text_ + QStringLiteral(" value"));

    supporting_ = text_label(supporting_text_, this, styles::SUPPORTING_TEXT_POINTS, QFont::Normal, true);
    theme::mark_secondary_text(supporting_);
    set_muted_colour(supporting_);
    supporting_->setAccessibleName(label_text_ + QStringLiteral(" status"));

    layout->addWidget(label_);
    layout->addWidget(value_);
    layout->addWidget(supporting_);
    layout->addStretch(1);
}

// Zero replaces the supporting line with NOTHING_TO_ATTEND, and any other count, negative
// included, restores the metric's own line. For example, 0 cases shows "No items require
// attention" and 4 shows "Cases available for current work", with the accessible description
// "Active Cases: 4".
void MetricCard::set_value(std::int64_t value) {
    const QString text = QString::number(value);
    value_->setText(text);
    value_->setAccessibleDescription(label_text_ + QStringLiteral(": ") + text);
    supporting_->setText(value == 0 ? QString::fromLatin1(NOTHING_TO_ATTEND) : supporting_text_);
}

// Two equally stretched columns: the heading spans both in row 0, the captions sit in row 1 and
// the values in row 2. The panel starts as "Receiver Off" and "Never" until set_status is called.
OperationalStatusPanel::OperationalStatusPanel(QWidget* parent) : QFrame(parent) {
    styles::mark_dashboard_status_panel(this);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(theme::CARD_PADDING, theme::CARD_PADDING, theme::CARD_PADDING,
                             theme::CARD_PADDING);
    grid->setHorizontalSpacing(styles::SPACE_SECTION);
    grid->setVerticalSpacing(theme::SPACE_SMALL);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);

    auto* heading = text_label(QStringLiteral("Mobile Synchronization"), this, theme::SECTION_TITLE_POINTS,
                               QFont::DemiBold);
    grid->addWidget(heading, 0, 0, 1, 2);

    auto* receiver_caption =
        text_label(QStringLiteral("Receiver"), this, styles::STATUS_LABEL_POINTS, QFont::DemiBold);
    theme::mark_secondary_text(receiver_caption);
    auto* sync_caption = text_label(QStringLiteral("Last successful sync"), this, styles::STATUS_LABEL_POINTS,
                                    QFont::DemiBold);
    theme::mark_secondary_text(sync_caption);
    grid->addWidget(receiver_caption, 1, 0);
    grid->addWidget(sync_caption, 1, 1);

    receiver_value_ =
        text_label(QString::fromLatin1(RECEIVER_OFF), this, styles::STATUS_VALUE_POINTS, QFont::DemiBold);
    sync_value_ = text_label(QString::fromLatin1(NEVER_SYNCED), this, styles::STATUS_VALUE_POINTS,
                             QFont::DemiBold, true);
    grid->addWidget(receiver_value_, 2, 0);
    grid->addWidget(sync_value_, 2, 1);
}

void OperationalStatusPanel::set_status(bool receiver_running, const QString& last_sync) {
    receiver_value_->setText(QString::fromLatin1(receiver_running ? RECEIVER_READY : RECEIVER_OFF));
    // An empty `last_sync` falls back to NEVER_SYNCED; any other text is shown exactly as given.
    sync_value_->setText(last_sync.isEmpty() ? QString::fromLatin1(NEVER_SYNCED) : last_sync);
}

// Starts with empty texts; the heading, description and button text come only from set_content.
FirstUsePanel::FirstUsePanel(QWidget* parent) : QFrame(parent) {
    styles::mark_dashboard_status_panel(this);
    setAccessibleName(QStringLiteral("Getting started"));

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(theme::CARD_PADDING, theme::CARD_PADDING, theme::CARD_PADDING,
                               theme::CARD_PADDING);
    layout->setSpacing(styles::SPACE_SECTION);

    auto* text = new QVBoxLayout;
    text->setSpacing(theme::SPACE_SMALL);
    heading_ = text_label(QString(), this, theme::SECTION_TITLE_POINTS, QFont::DemiBold, true);
    description_ = text_label(QString(), this, styles::SUPPORTING_TEXT_POINTS, QFont::Normal, true);
    theme::mark_secondary_text(description_);
    text->addWidget(heading_);
    text->addWidget(description_);
    layout->addLayout(text, 1);

    button_ = theme::mark_primary_action(new QPushButton(this));
    layout->addWidget(button_, 0, Qt::AlignVCenter);
    // The click is passed on as action_requested, and the owner decides what it means.
    connect(button_, &QPushButton::clicked, this, &FirstUsePanel::action_requested);
}

void FirstUsePanel::set_content(const QString& heading, const QString& description,
                                const QString& button_text) {
    heading_->setText(heading);
    description_->setText(description);
    button_->setText(button_text);
    // The button's accessible name is set again on every set_content, so it follows the current
    // button text.
    ui_accessibility::set_accessible(button_, button_text);
}

// The page is built top to bottom: header, the hidden first-use panel, the card grid, the status
// panel, and a final stretch that keeps the content at the top.
DashboardWidget::DashboardWidget(QWidget* parent) : QWidget(parent) {
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(styles::SPACE_SECTION);

    auto* header = new QHBoxLayout;
    header->setSpacing(theme::SPACE_STANDARD);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(theme::SPACE_SMALL);
    titles->addWidget(text_label(QStringLiteral("Dashboard"), this, theme::PAGE_TITLE_POINTS, QFont::Bold));
    auto* subtitle =
        text_label(QStringLiteral("Overview of cases, communications, billing, and mobile intake"), this,
                   theme::PAGE_SUBTITLE_POINTS, QFont::Normal, true);
    set_muted_colour(subtitle);
    titles->addWidget(subtitle);
    header->addLayout(titles, 1);
    refresh_button_ = new QPushButton(QStringLiteral("Refresh"), this);
    ui_accessibility::set_accessible(refresh_button_, QStringLiteral("Refresh Dashboard"));
    header->addWidget(refresh_button_, 0, Qt::AlignTop);
    page->addLayout(header);
    connect(refresh_button_, &QPushButton::clicked, this, &DashboardWidget::refresh_requested);

    // Hidden until the first refresh says whether a case exists.
    first_use_panel_ = new FirstUsePanel(this);
    first_use_panel_->hide();
    page->addWidget(first_use_panel_);
    connect(first_use_panel_, &FirstUsePanel::action_requested, this, &DashboardWidget::on_first_use_action);

    card_grid_ = new QGridLayout;
    card_grid_->setContentsMargins(0, 0, 0, 0);
    card_grid_->setSpacing(theme::SPACE_STANDARD);
    for (const auto& metric : DASHBOARD_METRICS) {
        // Cards are keyed by the metric key; set_metric, card() and layout_cards all look them up
        // through that same key.
        cards_.insert(QString::fromLatin1(metric.key), new MetricCard(metric, this));
    }
    // QGridLayout leaves out the spacing at a column boundary that a spanning card covers in every
    // row, which would make the spanning cards of the 3-column layout wider than their neighbours.
    // A row that never holds a card keeps the spacing at every boundary.
    card_grid_->setRowMinimumHeight(static_cast<int>(DASHBOARD_METRICS.size()), 0);
    page->addLayout(card_grid_);
    // card_columns_ is still 0 here, so this first call cannot return early; a 3-column layout is
    // in place until a resize picks the count for the real width.
    layout_cards(3);

    status_panel_ = new OperationalStatusPanel(this);
    page->addWidget(status_panel_);
    page->addStretch(1);
}

// QMap::value returns nullptr for an unknown key, and that is turned into std::out_of_range naming
// the key, rather than a null dereference.
void DashboardWidget::set_metric(const QString& key, std::int64_t value) {
    MetricCard* target = cards_.value(key);
    if (target == nullptr) {
        throw std::out_of_range("Unknown dashboard metric: " + key.toStdString());
    }
    target->set_value(value);
}

// A count of zero or below shows the panel with the first-case offer. Clearing first_use_action_
// when cases exist means a later button click emits nothing.
void DashboardWidget::set_first_use_state(std::int64_t case_count) {
    if (case_count > 0) {
        first_use_action_.clear();
        first_use_panel_->hide();
        return;
    }
    first_use_action_ = QString::fromLatin1(FIRST_CASE_ACTION);
    first_use_panel_->set_content(
        QStringLiteral("Start with your first case"),
        QStringLiteral("Create a case, capture communications, review and assign them, then explicitly "
                       "create time entries. Captures never become billable time automatically."),
        QStringLiteral("Create First Case"));
    first_use_panel_->show();
}

// Emits only while the first-case action is on offer, so a click arriving after a case exists and
// the panel was hidden is ignored.
void DashboardWidget::on_first_use_action() {
    if (first_use_action_ == QLatin1String(FIRST_CASE_ACTION)) {
        Q_EMIT first_case_requested();
    }
}

void DashboardWidget::set_mobile_status(bool receiver_running, const QString& last_sync) {
    status_panel_->set_status(receiver_running, last_sync);
}

// Maps the "Never" placeholder back to an empty string, so passing the result to set_mobile_status
// shows the same text again.
QString DashboardWidget::shown_last_sync() const {
    const QString shown = status_panel_->sync_value()->text();
    return shown == QLatin1String(NEVER_SYNCED) ? QString() : shown;
}

// For example, 1200 gives 5, 800 gives 3, 500 gives 2, and 300, like a zero or negative width,
// gives 1.
int DashboardWidget::card_columns_for_width(int width) {
    if (width >= WIDE_MIN_WIDTH) {
        return 5;
    }
    if (width >= MEDIUM_MIN_WIDTH) {
        return 3;
    }
    if (width >= NARROW_MIN_WIDTH) {
        return 2;
    }
    return 1;
}

void DashboardWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The column count follows the widget's new width; layout_cards does nothing unless that count
    // changes.
    layout_cards(card_columns_for_width(event->size().width()));
}

void DashboardWidget::layout_cards(int columns) {
    // Resizes that stay within one width band return here and leave the grid untouched.
    if (columns == card_columns_) {
        return;
    }
    for (MetricCard* each : std::as_const(cards_)) {
        // Takes each card out of the grid without destroying it; the card stays a child of the
        // widget, so it can be placed again below.
        card_grid_->removeWidget(each);
    }
    // Columns left over from a wider layout must not keep a share of the width.
    for (int column = 0; column < card_grid_->columnCount(); ++column) {
        card_grid_->setColumnStretch(column, 0);
    }

    // Matches `columns` except in the 3-column case, which uses the 6-column grid.
    int grid_columns = columns;
    for (std::size_t i = 0; i < DASHBOARD_METRICS.size(); ++i) {
        MetricCard* each = cards_.value(QString::fromLatin1(DASHBOARD_METRICS[i].key));
        const int index = static_cast<int>(i);
        // For 3 columns, cards 0 to 2 start at grid columns 0, 2 and 4 and span two each, and
        // cards 3 and 4 start at columns 0 and 3 and span three each, filling six columns in both
        // rows.
        if (columns == 3) {
            grid_columns = MEDIUM_GRID_COLUMNS;
            if (index < 3) {
                card_grid_->addWidget(each, 0, index * 2, 1, 2);
            } else {
                card_grid_->addWidget(each, 1, (index - 3) * 3, 1, 3);
            }
        } else {
            // Row-major placement: with 2 columns, card 4 goes to row 2, column 0; with 5 columns,
            // every card sits in row 0.
            card_grid_->addWidget(each, index / columns, index % columns);
        }
    }
    for (int column = 0; column < grid_columns; ++column) {
        // Equal stretch across only the columns in use gives every column the same share of the
        // width.
        card_grid_->setColumnStretch(column, 1);
    }
    card_columns_ = columns;
}

// Reads everything first and only then updates the widgets, so an exception thrown by a read
// reaches the caller before any card has changed.
void refresh_dashboard(DashboardWidget& dashboard, SQLite::Database& db, bool receiver_running) {
    DashboardCounts counts;
    std::optional<std::string> last_sync;
    {
        // One snapshot for all reads, so the counts agree with each other. A caller already inside
        // a transaction provides that snapshot itself.
        std::optional<db::Transaction> snapshot;
        // A nonzero autocommit flag means no transaction is open on this connection, so one is
        // opened here; otherwise the reads run inside the caller's transaction, which is left for
        // the caller to end.
        if (sqlite3_get_autocommit(db.getHandle()) != 0) {
            snapshot.emplace(db);
        }
        counts = read_dashboard_counts(db);
        last_sync = latest_sync_time(db);
        if (snapshot) {
            // Commit only ends the read transaction, since nothing was written.
            snapshot->commit();
        }
    }

    // These keys must match DASHBOARD_METRICS, or set_metric throws std::out_of_range.
    dashboard.set_metric(QStringLiteral("cases"), counts.cases);
    dashboard.set_metric(QStringLiteral("mobile"), counts.pending_mobile_items);
    dashboard.set_metric(QStringLiteral("communications"), counts.communications_to_review);
    dashboard.set_metric(QStringLiteral("time"), counts.uninvoiced_time_entries);
    dashboard.set_metric(QStringLiteral("invoices"), counts.invoices);
    dashboard.set_first_use_state(counts.cases);
    // A device that never synced gives nullopt, which becomes an empty string and is shown as
    // "Never".
    dashboard.set_mobile_status(receiver_running, last_sync ? QString::fromStdString(*last_sync) : QString());
}

}  // namespace qv::app
