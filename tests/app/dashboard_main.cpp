// Entry point for the Dashboard tests: one themed Qt application for every test, as at start-up.
#include <gtest/gtest.h>

#include <QApplication>

#include "ui/ui_theme.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Widget tests never need a display; an explicit QT_QPA_PLATFORM still wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    int qt_argc = 1;
    char name[] = "test_dashboard";
    char* qt_argv[] = {name, nullptr};
    QApplication app(qt_argc, qt_argv);
    qv::ui_theme::apply_application_theme(app);
    return RUN_ALL_TESTS();
}
