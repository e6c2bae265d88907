#pragma once

#include <QApplication>

// The application object. A failure that escapes any event handler is shown in
// the standard error box and the event loop goes on: one place for all handlers.
class Application final : public QApplication {
public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};
