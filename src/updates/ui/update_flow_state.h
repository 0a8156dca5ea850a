#pragma once
// What the update flow remembers between its handlers.
#include <nlohmann/json.hpp>

#include "updates/ui/update_flow.h"

namespace qv::updates_ui {

struct UpdateFlow::Offers {
    nlohmann::json download_manifest;  // kept for the finish handler of the download
    nlohmann::json companion;          // the companion release last offered
};

}  // namespace qv::updates_ui
