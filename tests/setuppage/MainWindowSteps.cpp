/*
 * Plays a user's steps in the main window: a module is listed, its row clicked, its setup page
 * opened.
 */
#include "MainWindowSteps.h"

#include "DiscoveryReply.h"
#include "MainWindow.h"
#include "SortedListView.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QTest>
#include <QTimer>

namespace MainWindowSteps
{

void listModule(MainWindow& window, const std::string& id, const std::string& address)
{
    window.discovery().takeInReply(
        protocol::buildDiscoveryReply({id, address, "255.255.255.0", "10.99.0.1", "00-11-22-33-44-55", ""}));
}

void selectRow(MainWindow& window, int row)
{
    SortedListView* list = window.controls().deviceList;
    const QPoint point = list->visualItemRect(list->row(row)).center();
    // The simulated click does not move the cursor, so it is put on the row as well.
    QCursor::setPos(list->viewport()->mapToGlobal(point));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, point);
}

void openSetupPage(MainWindow& window, QObject* context, const std::function<void(QDialog*)>& inspect)
{
    // Queued before the action is triggered, because the trigger returns only after the modal
    // window closes; the timer fires inside that window's event loop.
    QTimer::singleShot(0, context, [inspect] {
        auto* setupPage = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (setupPage && setupPage->objectName() == QLatin1String("setupPageWindow"))
            inspect(setupPage);
        else
            QFAIL("no setup page window");
        // A failed check leaves only inspect, so this still runs and ends the modal loop.
        if (QWidget* modal = QApplication::activeModalWidget())
            modal->close();
    });
    window.controls().setupPageAction->trigger();
}

} // namespace MainWindowSteps
