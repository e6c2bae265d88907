#pragma once

#include <QString>

#include <exception>
#include <functional>
#include <type_traits>

// The standard error box: a failure's message under the application title, with
// an error icon and an OK button. Every failure that escapes a handler ends here.
namespace ErrorBox {

// The message as shown: a full stop is added when the last character sorts after ".".
QString textFor(const QString& message);
// Shows the box (modal) for a message, or for a failure's message.
void show(const QString& message);
void show(const std::exception& failure);

// Runs a handler; a failure that escapes it is shown in the box, and the caller goes on.
void guard(const std::function<void()>& handler);

// The same as a callable to wire to a signal: every handler is connected through
// this, so no failure unwinds through the framework's own code.
template <typename Handler>
auto guarded(Handler handler)
{
    return [handler](auto&&... args) {
        guard([&] {
            if constexpr (std::is_invocable_v<const Handler&, decltype(args)...>)
                handler(args...);
            else
                handler(); // a handler may ignore what the signal carries
        });
    };
}

// Replaces how the box is presented (title, text), for tests that must not block
// on a modal box; an empty function restores the real box.
using Presenter = std::function<void(const QString& title, const QString& text)>;
void setPresenter(Presenter presenter);

} // namespace ErrorBox
