#include "QtHandOver.h"

#include "ErrorBox.h"

#include <QMetaObject>

void QtHandOver::post(std::function<void()> task)
{
    QMetaObject::invokeMethod(
        &m_receiver, [task = std::move(task)] { error_box::guard(task); }, Qt::QueuedConnection);
}
