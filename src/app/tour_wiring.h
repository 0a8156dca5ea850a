#pragma once
// Connects the guided tour, the help guides and the sample workflow to the Help menu, and the
// tour's automatic start to the first-use sequence.
namespace qv::app {

struct AppContext;
struct StartupHooks;

// Call once the main window exists: enables Help > Guided Tour, the four Guides and Sample
// Workflow.
void connect_guided_tour(AppContext& context);

// A fresh installation marks the tour pending on its first first-use sequence, which then starts
// it by itself; every later start leaves it to the stored outcome.
void add_tour_hooks(StartupHooks& hooks);

}  // namespace qv::app
