#pragma once

#include <string>
#include <vector>

namespace formats
{

// A CSV cell that a spreadsheet takes as text: one it would run as a formula (=,
// +, -, @, a tab or a CR first) gets a leading "'"; one with a comma, a quote or
// a line end is quoted (RFC 4180).
std::string csvCell(const std::string& text);

// The cells as one CSV line, ended by a line feed.
std::string csvLine(const std::vector<std::string>& cells);

} // namespace formats
