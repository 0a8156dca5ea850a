#pragma once
// The Dashboard page: five attention counts as cards that reflow with the page width, the phone
// receiver's state with the latest sync, and the invitation to create the first case.
#include <QFrame>
#include <QMap>
#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>

class QGridLayout;
class QLabel;
class QPushButton;
class QResizeEvent;

namespace SQLite {
class Database;
}

namespace qv::app {

struct DashboardMetric {
    const char* key;
    const char* label;
    const char* supporting_text;
};

// The cards in display order.
inline constexpr std::array<DashboardMetric, 5> DASHBOARD_METRICS{{
    {"cases", "Active Cases", "Cases available for current work"},
    {"mobile", "Pending Mobile Items", "Items awaiting review"},
    {"communications", "Communications Needing Review", "Unlinked communications"},
    {"time", "Uninvoiced Time", "Time entries ready for billing"},
    {"invoices", "Invoices", "Invoices created across all cases"},
}};

// Supporting text of a card whose count is zero.
inline constexpr char NOTHING_TO_ATTEND[] = "No items require attention";

// One count: its label, the value and a line saying what the value means.
class MetricCard : public QFrame {
    Q_OBJECT

public:
    explicit MetricCard(const DashboardMetric& metric, QWidget* parent = nullptr);

    // Shows the count and words the supporting line for it.
    void set_value(std::int64_t value);

    QLabel* label_label() const { return label_; }
    QLabel* value_label() const { return value_; }
    QLabel* supporting_label() const { return supporting_; }

private:
    QString label_text_;
    QString supporting_text_;
    QLabel* label_ = nullptr;
    QLabel* value_ = nullptr;
    QLabel* supporting_ = nullptr;
};

// Whether the phone receiver runs and when a phone last synced.
class OperationalStatusPanel : public QFrame {
    Q_OBJECT

public:
    explicit OperationalStatusPanel(QWidget* parent = nullptr);

    // An empty `last_sync` shows "Never".
    void set_status(bool receiver_running, const QString& last_sync);

    QLabel* receiver_value() const { return receiver_value_; }
    QLabel* sync_value() const { return sync_value_; }

private:
    QLabel* receiver_value_ = nullptr;
    QLabel* sync_value_ = nullptr;
};

// A heading, a description and one primary button that suggests the next step.
class FirstUsePanel : public QFrame {
    Q_OBJECT

public:
    explicit FirstUsePanel(QWidget* parent = nullptr);

    void set_content(const QString& heading, const QString& description, const QString& button_text);

    QLabel* heading_label() const { return heading_; }
    QLabel* description_label() const { return description_; }
    QPushButton* action_button() const { return button_; }

Q_SIGNALS:
    void action_requested();

private:
    QLabel* heading_ = nullptr;
    QLabel* description_ = nullptr;
    QPushButton* button_ = nullptr;
};

class DashboardWidget : public QWidget {
    Q_OBJECT

public:
    // What the first-use panel offers while no case exists.
    static constexpr char FIRST_CASE_ACTION[] = "case";

    explicit DashboardWidget(QWidget* parent = nullptr);

    // Shows `value` on the card of `key` (one of DASHBOARD_METRICS); throws std::out_of_range for
    // any other key.
    void set_metric(const QString& key, std::int64_t value);
    // Hides the first-use panel once a case exists; otherwise offers the first case.
    void set_first_use_state(std::int64_t case_count);
    // An empty `last_sync` shows "Never".
    void set_mobile_status(bool receiver_running, const QString& last_sync);
    // The sync time as shown, so a receiver start or stop can keep it while changing the state.
    QString shown_last_sync() const;

    // Cards per row in the current layout: 1, 2, 3 or 5 (0 before the first layout).
    int card_columns() const { return card_columns_; }
    // The first-use action on offer: FIRST_CASE_ACTION, or empty while the panel is hidden.
    QString first_use_action() const { return first_use_action_; }

    MetricCard* card(const QString& key) const { return cards_.value(key); }
    QGridLayout* card_grid() const { return card_grid_; }
    FirstUsePanel* first_use_panel() const { return first_use_panel_; }
    OperationalStatusPanel* status_panel() const { return status_panel_; }
    QPushButton* refresh_button() const { return refresh_button_; }

    // Cards per row for a page `width` pixels wide.
    static int card_columns_for_width(int width);

Q_SIGNALS:
    void refresh_requested();
    void first_case_requested();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layout_cards(int columns);
    void on_first_use_action();

    QMap<QString, MetricCard*> cards_;
    QGridLayout* card_grid_ = nullptr;
    int card_columns_ = 0;
    FirstUsePanel* first_use_panel_ = nullptr;
    OperationalStatusPanel* status_panel_ = nullptr;
    QPushButton* refresh_button_ = nullptr;
    QString first_use_action_;
};

// The page's refresh: the five counts, the first-use state and the mobile status, read from `db`
// in one read transaction (unless the caller already has one open).
void refresh_dashboard(DashboardWidget& dashboard, SQLite::Database& db, bool receiver_running);

}  // namespace qv::app
