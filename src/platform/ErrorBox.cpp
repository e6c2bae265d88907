#include "platform/ErrorBox.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>

namespace platform
{

namespace error_box
{
namespace
{
Presenter& presenter()
{
    static Presenter instance;
    return instance;
}
} // namespace

QString textFor(const QString& message)
{
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

void show(const QString& message)
{
    const QString title = QApplication::applicationName();
    const QString text = textFor(message);
    if (presenter()) {
        presenter()(title, text);
        return;
    }
    if (!qApp) { // the application itself could not be started: no box can be shown
        std::fprintf(stderr, "%s\n", qPrintable(text));
        return;
    }
    QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok);
    box.exec();
}

void show(const std::exception& failure)
{
    show(QString::fromUtf8(failure.what()));
}

void guard(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const std::exception& failure) {
        show(failure);
    } catch (...) {
        show(QString()); // any other thrown object shows as a failure with an empty message
    }
}

void setPresenter(Presenter replacement)
{
    presenter() = std::move(replacement);
}

} // namespace error_box

} // namespace platform
