// Works the timers in the real application window the way a person does (Ctrl+T, the page
// buttons, the status bar's Stop, the open-timers list) and saves screenshots of what is shown.
// Not a test: run it under a display (xvfb-run) to look at the windows.
//   qv_timer_screens first|restart SHOTS_DIR      (APPDATA names the data folder's parent)
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <functional>
#include <iostream>

#include <SQLiteCpp/Database.h>

#include "app/application.h"
#include "app/main_window.h"
#include "app/startup.h"
#include "app/timer_wiring.h"
#include "records/ui/cases_workspace.h"
#include "records/ui/time_entries_workspace.h"
#include "timers/ui/open_timers_dialog.h"
#include "timers/ui/timer_controller.h"
#include "timers/ui/timer_status_widget.h"
#include "workspace/ui/case_workspace_lifecycle.h"
#include "workspace/ui/case_workspace_window.h"

namespace {

QString shots;

void save(QWidget* widget, const QString& name) {
    const QString path = shots + QLatin1Char('/') + name;
    std::cout << (widget->grab().save(path) ? "saved " : "FAILED ") << path.toStdString() << std::endl;
}

// Grabs the modal box or dialog that opens next, then lets `answer` close it.
void when_modal_opens(const QString& name, std::function<void(QWidget*)> answer) {
    auto* poll = new QTimer();
    QObject::connect(poll, &QTimer::timeout, [poll, name, answer]() {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || !modal->isVisible()) {
            return;
        }
        poll->stop();
        poll->deleteLater();
        QTest::qWait(300);
        save(modal, name);
        answer(modal);
    });
    poll->start(100);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        return 2;
    }
    const QString mode = QString::fromLocal8Bit(argv[1]);
    shots = QString::fromLocal8Bit(argv[2]);
    QDir().mkpath(shots);
    int qt_argc = 1;
    char name[] = "pellamon";
    char* qt_argv[] = {name, nullptr};
    qv::app::Application app(qt_argc, qt_argv);

    qv::app::StartupOptions options;
    options.bridge_port = 0;
    options.outlook_addin_port = 0;
    options.scheduler = [](int, std::function<void()>) {};  // no tour or certificate offer
    if (mode == QLatin1String("restart")) {
        // The start-up question about the closed time, answered "Leave It Out".
        when_modal_opens(QStringLiteral("restart_question.png"), [](QWidget* modal) {
            for (auto* button : modal->findChildren<QPushButton*>()) {
                if (button->text() == QLatin1String("Leave It Out")) {
                    button->click();
                }
            }
        });
    }
    qv::app::Startup startup(std::move(options));
    if (auto code = startup.start()) {
        return *code;
    }
    auto& ctx = startup.context();
    auto* window = ctx.main_window;
    auto* wiring = qv::app::timer_wiring(*window);
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window)) {
        std::cerr << "the window did not become active" << std::endl;
    }
    QTest::qWait(1500);

    if (mode == QLatin1String("first")) {
        ctx.db->exec(
            "INSERT INTO cases (name, client_name) VALUES ('Smith v. Jones', 'Eleanor Smith'), "
            "('Acme Estate', 'Acme Holdings'), ('Nguyen Custody', 'Linh Nguyen')");
        window->sidebar()->setCurrentRow(qv::app::CASES);
        auto* cases = window->cases_workspace();
        cases->load_cases();
        cases->case_list()->setFocus();
        cases->select_case(
            ctx.db->execAndGet("SELECT id FROM cases WHERE name = 'Smith v. Jones'").getInt64());
        QTest::keyClick(cases->case_list(), Qt::Key_T, Qt::ControlModifier);  // Start Timer
        QTest::qWait(2200);
        save(window, QStringLiteral("cases_page_running.png"));

        // Switch matters: the Time Entries page's Start Timer on another case.
        window->sidebar()->setCurrentRow(qv::app::TIME_ENTRIES);
        auto* selector = window->time_entries_workspace()->case_selector();
        selector->setCurrentIndex(selector->findText(QStringLiteral("Acme Estate")));
        QTest::mouseClick(wiring->page_button(qv::app::TIME_ENTRIES), Qt::LeftButton);
        QTest::qWait(3200);
        save(window, QStringLiteral("time_entries_running.png"));
        save(window->statusBar(), QStringLiteral("status_bar.png"));

        // The open timers, with a memo typed for the running one.
        QTest::keyClick(window, Qt::Key_T, Qt::KeyboardModifiers(Qt::ControlModifier | Qt::ShiftModifier));
        QTest::qWait(500);
        auto* list = window->findChild<qv::timers_ui::OpenTimersDialog*>();
        if (list != nullptr) {
            QTest::keyClicks(list->memo_edit(), QStringLiteral("Reviewed the estate inventory"));
            list->type_selector()->setCurrentText(QStringLiteral("Meeting"));
            QTest::qWait(1200);
            save(list, QStringLiteral("open_timers.png"));
            list->close();
        }

        // Stop from the status bar: the stop dialog, then Cancel (the timer stays paused).
        when_modal_opens(QStringLiteral("stop_dialog.png"),
                         [](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Escape); });
        QTest::mouseClick(wiring->status_widget()->stop_button(), Qt::LeftButton);
        QTest::qWait(600);
        save(window->statusBar(), QStringLiteral("status_bar_after_cancel.png"));
        // The dashboard's and a case workspace's Start Timer, and Settings > Timers.
        window->sidebar()->setCurrentRow(qv::app::DASHBOARD);
        QTest::qWait(400);
        save(window, QStringLiteral("dashboard.png"));
        window->sidebar()->setCurrentRow(qv::app::CASES);
        QTest::mouseClick(cases->view_button(), Qt::LeftButton);
        QTest::qWait(800);
        const auto live = ctx.case_workspace_registry->live_case_ids();
        if (QWidget* workspace =
                live.empty() ? nullptr : ctx.case_workspace_registry->get_valid(live.front())) {
            save(workspace, QStringLiteral("case_workspace.png"));
            workspace->close();
        }
        window->sidebar()->setCurrentRow(qv::app::SETTINGS);
        QTest::qWait(400);
        save(window, QStringLiteral("settings_page.png"));
        when_modal_opens(QStringLiteral("timer_settings.png"),
                         [](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Escape); });
        wiring->show_timer_settings();
        // And running again for the restart.
        QTest::mouseClick(wiring->status_widget()->pause_button(), Qt::LeftButton);
        QTest::qWait(1200);
        save(window, QStringLiteral("window_running_again.png"));
    } else {
        QTest::qWait(1500);
        save(window, QStringLiteral("after_restart.png"));
        save(window->statusBar(), QStringLiteral("status_bar_after_restart.png"));
        // Stop and save this time, Enter in the dialog.
        when_modal_opens(QStringLiteral("stop_dialog_after_restart.png"),
                         [](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Return); });
        QTest::mouseClick(wiring->status_widget()->stop_button(), Qt::LeftButton);
        QTest::qWait(600);
        window->sidebar()->setCurrentRow(qv::app::TIME_ENTRIES);
        QTest::qWait(600);
        save(window, QStringLiteral("entry_made.png"));
    }
    std::cout << "window title: " << window->windowTitle().toStdString() << std::endl;
    for (const auto& timer : wiring->controller().open()) {
        std::cout << "open timer: " << timer.case_name << " " << wiring->controller().shown_seconds(timer)
                  << " s" << (timer.running() ? " running" : " paused") << " memo=" << timer.memo
                  << std::endl;
    }
    return 0;
}
