// Entry point for the widget tests of the record pages: one Qt application on the offscreen
// platform unless the environment names another.
#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    int qt_argc = 1;
    char name[] = "test_records_ui";
    char* qt_argv[] = {name, nullptr};
    QApplication app(qt_argc, qt_argv);
    return RUN_ALL_TESTS();
}
