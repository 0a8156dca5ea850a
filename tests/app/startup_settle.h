#pragma once
// Runs the event loop until a started application has done what it leaves until the window's
// first paint (the HTTPS listener, the dashboard's counts). False after 10 s without it.
#include <QCoreApplication>
#include <chrono>
#include <thread>

#include "app/startup.h"

namespace qv::testing {

inline bool settle(qv::app::Startup& startup) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!startup.window_settled()) {
        if (std::chrono::steady_clock::now() > give_up) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace qv::testing
