#pragma once

#include "discovery/Answer.h"
#include "formats/Json.h"

#include <string>
#include <vector>

namespace discovery
{

// One module as a JSON object: a member per device column named by its key, then
// "adapter" (the adapter it answered on) and "conflicts" (conflictKeys).
std::string moduleJson(const Answer& answer);
// The same as an object that more members can be added to.
formats::JsonObject moduleObject(const Answer& answer);

// The answers of a search as printed on standard output, each format ending in a
// line end: the device columns, the adapter, and the conflicts (keys joined by
// ";" in CSV; in the table "!" and the keys). A CSV cell that a spreadsheet would
// run as a formula gets a leading "'".
std::string searchTable(const std::vector<Answer>& answers);
std::string searchJson(const std::vector<Answer>& answers);
std::string searchCsv(const std::vector<Answer>& answers);

} // namespace discovery
