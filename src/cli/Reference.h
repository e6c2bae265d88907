#pragma once

#include <string>

namespace cli
{

// The manual page given with its SYNOPSIS and OPTIONS sections made from the
// command table; the page must have both headings. The rest is left as written.
std::string withTableSections(const std::string& manualPage);

// zdv's bash completion, made whole from the command table.
std::string bashCompletion();

} // namespace cli
