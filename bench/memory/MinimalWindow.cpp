// The smallest Qt Widgets program with a window: an empty one, titled so the
// benchmark can find it.
#include <QApplication>
#include <QWidget>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("minimal window"));
    window.resize(400, 300);
    window.show();
    return QApplication::exec();
}
