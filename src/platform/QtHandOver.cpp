#include "QtHandOver.h"

#include <QMetaObject>

void QtHandOver::post(std::function<void()> task)
{
    QMetaObject::invokeMethod(&m_receiver, std::move(task), Qt::QueuedConnection);
}
