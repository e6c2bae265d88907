#include "Application.h"
#include "CommandLine.h"
#include "ErrorBox.h"
#include "MainWindow.h"

#include <memory>
#include <optional>

int main(int argc, char* argv[])
{
    if (const std::optional<int> status = command_line::answerInformationOptions(argc, argv))
        return *status;

    const StartOptions options = command_line::startOptions(argc, argv);
    std::unique_ptr<Application> application;
    error_box::guard([&] {
        application = std::make_unique<Application>(argc, argv);
        QApplication::setApplicationName(QStringLiteral("Ziredozo Doreza Vivuduv"));
        MainWindow window(options);
        window.show();
        QApplication::exec();
    });
    return 0;
}
