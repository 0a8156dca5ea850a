/*
 * Runs a backup job's work on a std::thread while a nested QEventLoop keeps the calling thread's
 * events flowing, with a BackupProgressDialog shown only when a QApplication exists. Progress
 * reports from the worker are posted as queued calls to a local receiver object on the calling
 * thread, which forwards them to the dialog through a QPointer, so a dialog destroyed meanwhile is
 * skipped. One atomic stop flag is set by the Cancel button, by the parent window's programmatic
 * hide or by the application's Quit event, and the work reads it through the observer. Once the
 * loop ends the worker is joined, the filters are removed and the dialog is deleted, and a
 * BackupCancelled exception becomes the result's cancelled flag.
 */
#include "support/ui/backup_job.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <atomic>
#include <thread>

#include "ui/ui_accessibility.h"
#include "ui/ui_theme.h"

namespace qv::support_ui {

namespace {

// The bar always runs from 0 to 1000 while a total is known, so each step is one per mille of the
// planned bytes.
constexpr int BAR_RANGE = 1000;

// Plain text so headings and step texts are never read as rich text; word wrap keeps long headings
// within the minimum width.
QLabel* plain_label(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// Asks a cancellable job to stop when its window closes or the application starts to quit.
// A close of the main window is a hide that the program asked for; a minimised window's hide
// comes from the window system and changes nothing.
class StopWhenClosing : public QObject {
public:
    StopWhenClosing(std::atomic<bool>& stop, QWidget* window) : stop_(stop), window_(window) {}

protected:
    // Only raises the flag and returns the base result, so the watched event is never consumed; a
    // minimised window's spontaneous hide is not counted as a close.
    bool eventFilter(QObject* watched, QEvent* event) override {
        const bool window_closed =
            watched == window_ && event->type() == QEvent::Hide && !event->spontaneous();
        const bool quitting = watched == QCoreApplication::instance() && event->type() == QEvent::Quit;
        if (window_closed || quitting) {
            stop_ = true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::atomic<bool>& stop_;
    QObject* window_;
};

}  // namespace

BackupProgressDialog::BackupProgressDialog(const QString& title, const QString& heading, bool cancellable,
                                           QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(title);
    // Window-modal over its parent, application-modal when it has none.
    setWindowModality(parent != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
    setMinimumWidth(440);
    auto* layout = ui_theme::configure_dialog_layout(new QVBoxLayout(this));
    layout->addWidget(plain_label(heading, this));
    // An empty step name falls to the default text, so the dialog opens on "Preparing...".
    step_ = plain_label(step_text(QString()), this);
    layout->addWidget(step_);
    bar_ = new QProgressBar(this);
    bar_->setRange(0, BAR_RANGE);
    bar_->setValue(0);
    bar_->setTextVisible(false);
    ui_accessibility::set_accessible(bar_, title + " progress");
    layout->addWidget(bar_);
    if (cancellable) {
        auto* row = new QHBoxLayout();
        cancel_ = new QPushButton("Cancel", this);
        row->addStretch(1);
        row->addWidget(cancel_);
        layout->addLayout(row);
        // The button goes through reject(), so Cancel, Escape and the title bar's close all share
        // one path.
        connect(cancel_, &QPushButton::clicked, this, &BackupProgressDialog::reject);
    }
}

// Any unknown name, the empty one included, reads "Preparing..."; every name starting with "swap:"
// shares one text whatever follows the colon.
QString BackupProgressDialog::step_text(const QString& step) {
    if (step == "snapshot") {
        return "Copying the database...";
    }
    if (step == "hash") {
        return "Reading the files...";
    }
    if (step == "write") {
        return "Writing the archive...";
    }
    if (step == "verify" || step == "validate") {
        return "Verifying the archive...";
    }
    if (step == "summary") {
        return "Reading the backup's records...";
    }
    if (step == "check") {
        return "Checking the backup's database...";
    }
    if (step == "extract") {
        return "Extracting the backup...";
    }
    if (step.startsWith("swap:") || step == "commit") {
        return "Replacing the files...";
    }
    return "Preparing...";
}

void BackupProgressDialog::set_progress(const QString& step, quint64 done, quint64 total) {
    step_->setText(step_text(step));
    // A total of 0 turns the bar into a busy indicator; the next report with a total restores the
    // range before setting a value.
    if (total == 0) {
        bar_->setRange(0, 0);
        return;
    }
    bar_->setRange(0, BAR_RANGE);
    // Per mille in 64 bits: gigabytes times 1000 do not fit in 32.
    const quint64 value = std::min<quint64>(done, total) * BAR_RANGE / total;
    bar_->setValue(static_cast<int>(value));
}

void BackupProgressDialog::reject() {
    // Disabling the button makes a second Escape or click do nothing, so cancel_requested is
    // emitted once; without a Cancel button the dialog stays open.
    if (cancel_ != nullptr && cancel_->isEnabled()) {
        cancel_->setEnabled(false);
        step_->setText("Cancelling...");
        Q_EMIT cancel_requested();
    }
}

BackupJobResult run_backup_job(const BackupJob& job) {
    // Both flags are shared with the worker thread and the event filter; finished tells whether
    // the loop ended because the work did.
    std::atomic<bool> stop{false};
    std::atomic<bool> finished{false};
    BackupJobResult result;

    // Declared before the receiver: calls queued to the receiver die with it, never after the loop.
    QEventLoop loop;
    QObject receiver;
    // The dialog is a child of job.parent, so it can be destroyed with that window; the QPointer
    // then reads null.
    QPointer<BackupProgressDialog> dialog;
    StopWhenClosing watcher(stop, job.parent);
    // Without a QApplication no widget can be made, so the work runs with no dialog and only the
    // watcher can stop it.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr) {
        dialog = new BackupProgressDialog(job.title, job.heading, job.cancellable, job.parent);
        QObject::connect(dialog, &BackupProgressDialog::cancel_requested, &receiver,
                         [&stop] { stop = true; });
        dialog->show();
    }
    // Guarded so the filter removal after the loop skips a parent window destroyed while the job
    // ran.
    QPointer<QWidget> parent = job.parent;
    QCoreApplication* application = QCoreApplication::instance();
    // Only cancellable jobs watch closing and quitting; the others run to their end whatever
    // happens.
    if (job.cancellable) {
        if (parent != nullptr) {
            parent->installEventFilter(&watcher);
        }
        if (application != nullptr) {
            application->installEventFilter(&watcher);
        }
    }

    backup::Observer observer;
    observer.on_step = job.on_step;
    // A non-cancellable job gets no stop flag at all, so nothing can ask it to stop.
    observer.stop = job.cancellable ? &stop : nullptr;
    // Called on the worker thread; the step name is copied into a QString there so the queued call
    // owns its text, and the dialog update runs on the receiver's thread.
    observer.on_progress = [&receiver, dialog](std::string_view step, std::uint64_t done,
                                               std::uint64_t total) {
        QMetaObject::invokeMethod(
            &receiver,
            [dialog, name = QString::fromUtf8(step.data(), static_cast<qsizetype>(step.size())), done,
             total] {
                if (dialog != nullptr) {
                    dialog->set_progress(name, done, total);
                }
            },
            Qt::QueuedConnection);
    };

    // Captures the locals by reference; they outlive the thread because it is joined before this
    // function returns.
    std::thread worker([&] {
        try {
            job.work(observer);
        } catch (...) {
            // Any exception is kept and classified after the join.
            result.error = std::current_exception();
        }
        // Set before the quit is posted, so a loop that ends on this quit always sees the work as
        // finished.
        finished = true;
        QMetaObject::invokeMethod(
            &receiver, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    // Returns when the worker is done, or early when the application quits; the worker is then
    // asked to stop (a cancellable job) and waited for, so nothing it writes is left half-done.
    loop.exec();
    // The loop ended without the worker: a cancellable job is asked to stop, a non-cancellable one
    // is simply waited for.
    if (!finished && job.cancellable) {
        stop = true;
    }
    worker.join();

    if (parent != nullptr) {
        parent->removeEventFilter(&watcher);
    }
    if (application != nullptr) {
        application->removeEventFilter(&watcher);
    }
    // Null when no dialog was made or it was already destroyed; deleting null does nothing.
    delete dialog.data();
    // Rethrown only to test its type: BackupCancelled sets cancelled, any other exception is left
    // in error for the caller.
    if (result.error) {
        try {
            std::rethrow_exception(result.error);
        } catch (const backup::BackupCancelled&) {
            result.cancelled = true;
        } catch (...) {
            // Reported by the caller.
        }
    }
    return result;
}

}  // namespace qv::support_ui
