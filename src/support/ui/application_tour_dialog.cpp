/*
 * Steps a non-modal window through a list of guide steps, each paired with a workspace number that
 * is passed to on_step when the step is shown. Back, Next and the keyboard all move through
 * show_step, which updates the labels and buttons and calls the owner back. Finishing the last
 * step and leaving early both end the window. The resolved_ flag ensures that at most one of
 * on_finish and on_skip ever runs.
 */
#include "support/ui/application_tour_dialog.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <stdexcept>

#include "ui/ui_accessibility.h"
#include "ui/ui_theme.h"

namespace qv::support_ui {

namespace {

constexpr int MIN_WIDTH = 460;
constexpr int MIN_HEIGHT = 280;
constexpr int INITIAL_WIDTH = 600;
constexpr int INITIAL_HEIGHT = 340;
constexpr qreal STEP_TITLE_POINTS = 15;

QString qs(const std::string& text) {
    // Converts using the byte length, so the step text is read as UTF-8 and an embedded null byte
    // does not cut it short.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Enter must always mean Next, whichever button has the focus, so no button claims it.
QPushButton* plain_button(const QString& text) {
    // Both flags are cleared because a focused auto-default button in a QDialog would otherwise
    // take Enter. With them cleared, keyPressEvent receives Enter and sends it to go_next.
    auto* button = new QPushButton(text);
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

}  // namespace

ApplicationTourDialog::ApplicationTourDialog(std::function<void(int)> on_step,
                                             std::function<void()> on_finish, std::function<void()> on_skip,
                                             QWidget* parent, std::vector<application_tour::GuideStep> steps,
                                             std::vector<int> workspaces, const QString& title,
                                             const QString& skip_label)
    : QDialog(parent),
      steps_(std::move(steps)),
      workspaces_(std::move(workspaces)),
      on_step_(std::move(on_step)),
      on_finish_(std::move(on_finish)),
      on_skip_(std::move(on_skip)) {
    // Checked before any widget is built: an empty list would leave show_step(0) with no step, and
    // unequal lengths would let a step index run past workspaces_.
    if (steps_.empty() || steps_.size() != workspaces_.size()) {
        throw std::invalid_argument(MISALIGNED_STEPS_MESSAGE);
    }
    setWindowTitle(title);
    setAccessibleName("Quorvane " + title);
    // The step count goes into the accessible description, so a four-step guide announces its
    // length.
    setAccessibleDescription(QString("%1-step keyboard-accessible Quorvane guide.").arg(steps_.size()));
    setModal(false);
    setSizeGripEnabled(true);
    setMinimumSize(MIN_WIDTH, MIN_HEIGHT);
    resize(INITIAL_WIDTH, INITIAL_HEIGHT);

    auto* layout = ui_theme::configure_dialog_layout(new QVBoxLayout(this));

    progress_ = ui_theme::mark_secondary_text(new QLabel());
    progress_->setTextFormat(Qt::PlainText);
    ui_accessibility::set_accessible(progress_, "Tour progress");
    layout->addWidget(progress_);

    title_ = new QLabel();
    title_->setTextFormat(Qt::PlainText);
    title_->setWordWrap(true);
    ui_theme::apply_text_role(title_, STEP_TITLE_POINTS, QFont::Bold);
    ui_accessibility::set_accessible(title_, "Tour step title");
    layout->addWidget(title_);

    text_ = new QLabel();
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    text_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    ui_accessibility::set_accessible(text_, "Tour step description");
    layout->addWidget(text_);
    layout->addStretch(1);

    auto* buttons = new QHBoxLayout();
    back_ = plain_button("Back");
    next_ = ui_theme::mark_primary_action(plain_button("Next"));
    skip_ = plain_button(skip_label);
    buttons->addWidget(back_);
    buttons->addWidget(next_);
    buttons->addStretch(1);
    buttons->addWidget(skip_);
    layout->addLayout(buttons);

    connect(back_, &QPushButton::clicked, this, &ApplicationTourDialog::go_back);
    connect(next_, &QPushButton::clicked, this, &ApplicationTourDialog::go_next);
    // Skip goes through the overridden reject, the same path as Escape and the close button, so
    // on_skip is handled in one place.
    connect(skip_, &QPushButton::clicked, this, &ApplicationTourDialog::reject);

    ui_accessibility::apply_accessibility_defaults(this);
    // The first step is shown from the constructor, so on_step receives the first workspace before
    // the window is shown.
    show_step(0);
}

void ApplicationTourDialog::show_step(int index) {
    current_ = index;
    // index is not range-checked here; go_back and go_next keep it between 0 and step_count() - 1.
    const auto& step = steps_[static_cast<std::size_t>(index)];
    progress_->setText(QString("Step %1 of %2").arg(index + 1).arg(step_count()));
    title_->setText(qs(step.title));
    text_->setText(qs(step.text));
    back_->setEnabled(index > 0);
    // With three steps, indices 0 and 1 show Next and index 2 shows Finish.
    next_->setText(index == step_count() - 1 ? "Finish" : "Next");
    if (on_step_) {
        on_step_(workspaces_[static_cast<std::size_t>(index)]);
    }
    next_->setFocus(Qt::OtherFocusReason);
}

void ApplicationTourDialog::go_back() {
    if (current_ > 0) {
        show_step(current_ - 1);
    }
}

void ApplicationTourDialog::go_next() {
    if (current_ < step_count() - 1) {
        show_step(current_ + 1);
        return;
    }
    // resolved_ is set before the callback, so a second Finish or a later skip does not run either
    // callback again.
    if (!resolved_) {
        resolved_ = true;
        if (on_finish_) {
            on_finish_();
        }
    }
    // accept does not pass through reject, so ending with Finish never runs on_skip.
    accept();
}

void ApplicationTourDialog::reject() {
    if (!resolved_) {
        resolved_ = true;
        if (on_skip_) {
            on_skip_();
        }
    }
    QDialog::reject();
}

void ApplicationTourDialog::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Escape:
            reject();
            return;
        // Both the main Return key and the keypad Enter advance, whichever widget has focus,
        // because no button is default.
        case Qt::Key_Return:
        case Qt::Key_Enter:
            go_next();
            return;
        default:
            QDialog::keyPressEvent(event);
    }
}

}  // namespace qv::support_ui
