// Entry point for start-up tests: the application's own Qt application object, as in main().
#include <gtest/gtest.h>

#include "app/application.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Widget tests never need a display; an explicit QT_QPA_PLATFORM still wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    int qt_argc = 1;
    char name[] = "test_startup";
    char* qt_argv[] = {name, nullptr};
    qv::app::Application app(qt_argc, qt_argv);
    return RUN_ALL_TESTS();
}
