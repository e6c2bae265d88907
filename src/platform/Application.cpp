/*
 * Adjusts the arguments before the QApplication base is built, through the delegating constructor,
 * and delivers events under a guard; a delivery that throws returns false.
 */
#include "platform/Application.h"

#include "platform/ErrorBox.h"

namespace platform
{

Application::Application(int& argc, char** argv) : Application(withBrowserSwitches(argc, argv)) {}

Application::Application(ApplicationArguments arguments) : QApplication(arguments.count, arguments.values) {}

bool Application::notify(QObject* receiver, QEvent* event)
{
    bool handled = false;
    error_box::guard([&] { handled = QApplication::notify(receiver, event); });
    return handled;
}

} // namespace platform
