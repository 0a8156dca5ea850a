// Entry point for the update flow tests: offscreen, with a QApplication for the dialogs.
#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    int qt_argc = 1;
    char name[] = "test_updates_ui";
    char* qt_argv[] = {name, nullptr};
    QApplication app(qt_argc, qt_argv);
    return RUN_ALL_TESTS();
}
