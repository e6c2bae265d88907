#pragma once

#include <QString>

#include <exception>
#include <functional>

namespace platform
{

// The standard error box: a failure's message under the application title, with
// an error icon and an OK button. Every failure that escapes a handler ends here.
namespace error_box
{

// The message as shown: a full stop is added when the last character sorts after ".".
QString textFor(const QString& message);
// Shows the box (modal) for a message, or for a failure's message.
void show(const QString& message);
void show(const std::exception& failure);

// Runs a handler; a failure that escapes it is shown in the box, and the caller goes on.
void guard(const std::function<void()>& handler);

// The same as a callable to wire to a signal: every handler is connected through
// this, so no failure unwinds through the framework's own code. The callable takes
// exactly the handler's parameters, so a signal may carry more than it uses.
template <typename Handler, typename Class, typename... Args>
auto guardedCall(Handler handler, void (Class::*)(Args...) const)
{
    return [handler](Args... args) { guard(std::bind_front(handler, args...)); };
}

template <typename Handler> auto guarded(Handler handler)
{
    return guardedCall(std::move(handler), &Handler::operator());
}

// Replaces how the box is presented (title, text), for tests that must not block
// on a modal box; an empty function restores the real box.
using Presenter = std::function<void(const QString& title, const QString& text)>;
void setPresenter(Presenter presenter);

} // namespace error_box

} // namespace platform
