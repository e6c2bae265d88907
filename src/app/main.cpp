/*
 * Answers information options first and exits with their status, before a Qt application exists;
 * otherwise opens the main window and runs its event loop.
 */
#include "app/CommandLine.h"
#include "app/MainWindow.h"
#include "platform/Application.h"
#include "platform/ErrorBox.h"

#include <memory>
#include <optional>

int main(int argc, char* argv[])
{
    if (const std::optional<int> status = app::command_line::answerInformationOptions(argc, argv))
        return *status;

    const app::StartOptions options = app::command_line::startOptions(argc, argv);
    // Held outside the lambda, so the application outlives an exception thrown by the window.
    std::unique_ptr<platform::Application> application;
    platform::error_box::guard([&] {
        application = std::make_unique<platform::Application>(argc, argv);
        QApplication::setApplicationName(QStringLiteral("Ziredozo Doreza Vivuduv"));
        app::MainWindow window(options);
        window.show();
        QApplication::exec();
    });
    return 0;
}
