#pragma once
// Starts the guided tour (by itself on a pending first start, or replayed from the Help menu),
// opens the help guides and shows the sample workflow. Owns no window: the tour window and one
// guide window live over the main window and are forgotten when they close.
#include <QObject>
#include <QPointer>
#include <filesystem>
#include <functional>
#include <string>

#include "support/application_tour.h"

class QDialog;
class QWidget;

namespace qv::support_ui {

class ApplicationTourDialog;

inline constexpr const char* CLOSE_GUIDE_LABEL = "Close Guide";
inline constexpr const char* UNKNOWN_GUIDE_MESSAGE = "Unknown Help guide.";
inline constexpr const char* TOUR_STATUS_NOT_SAVED =
    "The guided tour's outcome could not be saved; it will be offered again at the next start.";

struct GuidedTourContext {
    QWidget* main_window = nullptr;
    // Selects the workspace in the main window's sidebar, which switches and refreshes it.
    std::function<void(int workspace)> select_workspace;
    std::filesystem::path settings_file;
    application_tour::SettingsAccess settings;
    // Writes the main window's status label.
    std::function<void(const QString&)> report_status;
    // Runs the sample workflow dialog modally; QDialog::exec() when unset.
    std::function<int(QDialog&)> run_modal;
};

class GuidedTour : public QObject {
    Q_OBJECT

public:
    GuidedTour(GuidedTourContext context, QObject* parent = nullptr);

    // Brings an open tour window to the front; otherwise opens the tour. Only an automatic tour
    // stores its outcome: a replay leaves the stored status as it is.
    void start_application_tour(bool automatic);
    // Replaces an open guide window with the guide of `guide_key`. Throws std::invalid_argument
    // for a key that is not one of the four guides.
    void show_help_guide(const std::string& guide_key);
    // The sample workflow, modal over the main window.
    void show_sample_workflow();

    // The open windows, null once they are closed and gone.
    ApplicationTourDialog* tour_window() const;
    ApplicationTourDialog* guide_window() const;

private:
    void resolve(const char* outcome);
    void present(ApplicationTourDialog* window);

    GuidedTourContext context_;
    QPointer<ApplicationTourDialog> tour_;
    QPointer<ApplicationTourDialog> guide_;
};

}  // namespace qv::support_ui
