/*
 * Builds one guided tour object as a direct child of the main window, names it so it can be found
 * again, and hooks the Help menu entries to its tour, guides and sample workflow. The start-up
 * hooks reach the same object by name. The first-launch hook only marks the tour pending in the
 * beta settings file. The automatic-start hook looks the tour up and starts it, and does nothing
 * when the window or the tour is absent, so connect_guided_tour has to have run before that hook
 * for anything to start.
 */
#include "app/tour_wiring.h"

#include <QAction>
#include <QListWidget>
#include <nlohmann/json.hpp>

#include "app/app_context.h"
#include "app/beta_settings.h"
#include "app/main_window.h"
#include "app/startup.h"
#include "support/ui/guided_tour.h"

namespace qv::app {

namespace {

// The lookup in guided_tour depends on this name matching the one set on the tour, and on the tour
// staying a direct child of the window.
constexpr const char* GUIDED_TOUR_OBJECT = "guidedTour";

application_tour::SettingsAccess settings_access() {
    return {beta_settings::load_beta_settings, beta_settings::save_beta_settings};
}

support_ui::GuidedTour* guided_tour(AppContext& ctx) {
    if (ctx.main_window == nullptr) {
        return nullptr;
    }
    return ctx.main_window->findChild<support_ui::GuidedTour*>(GUIDED_TOUR_OBJECT,
                                                               Qt::FindDirectChildrenOnly);
}

}  // namespace

void connect_guided_tour(AppContext& ctx) {
    MainWindow* window = ctx.main_window;
    support_ui::GuidedTourContext tour_context;
    tour_context.main_window = window;
    tour_context.select_workspace = [window](int workspace) { window->sidebar()->setCurrentRow(workspace); };
    tour_context.settings_file = ctx.beta_settings_file;
    tour_context.settings = settings_access();
    tour_context.report_status = [window](const QString& text) { window->set_status(text); };
    auto* tour = new support_ui::GuidedTour(std::move(tour_context), window);
    tour->setObjectName(GUIDED_TOUR_OBJECT);

    // Menu entries the window does not have are skipped and left untouched. Found ones are
    // connected with the window as context, so their connections end with the window.
    auto enable = [window](const QString& entry, std::function<void()> action) {
        if (QAction* item = window->menu_action(entry)) {
            QObject::connect(item, &QAction::triggered, window, [action = std::move(action)]() { action(); });
            item->setEnabled(true);
        }
    };
    // The menu starts the tour with false, while the automatic start hook passes true.
    enable("Guided Tour", [tour]() { tour->start_application_tour(false); });
    const std::pair<const char*, const char*> guides[] = {
        {"Getting Started", "getting_started"},
        {"Set Up Outlook Add-in", "outlook"},
        {"Set Up Mobile Capture", "mobile"},
        {"Backup & Restore", "backup"},
    };
    // Each of the four guides opens by its own key on the same tour object.
    for (const auto& [entry, key] : guides) {
        enable(entry, [tour, guide_key = std::string(key)]() { tour->show_help_guide(guide_key); });
    }
    enable("Sample Workflow", [tour]() { tour->show_sample_workflow(); });
}

void add_tour_hooks(StartupHooks& hooks) {
    hooks.first_launch = [](AppContext& ctx) {
        application_tour::mark_guided_tour_pending(ctx.beta_settings_file, settings_access());
    };
    hooks.start_guided_tour_automatic = [](AppContext& ctx) {
        if (auto* tour = guided_tour(ctx)) {
            tour->start_application_tour(true);
        }
    };
}

}  // namespace qv::app
