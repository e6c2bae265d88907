#include "cli/SearchOutput.h"

#include "protocol/ShownText.h"
#include "update/Json.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace cli
{

using update::jsonArray;
using update::JsonObject;

namespace
{
std::array<std::string, 5> printableFields(const protocol::DeviceRow& row)
{
    return {protocol::shownUtf8(row.caption), protocol::shownUtf8(row.ip), protocol::shownUtf8(row.mask),
            protocol::shownUtf8(row.gateway), protocol::shownUtf8(row.mac)};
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
} // namespace

std::string moduleJson(const protocol::DeviceRow& row)
{
    const auto fields = printableFields(row);
    return JsonObject()
        .add("id", fields[0])
        .add("ip", fields[1])
        .add("mask", fields[2])
        .add("gateway", fields[3])
        .add("mac", fields[4])
        .text();
}

std::string searchTable(const std::vector<protocol::DeviceRow>& rows)
{
    std::vector<std::array<std::string, 5>> lines = {{"ID", "IP", "MASK", "GATEWAY", "MAC"}};
    for (const auto& row : rows)
        lines.push_back(printableFields(row));
    std::array<std::size_t, 5> widths{};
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
    std::string csv = "id,ip,mask,gateway,mac\n";
    for (const auto& row : rows) {
        const auto fields = printableFields(row);
        for (std::size_t i = 0; i < fields.size(); ++i)
            csv += csvField(fields[i]) + (i + 1 < fields.size() ? "," : "\n");
    }
    return csv;
}

} // namespace cli
