#include "Application.h"
#include "ErrorBox.h"
#include "MainWindow.h"

#include <memory>

int main(int argc, char* argv[])
{
    std::unique_ptr<Application> application;
    ErrorBox::guard([&] {
        application = std::make_unique<Application>(argc, argv);
        QApplication::setApplicationName(QStringLiteral("Ziredozo Doreza Vivuduv"));
        MainWindow window;
        window.show();
        QApplication::exec();
    });
    return 0;
}
