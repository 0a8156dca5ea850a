#pragma once
// Carries e-mail events from bridge request threads to the user-interface thread. Created on
// the UI thread; request threads call the notify functions, and the signals are emitted on
// the thread the object lives on, after the request has been answered. Connected slots
// therefore always run on the UI thread, whatever connection type they were connected with.
// The object must outlive every listener whose handlers notify it.
#include <cstdint>
#include <string>

#include <QObject>
#include <QString>

namespace qv::bridge {

class EmailBridge : public QObject {
    Q_OBJECT

public:
    explicit EmailBridge(QObject* parent = nullptr);

    // Thread-safe: queue the signal for delivery on this object's thread. Text is UTF-8; the
    // subject is empty when the caller sent none.
    void notify_email_received(const std::string& sender, const std::string& outlook_entry_id,
                               const std::string& subject = {});
    void notify_email_time_saved(std::int64_t case_id);

Q_SIGNALS:
    // An e-mail handed over by the task pane for the quick entry dialog. The subject is shown
    // there, never stored.
    void email_received(const QString& sender, const QString& outlook_entry_id, const QString& subject);
    // A time entry was saved for this case from the task pane.
    void email_time_saved(qint64 case_id);
};

}  // namespace qv::bridge
