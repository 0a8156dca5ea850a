/*
 * Opens the guided tour and the help guides as ApplicationTourDialog windows over the main window
 * that delete themselves on close; QPointer members track them, so the accessors return null once
 * a window is gone. Only an automatic tour gets finish and skip callbacks, and those store the
 * outcome through resolve(); a replay gets empty callbacks and writes nothing. The sample workflow
 * dialog is owned here only for the length of its modal run.
 */
#include "support/ui/guided_tour.h"

#include <QDialog>
#include <memory>
#include <stdexcept>

#include "support/help_guides.h"
#include "support/ui/application_tour_dialog.h"
#include "support/ui/sample_workflow_dialog.h"

namespace qv::support_ui {

GuidedTour::GuidedTour(GuidedTourContext context, QObject* parent)
    : QObject(parent), context_(std::move(context)) {}

ApplicationTourDialog* GuidedTour::tour_window() const {
    return tour_;
}

ApplicationTourDialog* GuidedTour::guide_window() const {
    return guide_;
}

// A failed save is not rethrown; the status label, when a reporter is set, tells the user the tour
// will be offered again.
void GuidedTour::resolve(const char* outcome) {
    try {
        application_tour::resolve_guided_tour(context_.settings_file, context_.settings, outcome);
    } catch (const std::exception&) {
        // The window closes all the same; the tour stays pending and is offered again.
        if (context_.report_status) {
            context_.report_status(TOUR_STATUS_NOT_SAVED);
        }
    }
}

void GuidedTour::present(ApplicationTourDialog* window) {
    // Delete-on-close frees the window when it closes, which is what nulls tour_ or guide_.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    window->raise();
    window->activateWindow();
}

void GuidedTour::start_application_tour(bool automatic) {
    // At most one visible tour window: asking again focuses the open one.
    if (tour_ && tour_->isVisible()) {
        tour_->raise();
        tour_->activateWindow();
        return;
    }
    std::function<void()> on_finish;
    std::function<void()> on_skip;
    if (automatic) {
        // The window may outlive this object while the main window is torn down.
        QPointer<GuidedTour> self(this);
        on_finish = [self]() {
            if (self) {
                self->resolve(application_tour::STATUS_COMPLETED);
            }
        };
        on_skip = [self]() {
            if (self) {
                self->resolve(application_tour::STATUS_SKIPPED);
            }
        };
    }
    // For a replay both callbacks are empty, so finishing or skipping leaves the stored status
    // unchanged.
    tour_ = new ApplicationTourDialog(context_.select_workspace, std::move(on_finish), std::move(on_skip),
                                      context_.main_window);
    present(tour_);
}

void GuidedTour::show_help_guide(const std::string& guide_key) {
    const help_guides::HelpGuide* guide = help_guides::find_help_guide(guide_key);
    // An unknown key throws before any window is touched, so an open guide stays as it was.
    if (guide == nullptr) {
        throw std::invalid_argument(UNKNOWN_GUIDE_MESSAGE);
    }
    if (guide_ && guide_->isVisible()) {
        // The old guide closes, and with delete-on-close goes away, before guide_ is pointed at
        // the new window.
        guide_->close();
    }
    guide_ =
        new ApplicationTourDialog(context_.select_workspace, {}, {}, context_.main_window, guide->steps,
                                  guide->workspaces, QString::fromStdString(guide->title), CLOSE_GUIDE_LABEL);
    present(guide_);
}

void GuidedTour::show_sample_workflow() {
    // The dialog is deleted when this function returns, after the modal run; the context's
    // run_modal replaces exec() when set.
    std::unique_ptr<QDialog> dialog(create_sample_workflow_dialog(context_.main_window));
    if (context_.run_modal) {
        context_.run_modal(*dialog);
    } else {
        dialog->exec();
    }
}

}  // namespace qv::support_ui
