/*
 * Queues tasks even when posted from the receiver's own thread, so post never runs one itself.
 */
#include "platform/QtHandOver.h"

#include "platform/ErrorBox.h"

#include <QMetaObject>

namespace platform
{

void QtHandOver::post(std::function<void()> task)
{
    QMetaObject::invokeMethod(
        &m_receiver, [task = std::move(task)] { error_box::guard(task); }, Qt::QueuedConnection);
}

} // namespace platform
