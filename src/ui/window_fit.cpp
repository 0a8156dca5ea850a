#include "ui/window_fit.h"

#include <QDateTimeEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace qv::window_fit {

namespace {

// The room a window manager's frame takes around a window that has none yet: a title bar and
// thin borders.
constexpr int FRAME_ALLOWANCE_WIDTH = 16;
constexpr int FRAME_ALLOWANCE_HEIGHT = 40;
constexpr char CONTENT_SCROLL_AREA[] = "dialogContentScrollArea";

bool inside_button_box(const QWidget* widget, const QWidget* root) {
    for (const QWidget* parent = widget->parentWidget(); parent != nullptr && parent != root;
         parent = parent->parentWidget()) {
        if (qobject_cast<const QDialogButtonBox*>(parent) != nullptr) {
            return true;
        }
    }
    return false;
}

// Moves the keyboard focus along the window's focus chain as Tab does. The window's own
// implementation is reached through a pointer to the base class member: calling it keeps the
// focus chain and its rules (visible, enabled, accepts Tab) exactly as the toolkit has them.
struct FocusChain : QWidget {
    static bool move(QWidget* window, bool next) {
        return (window->*(&FocusChain::focusNextPrevChild))(next);
    }
};

}  // namespace

void keep_enter_safe(QWidget* root) {
    if (qobject_cast<QDialog*>(root) == nullptr) {
        return;
    }
    for (QPushButton* button : root->findChildren<QPushButton*>()) {
        if (!button->isDefault() && !inside_button_box(button, root)) {
            button->setAutoDefault(false);
        }
    }
}

QSize enforced_minimum_size(const QWidget* window) {
    QSize minimum = window->minimumSize();
    if (const QLayout* layout = window->layout();
        layout != nullptr && layout->sizeConstraint() != QLayout::SetNoConstraint) {
        minimum = minimum.expandedTo(layout->totalMinimumSize());
    }
    return minimum;
}

void fit_to_screen(QWidget* window) {
    if (window == nullptr || !window->isWindow() || window->screen() == nullptr) {
        return;
    }
    const QRect available = window->screen()->availableGeometry();
    QSize frame = window->frameGeometry().size() - window->geometry().size();
    if (frame.isEmpty()) {
        frame = QSize(FRAME_ALLOWANCE_WIDTH, FRAME_ALLOWANCE_HEIGHT);
    }
    const QSize room = (available.size() - frame).expandedTo(enforced_minimum_size(window));
    QSize wanted = window->size();
    // A dialog whose content scrolls opens large enough for the whole content where the screen
    // has room, so only a small screen makes it scroll.
    if (const auto* scroll = window->findChild<QScrollArea*>(CONTENT_SCROLL_AREA, Qt::FindDirectChildrenOnly);
        scroll != nullptr && scroll->widget() != nullptr) {
        wanted = wanted.expandedTo(scroll->widget()->minimumSizeHint());
    }
    const QSize fitted = wanted.boundedTo(room);
    if (fitted == window->size()) {
        return;
    }
    const bool grown = fitted.width() > window->width() || fitted.height() > window->height();
    window->resize(fitted);
    if (grown) {
        // Placed for its smaller size: keep the larger frame inside the available area.
        const QPoint at = window->pos();
        const int x = std::clamp(at.x(), available.left(),
                                 std::max(available.left(), available.right() + 1 - fitted.width() - frame.width()));
        const int y = std::clamp(at.y(), available.top(),
                                 std::max(available.top(), available.bottom() + 1 - fitted.height() - frame.height()));
        if (QPoint(x, y) != at) {
            window->move(x, y);
        }
    }
}

QVBoxLayout* scrolling_content_layout(QDialog* dialog) {
    auto* outer = new QVBoxLayout(dialog);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(dialog);
    scroll->setObjectName(QLatin1String(CONTENT_SCROLL_AREA));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("dialogContent"));
    scroll->setWidget(content);
    outer->addWidget(scroll);
    return new QVBoxLayout(content);
}

bool leave_date_field_on_tab(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) {
        return false;
    }
    // The key reaches the field or the line edit inside it, which has the focus.
    auto* edit = qobject_cast<QDateTimeEdit*>(watched);
    if (edit == nullptr && qobject_cast<QLineEdit*>(watched) != nullptr) {
        edit = qobject_cast<QDateTimeEdit*>(watched->parent());
    }
    if (edit == nullptr) {
        return false;
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    const Qt::KeyboardModifiers other = key->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
    if ((key->key() != Qt::Key_Tab && key->key() != Qt::Key_Backtab) || other != Qt::NoModifier) {
        return false;
    }
    const bool next = key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier);
    FocusChain::move(edit->window(), next);
    return true;
}

}  // namespace qv::window_fit
