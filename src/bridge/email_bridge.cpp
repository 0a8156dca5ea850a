/*
 * Converts each notification's arguments to Qt types on the calling thread and queues a lambda to
 * this object's thread that emits the matching signal, so the emission happens later, in that
 * thread's event loop.
 */
#include "bridge/email_bridge.h"

#include <QMetaObject>

namespace qv::bridge {

EmailBridge::EmailBridge(QObject* parent) : QObject(parent) {}

void EmailBridge::notify_email_received(const std::string& sender, const std::string& outlook_entry_id,
                                        const std::string& subject) {
    // The strings are converted and copied into the lambda's captures now, because the caller's
    // references may be gone by the time the queued call runs.
    QMetaObject::invokeMethod(
        this,
        [this, sender = QString::fromStdString(sender), entry_id = QString::fromStdString(outlook_entry_id),
         subject = QString::fromStdString(subject)] { Q_EMIT email_received(sender, entry_id, subject); },
        Qt::QueuedConnection);
}

void EmailBridge::notify_email_time_saved(std::int64_t case_id) {
    QMetaObject::invokeMethod(
        this, [this, case_id] { Q_EMIT email_time_saved(static_cast<qint64>(case_id)); },
        Qt::QueuedConnection);
}

}  // namespace qv::bridge
