#include "formats/Csv.h"

#include <string_view>

namespace formats
{

std::string csvCell(const std::string& text)
{
    std::string cell = text;
    // Spreadsheets may read such a first character as the start of a formula; the apostrophe makes
    // it text. It goes in before the quoting, so =a,b becomes "'=a,b".
    if (!cell.empty() && std::string_view("=+-@\t\r").find(cell.front()) != std::string_view::npos)
        cell.insert(0, 1, '\'');
    if (cell.find_first_of(",\"\r\n") == std::string::npos)
        return cell;
    std::string quoted = "\"";
    for (const char c : cell)
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

std::string csvLine(const std::vector<std::string>& cells)
{
    std::string line;
    // Commas separate and the last cell brings the newline, so an empty list gives an empty
    // string.
    for (std::size_t i = 0; i < cells.size(); ++i)
        line += csvCell(cells[i]) + (i + 1 < cells.size() ? "," : "\n");
    return line;
}

} // namespace formats
