#include "app/update_wiring.h"

#include <chrono>
#include <nlohmann/json.hpp>

#include "app/beta_settings.h"
#include "app/main_window.h"
#include "common/stack_trace.h"
#include "support/application_tour.h"
#include "support/ui/application_tour_dialog.h"
#include "ui/unexpected_error.h"
#include "updates/ui/update_flow.h"
#include "updates/update_bridge.h"

namespace qv::app {

namespace {
// Long enough for the tour's own start delay and the first-use sequence before it.
constexpr auto TOUR_OPENING_GRACE = std::chrono::seconds(10);
}  // namespace

void add_update_hooks(StartupHooks& hooks, UpdateWiring wiring) {
    hooks.connect_update_bridge = [wiring](AppContext& ctx) {
        ctx.update_bridge = std::make_unique<updates::UpdateBridge>();
        updates_ui::UpdateFlowContext flow;
        flow.prompts = ctx.prompts;
        flow.set_status = [&ctx](const QString& text) {
            if (ctx.main_window != nullptr) {
                ctx.main_window->set_status(text);
            }
        };
        flow.main_window = [&ctx]() -> QWidget* { return ctx.main_window; };
        flow.logger = ctx.logger.get();
        flow.config = wiring.config ? *wiring.config : updates::build_update_config();
        flow.temp_directory = ctx.app_data_directory / "Temp";
        flow.clock = ctx.clock.get();
        flow.report_unexpected = [&ctx]() {
            if (ctx.error_reporter == nullptr) {
                throw;
            }
            ctx.error_reporter->report_current_exception(capture_stack());
        };
        flow.start_worker = wiring.start_worker;
        // The guided tour comes first: an update offer waits while its window is open, and
        // while the tour is still due to open shortly after the start.
        flow.offer_waits = [&ctx, started = std::chrono::steady_clock::now()]() {
            if (ctx.main_window == nullptr) {
                return false;
            }
            for (const auto* tour : ctx.main_window->findChildren<support_ui::ApplicationTourDialog*>()) {
                if (tour->isVisible()) {
                    return true;
                }
            }
            return std::chrono::steady_clock::now() - started < TOUR_OPENING_GRACE &&
                   application_tour::guided_tour_should_start(beta_settings::load_beta_settings(ctx.beta_settings_file));
        };
        // The setup dialog exists once the main window is connected; until then nothing opens.
        flow.open_pairing = [&ctx]() {
            if (ctx.open_mobile_sync_setup) {
                ctx.open_mobile_sync_setup();
            }
        };
        ctx.update_flow = std::make_unique<updates_ui::UpdateFlow>(std::move(flow), *ctx.update_bridge);
    };
    hooks.consider_startup_update_check = [](AppContext& ctx) {
        if (ctx.update_flow) {
            ctx.update_flow->consider_startup_check();
        }
    };
}

}  // namespace qv::app
