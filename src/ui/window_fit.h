#pragma once
// How windows meet the keyboard and the screen, applied to every window when it is shown:
//   - Enter in a dialog presses only a button of its button box (Save or OK, else the box's
//     first) or a button the dialog made its default on purpose; any other push button is
//     pressed by Space or a click, never by Enter because it has focus or comes first;
//   - Tab and Shift+Tab leave a date field instead of stepping through its day, month and year;
//   - a window is never larger than the available area of its screen (its layout permitting).
#include <QSize>

class QDialog;
class QEvent;
class QObject;
class QVBoxLayout;
class QWidget;

namespace qv::window_fit {

// The smallest screen every dialog and message must be fully usable on: a 1366 x 768 laptop
// with a taskbar, or 1920 x 1080 at 150 %, in logical pixels.
inline constexpr QSize SMALLEST_SCREEN{1280, 650};
// What a 1366 x 768 laptop at 150 % leaves, in logical pixels, below a taskbar: the larger
// dialogs scroll their content to fit in it.
inline constexpr QSize SMALL_LAPTOP_AT_150{910, 480};

// Push buttons outside the root's button boxes stop being auto-default; buttons that are
// default already keep it. Does nothing for a root that is not a dialog.
void keep_enter_safe(QWidget* root);

// Shrinks a top-level window that is larger than the available geometry of its screen, down to
// its minimum size at most. Dialogs are then placed on the screen by the toolkit.
void fit_to_screen(QWidget* window);

// The layout to build a large dialog's content in. It sits in a frameless scroll area that fills
// the dialog, so a screen smaller than the content (1366 x 768 at 150 %) still shows the whole
// dialog with its content scrolling; where the content fits, nothing scrolls.
QVBoxLayout* scrolling_content_layout(QDialog* dialog);

// For the application-wide filter: true when `event` was Tab or Shift+Tab on a date field and
// the focus has moved to the next or previous control.
bool leave_date_field_on_tab(QObject* watched, QEvent* event);

// The size a top-level widget cannot be made smaller than: its minimum size or, with a layout,
// the layout's total minimum size.
QSize enforced_minimum_size(const QWidget* window);

}  // namespace qv::window_fit
