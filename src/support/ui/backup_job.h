#pragma once
// Long backup and restore work on a worker thread behind a window-modal progress dialog. The
// window's event loop keeps running (it repaints and answers the system); the caller waits for
// the result as it would for a dialog.
#include <QDialog>
#include <exception>
#include <functional>

#include "support/backup_archive.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace qv::support_ui {

// Shows what a backup job is doing. It never runs the event loop itself (unlike
// QProgressDialog), so progress arriving from the worker is handled one report at a time.
class BackupProgressDialog : public QDialog {
    Q_OBJECT

public:
    BackupProgressDialog(const QString& title, const QString& heading, bool cancellable,
                         QWidget* parent = nullptr);

    // Per mille of the planned bytes; a busy indicator while nothing is planned yet.
    void set_progress(const QString& step, quint64 done, quint64 total);
    QProgressBar* bar() const { return bar_; }
    QLabel* step_label() const { return step_; }
    QPushButton* cancel_button() const { return cancel_; }  // null when the job cannot be cancelled

    // What the user reads for a step name of the backup operations.
    static QString step_text(const QString& step);

Q_SIGNALS:
    void cancel_requested();

protected:
    // Escape and the title bar's close button: a cancel request when one is offered; otherwise
    // nothing, because the job must finish.
    void reject() override;

private:
    QLabel* step_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

struct BackupJob {
    QWidget* parent = nullptr;
    QString title;
    QString heading;
    // A cancellable job is stopped by its Cancel button, by its parent window closing and by the
    // application quitting; the others always run to their end.
    bool cancellable = true;
    // Runs on the worker thread; must not touch widgets or the shared connection.
    std::function<void(const backup::Observer&)> work;
    // Passed on as the observer's step hook (on the worker thread).
    backup::StepHook on_step;
};

struct BackupJobResult {
    std::exception_ptr error;  // what the work threw; null on success
    bool cancelled = false;    // the work stopped on request (error then holds BackupCancelled)
};

// Runs the job and returns once the worker thread has ended.
BackupJobResult run_backup_job(const BackupJob& job);

}  // namespace qv::support_ui
