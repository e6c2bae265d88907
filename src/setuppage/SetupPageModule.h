#pragma once

#include <functional>
#include <string>

class QDialog;
class QWidget;

namespace setuppage
{

// What the setup page library offers the program: one function, found by name
// when the library is loaded. The program passes in all the window needs.
namespace setup_page_module
{

inline constexpr char kCreateSymbol[] = "zdvCreateSetupPage";

// Runs a handler so that a failure escaping it reaches the program's error box.
using HandlerGuard = void (*)(const std::function<void()>& handler);

// A new setup page window, not yet shown, for a module's address text, owned by
// owner (which may be null). Throws std::runtime_error when the browser engine
// cannot be started.
using Create = QDialog* (*)(QWidget* owner, const std::string& address, HandlerGuard guard);

} // namespace setup_page_module

} // namespace setuppage
