#pragma once
// The small non-modal window that steps through the guided tour or a help guide while the main
// window shows the workspace each step talks about.
#include <QDialog>
#include <QString>
#include <functional>
#include <vector>

#include "support/application_tour.h"

class QLabel;
class QPushButton;

namespace qv::support_ui {

inline constexpr const char* TOUR_WINDOW_TITLE = "Application Tour";
inline constexpr const char* SKIP_TOUR_LABEL = "Skip Tour";
inline constexpr const char* MISALIGNED_STEPS_MESSAGE =
    "Guide steps and workspace targets must be non-empty and aligned.";

class ApplicationTourDialog : public QDialog {
    Q_OBJECT

public:
    // `on_step` gets the workspace of every step shown; `on_finish` runs once when the last step
    // is finished, `on_skip` once when the window is skipped or closed before that; never both.
    // Throws std::invalid_argument when steps and workspaces are empty or of different lengths.
    ApplicationTourDialog(std::function<void(int)> on_step, std::function<void()> on_finish,
                          std::function<void()> on_skip, QWidget* parent = nullptr,
                          std::vector<application_tour::GuideStep> steps = application_tour::TOUR_STEPS,
                          std::vector<int> workspaces = application_tour::TOUR_WORKSPACES,
                          const QString& title = TOUR_WINDOW_TITLE,
                          const QString& skip_label = SKIP_TOUR_LABEL);

    int current_step() const { return current_; }
    int step_count() const { return static_cast<int>(steps_.size()); }
    QLabel* progress_label() const { return progress_; }
    QLabel* title_label() const { return title_; }
    QLabel* text_label() const { return text_; }
    QPushButton* back_button() const { return back_; }
    QPushButton* next_button() const { return next_; }
    QPushButton* skip_button() const { return skip_; }

    void go_back();
    void go_next();

public Q_SLOTS:
    // Escape, the skip button and the title-bar close button all end here.
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void show_step(int index);

    std::vector<application_tour::GuideStep> steps_;
    std::vector<int> workspaces_;
    std::function<void(int)> on_step_;
    std::function<void()> on_finish_;
    std::function<void()> on_skip_;
    int current_ = 0;
    bool resolved_ = false;

    QLabel* progress_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* text_ = nullptr;
    QPushButton* back_ = nullptr;
    QPushButton* next_ = nullptr;
    QPushButton* skip_ = nullptr;
};

}  // namespace qv::support_ui
