#pragma once
// How windows meet the keyboard and the screen, applied to every window when it is shown:
//   - Enter in a dialog presses only a button of its button box (Save or OK, else the box's
//     first) or a button the dialog made its default on purpose; any other push button is
//     pressed by Space or a click, never by Enter because it has focus or comes first;
//   - Tab and Shift+Tab leave a date field instead of stepping through its day, month and year;
//   - a window is never larger than the available area of its screen (its layout permitting).
#include <QSize>

class QEvent;
class QObject;
class QWidget;

namespace qv::window_fit {

// The smallest screen every dialog and message must be fully usable on: a 1366 x 768 laptop
// with a taskbar, or 1920 x 1080 at 150 %, in logical pixels.
inline constexpr QSize SMALLEST_SCREEN{1280, 650};

// Push buttons outside the root's button boxes stop being auto-default; buttons that are
// default already keep it. Does nothing for a root that is not a dialog.
void keep_enter_safe(QWidget* root);

// Shrinks a top-level window that is larger than the available geometry of its screen, down to
// its minimum size at most. Dialogs are then placed on the screen by the toolkit.
void fit_to_screen(QWidget* window);

// For the application-wide filter: true when `event` was Tab or Shift+Tab on a date field and
// the focus has moved to the next or previous control.
bool leave_date_field_on_tab(QObject* watched, QEvent* event);

// The size a top-level widget cannot be made smaller than: its minimum size or, with a layout,
// the layout's total minimum size.
QSize enforced_minimum_size(const QWidget* window);

}  // namespace qv::window_fit
