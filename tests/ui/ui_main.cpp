// Entry point for the widget tests of the shared look: one Qt application for every test.
#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Test discovery runs the binary outside ctest's environment; without a display it would abort.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    int qt_argc = 1;
    char name[] = "test_ui_theme";
    char* qt_argv[] = {name, nullptr};
    QApplication app(qt_argc, qt_argv);
    return RUN_ALL_TESTS();
}
