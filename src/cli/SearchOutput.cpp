#include "cli/SearchOutput.h"

#include "protocol/DeviceColumns.h"
#include "protocol/ShownText.h"
#include "update/Json.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

namespace cli
{

using protocol::DeviceColumn;
using protocol::kDeviceColumns;
using update::jsonArray;
using update::JsonObject;

namespace
{
// A text per device column, in their order.
using Line = std::array<std::string, kDeviceColumns.size()>;

Line printableFields(const protocol::DeviceRow& row)
{
    Line fields;
    std::ranges::transform(kDeviceColumns, fields.begin(),
                           [&](const DeviceColumn& column) { return protocol::shownUtf8(row.*column.field); });
    return fields;
}

Line keys()
{
    Line keys;
    std::ranges::transform(kDeviceColumns, keys.begin(),
                           [](const DeviceColumn& column) { return std::string(column.key); });
    return keys;
}

// The table's heading: the keys in capitals.
Line headings()
{
    Line headings = keys();
    for (std::string& heading : headings)
        for (char& c : heading)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return headings;
}

// Characters on a terminal: UTF-8 continuation bytes take no column.
std::size_t columns(const std::string& utf8)
{
    return static_cast<std::size_t>(
        std::count_if(utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// A cell a spreadsheet takes as text: one it would run as a formula (=, +, -, @,
// a tab or a CR first) gets a leading "'"; one with a comma, a quote or a line end
// is quoted (RFC 4180).
std::string csvField(const std::string& text)
{
    std::string cell = text;
    if (!cell.empty() && std::string_view("=+-@\t\r").find(cell.front()) != std::string_view::npos)
        cell.insert(0, 1, '\'');
    if (cell.find_first_of(",\"\r\n") == std::string::npos)
        return cell;
    std::string quoted = "\"";
    for (const char c : cell)
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

std::string csvLine(const Line& cells)
{
    std::string line;
    for (std::size_t i = 0; i < cells.size(); ++i)
        line += csvField(cells[i]) + (i + 1 < cells.size() ? "," : "\n");
    return line;
}
} // namespace

std::string moduleJson(const protocol::DeviceRow& row)
{
    JsonObject object;
    const Line fields = printableFields(row); // the texts of the table and the CSV
    for (std::size_t i = 0; i < fields.size(); ++i)
        object.add(kDeviceColumns[i].key, fields[i]);
    return object.text();
}

std::string searchTable(const std::vector<protocol::DeviceRow>& rows)
{
    std::vector<Line> lines = {headings()};
    for (const auto& row : rows)
        lines.push_back(printableFields(row));
    std::array<std::size_t, kDeviceColumns.size()> widths{};
    for (const auto& line : lines)
        for (std::size_t i = 0; i < widths.size(); ++i)
            widths[i] = std::max(widths[i], columns(line[i]));
    std::string table;
    for (const auto& line : lines) {
        for (std::size_t i = 0; i < line.size(); ++i) {
            table += line[i];
            if (i + 1 < line.size())
                table += std::string(widths[i] - columns(line[i]) + 2, ' ');
        }
        table += '\n';
    }
    return table;
}

std::string searchJson(const std::vector<protocol::DeviceRow>& rows)
{
    std::vector<std::string> modules;
    for (const auto& row : rows)
        modules.push_back(moduleJson(row));
    return jsonArray(modules) + "\n";
}

std::string searchCsv(const std::vector<protocol::DeviceRow>& rows)
{
    std::string csv = csvLine(keys());
    for (const auto& row : rows)
        csv += csvLine(printableFields(row));
    return csv;
}

} // namespace cli
