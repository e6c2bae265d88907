#include "Application.h"
#include "ErrorBox.h"
#include "Unit1.h"

#include <memory>

int main(int argc, char* argv[])
{
    std::unique_ptr<Application> application;
    ErrorBox::guard([&] {
        application = std::make_unique<Application>(argc, argv);
        QApplication::setApplicationName(QStringLiteral("Ziredozo Doreza Vivuduv"));
        TForm1 form;
        form.show();
        QApplication::exec();
    });
    return 0;
}
