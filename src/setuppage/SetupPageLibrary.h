#pragma once

#include <QString>

#include <string>

class QDialog;
class QWidget;

namespace setuppage
{

// The setup page window and the browser engine live in a library of their own,
// loaded the first time the window opens, so a program that never opens one
// never loads the engine. The library stays loaded once it is.
namespace setup_page_library
{

// The library's file: by default next to the program's own file in the build
// tree, or where it is installed, relative to the installed program.
QString path();
// Another file, for programs that are not next to it (the tests).
void setPath(const QString& file);

// A new setup page window, not yet shown, for a module's address text. Throws
// std::runtime_error with the reason when the library or the engine cannot be loaded.
QDialog* create(QWidget* owner, const std::string& address);

} // namespace setup_page_library

} // namespace setuppage
