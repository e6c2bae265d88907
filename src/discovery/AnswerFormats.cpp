#include "discovery/AnswerFormats.h"

#include "discovery/Conflicts.h"
#include "formats/Csv.h"
#include "formats/Json.h"
#include "protocol/DeviceColumns.h"
#include "protocol/ShownText.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

namespace discovery
{

using formats::jsonArray;
using formats::JsonObject;
using protocol::DeviceColumn;
using protocol::kDeviceColumns;

namespace
{
// After the device columns: the adapter an answer came in on and its conflicts.
constexpr std::size_t kAdapterColumn = kDeviceColumns.size();
constexpr std::size_t kConflictsColumn = kAdapterColumn + 1;

// A text per column, in their order.
using Line = std::array<std::string, kConflictsColumn + 1>;

std::string joined(const std::vector<std::string>& texts, std::string_view separator)
{
    std::string text;
    for (const std::string& each : texts)
        text += (text.empty() ? "" : std::string(separator)) + each;
    return text;
}

// The adapter by its name; one no adapter holds (a loopback address) by its address.
std::string adapterText(const SearchAdapter& adapter)
{
    return adapter.name.empty() ? adapter.hostAddress : adapter.name;
}

// The device columns' texts, cleaned, and the adapter's; the conflicts column is left to the format.
Line printableFields(const Answer& answer)
{
    Line fields;
    std::ranges::transform(kDeviceColumns, fields.begin(),
                           [&](const DeviceColumn& column) { return protocol::shownUtf8(answer.row.*column.field); });
    fields[kAdapterColumn] = protocol::shownUtf8(adapterText(answer.adapter));
    return fields;
}

Line keys()
{
    Line keys;
    std::ranges::transform(kDeviceColumns, keys.begin(),
                           [](const DeviceColumn& column) { return std::string(column.key); });
    keys[kAdapterColumn] = "adapter";
    keys[kConflictsColumn] = "conflicts";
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

std::string csvLine(const Line& cells)
{
    return formats::csvLine(std::vector<std::string>(cells.begin(), cells.end()));
}
} // namespace

std::string moduleJson(const Answer& answer)
{
    return moduleObject(answer).text();
}

JsonObject moduleObject(const Answer& answer)
{
    JsonObject object;
    const Line fields = printableFields(answer); // the texts of the table and the CSV
    const Line names = keys();
    for (std::size_t i = 0; i < kConflictsColumn; ++i)
        object.add(names[i], fields[i]);
    std::vector<std::string> conflicts;
    for (const std::string& key : conflictKeys(answer.conflicts))
        conflicts.push_back(formats::jsonString(key));
    object.addJson(names[kConflictsColumn], formats::jsonInlineArray(conflicts));
    return object;
}

std::string searchTable(const std::vector<Answer>& answers)
{
    std::vector<Line> lines = {headings()};
    for (const Answer& answer : answers) {
        lines.push_back(printableFields(answer));
        // "!" catches the eye in a long list; the keys say what is wrong.
        if (answer.conflicts.any())
            lines.back()[kConflictsColumn] = "! " + joined(conflictKeys(answer.conflicts), ", ");
    }
    std::array<std::size_t, std::tuple_size_v<Line>> widths{};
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
        table.erase(table.find_last_not_of(' ') + 1); // an empty last cell leaves no blanks
        table += '\n';
    }
    return table;
}

std::string searchJson(const std::vector<Answer>& answers)
{
    std::vector<std::string> modules;
    for (const Answer& answer : answers)
        modules.push_back(moduleJson(answer));
    return jsonArray(modules) + "\n";
}

std::string searchCsv(const std::vector<Answer>& answers)
{
    std::string csv = csvLine(keys());
    for (const Answer& answer : answers) {
        Line cells = printableFields(answer);
        cells[kConflictsColumn] = joined(conflictKeys(answer.conflicts), ";");
        csv += csvLine(cells);
    }
    return csv;
}

} // namespace discovery
