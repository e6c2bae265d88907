#pragma once

#include "platform/BrowserSwitches.h"

#include <QApplication>

namespace platform
{

// The application object. A failure that escapes any event handler is shown in
// the standard error box and the event loop goes on: one place for all handlers.
// As root it adds the switch the browser engine needs there (BrowserSwitches.h).
class Application final : public QApplication
{
  public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;

  private:
    explicit Application(ApplicationArguments arguments);
};

} // namespace platform
