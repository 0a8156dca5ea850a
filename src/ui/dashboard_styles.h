#pragma once
// Text roles, sizes and markers of the dashboard's cards and panels. The rules that draw the
// markers live in the application style sheet (ui_theme).
#include "ui/ui_theme.h"

namespace qv::dashboard_styles {

// Text roles, in points.
inline constexpr int METRIC_LABEL_POINTS = 10;
inline constexpr int METRIC_VALUE_POINTS = 22;
inline constexpr int SUPPORTING_TEXT_POINTS = 9;
inline constexpr int STATUS_LABEL_POINTS = 9;
inline constexpr int STATUS_VALUE_POINTS = 12;

// Pixels.
inline constexpr int SPACE_SECTION = 20;
inline constexpr int CARD_MINIMUM_HEIGHT = 116;

// Boolean dynamic properties the style sheet selects on.
inline constexpr char DASHBOARD_CARD[] = "dashboardCard";
inline constexpr char METRIC_VALUE[] = "metricValue";
inline constexpr char DASHBOARD_STATUS_PANEL[] = "dashboardStatusPanel";

// White card with a soft border.
template <class W>
W* mark_dashboard_card(W* frame) {
    ui_theme::set_marker(frame, DASHBOARD_CARD);
    return frame;
}
// Navy value label of a card.
template <class W>
W* mark_metric_value(W* label) {
    ui_theme::set_marker(label, METRIC_VALUE);
    return label;
}
// Soft panel with a teal left edge.
template <class W>
W* mark_dashboard_status_panel(W* frame) {
    ui_theme::set_marker(frame, DASHBOARD_STATUS_PANEL);
    return frame;
}

}  // namespace qv::dashboard_styles
