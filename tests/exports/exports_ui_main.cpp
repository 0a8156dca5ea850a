// Entry point for the export widget tests: offscreen, with the application theme.
#include <gtest/gtest.h>

#include <QApplication>

#include "ui/ui_accessibility.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    int qt_argc = 1;
    char name[] = "test_exports_ui";
    char* qt_argv[] = {name, nullptr};
    QApplication app(qt_argc, qt_argv);
    qv::ui_accessibility::apply_theme_and_accessibility(app);
    return RUN_ALL_TESTS();
}
