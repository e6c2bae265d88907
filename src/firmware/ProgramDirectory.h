#pragma once

#include <string>

namespace firmware
{

// Where firmware files are looked for and served from: the directory of the
// running program's own file, whatever the working directory.
std::string programDirectory();

// The path of a file there: the directory, "/" and the name.
std::string programFile(const std::string& name);

} // namespace firmware
