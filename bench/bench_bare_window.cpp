// The floor bench_startup compares the application with: a bare Qt window with an empty table,
// nothing read, linked against Qt Widgets alone. Prints "shown <peak resident KiB>" at its first
// event-loop turn with the window shown, then ends.
#include <QApplication>
#include <QMainWindow>
#include <QTableWidget>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow window;
    window.setCentralWidget(new QTableWidget(0, 5, &window));
    window.resize(1100, 700);
    window.show();
    QTimer::singleShot(0, &app, []() {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        std::printf("shown %ld\n", usage.ru_maxrss);
        std::fflush(stdout);
        std::_Exit(0);
    });
    return QApplication::exec();
}
