#pragma once
// Plugs software updates into the start-up: the update signal object and its flow (created
// before the main window, so the window can connect its menu entries) and the automatic check
// of the first-use sequence.
#include <functional>
#include <optional>

#include "app/startup.h"
#include "updates/update_config.h"

namespace qv::app {

struct UpdateWiring {
    std::optional<updates::UpdateConfig> config;              // unset: this build's settings
    std::function<void(std::function<void()>)> start_worker;  // unset: detached threads
};

void add_update_hooks(StartupHooks& hooks, UpdateWiring wiring = {});

}  // namespace qv::app
