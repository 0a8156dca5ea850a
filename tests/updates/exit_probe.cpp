// A stand-in for the application's exit during an update check, run as a child by the exit
// test: starts the automatic check against the service named on the command line (which never
// finishes its answer), waits the given milliseconds and leaves main with the check under way.
// Arguments: api_root ca_file connect_to delay_ms.
#include <QCoreApplication>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "updates/ui/update_flow.h"
#include "updates/update_bridge.h"

int main(int argc, char** argv) {
    if (argc != 5) {
        return 2;
    }
    QCoreApplication application(argc, argv);
    qv::updates::UpdateBridge bridge;
    qv::updates_ui::UpdateFlowContext context;
    context.config.environment = "production";
    context.config.channel = "production";
    context.config.api_root = argv[1];
    context.config.catalog_enabled = true;
    context.config.https.ca_file = argv[2];
    context.config.https.connect_to = {argv[3]};
    auto flow = std::make_unique<qv::updates_ui::UpdateFlow>(std::move(context), bridge);
    flow->check_for_updates(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[4])));
    QCoreApplication::processEvents();
    return 0;
}
