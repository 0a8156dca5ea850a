#pragma once
// What a workspace page or dialog needs from the application: the shared connection, the
// prompts, the status label and the window that message boxes open over.
#include <QString>
#include <functional>

class QWidget;

namespace SQLite {
class Database;
}

namespace qv::ui {

class Prompts;

struct PageContext {
    SQLite::Database& db;                              // shared connection, user-interface thread
    Prompts& prompts;
    std::function<void(const QString&)> set_status;    // the main window's status label
    std::function<QWidget*()> main_window;             // default parent of message boxes
};

}  // namespace qv::ui
