/*
 * Turns the state of an update run into its report, as a JSON document or as a line of text per
 * module. The JSON is built from the inside out: transfers and stages become arrays, these go into
 * the module objects, and those into the report. Finished JSON is passed on with addJson, plain
 * values with add. Both forms take a module's result text from moduleOutcome(), so they agree on
 * it.
 */
#include "cli/UpdateReport.h"

#include "cli/SearchOutput.h"
#include "update/Json.h"

#include <ctime>

namespace cli
{

using update::jsonArray;
using update::jsonInlineArray;
using update::JsonObject;
using update::jsonString;

namespace
{
std::string transferJson(const Transfer& transfer)
{
    JsonObject object;
    // An empty hash becomes the JSON value null rather than an empty string. As addJson takes
    // finished JSON, a real hash is quoted by jsonString first.
    object.add("name", printable(transfer.fileName))
        .add("peer", transfer.peerAddress + ":" + std::to_string(transfer.peerPort))
        .add("bytes", transfer.bytesSent)
        .add("size", transfer.size)
        .addJson("sha256", transfer.sha256.empty() ? "null" : jsonString(transfer.sha256))
        .add("block_size", transfer.blockSize)
        .add("start", isoTime(transfer.start))
        .add("end", isoTime(transfer.end))
        .add("outcome", outcomeName(transfer.outcome));
    // The member is left out when there is no failure, so a reader of the report must not count on
    // it.
    if (!transfer.failure.empty())
        object.add("message", printable(transfer.failure));
    return object.text();
}

std::string transfersJson(const std::vector<Transfer>& transfers)
{
    std::vector<std::string> elements;
    for (const Transfer& transfer : transfers)
        elements.push_back(transferJson(transfer));
    return jsonInlineArray(elements);
}

std::string stagesJson(const std::vector<ModuleUpdate::Stage>& stages)
{
    std::vector<std::string> elements;
    for (const auto& stage : stages)
        elements.push_back(JsonObject()
                               .add("file", stage.fileName)
                               .add("flash_seconds", stage.flashSeconds)
                               .add("flashing_from", isoTime(stage.flashingFrom))
                               .text());
    return jsonInlineArray(elements);
}
} // namespace

std::string isoTime(WallClock::time_point time)
{
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    // A time 5007 ms after the epoch splits into 5 whole seconds for the calendar fields and a
    // rest of 7, and so ends in 00:00:05.007Z.
    const std::time_t seconds = static_cast<std::time_t>(milliseconds / 1000);
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char text[40];
    // The length returned is where the fraction goes. A four-digit year gives 19 characters, and
    // the fraction with its Z adds 5, well within the buffer.
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    std::snprintf(text + length, sizeof text - length, ".%03dZ", static_cast<int>(milliseconds % 1000));
    return text;
}

std::string moduleOutcome(const ModuleUpdate& module)
{
    // In every state but Done the module's failure text stands in for the outcome.
    return module.state() == ModuleUpdate::State::Done ? "ok" : module.failure();
}

std::string UpdateReport::json(const std::vector<ModuleUpdate>& modules, ModuleUpdate::Clock::time_point now) const
{
    // Starts true and one module that is not done turns it false for good; with no modules it
    // stays true.
    bool allDone = true;
    std::vector<std::string> moduleObjects;
    for (const ModuleUpdate& module : modules) {
        allDone = allDone && module.state() == ModuleUpdate::State::Done;
        moduleObjects.push_back(
            JsonObject()
                .add("id", printable(module.target().caption))
                .add("ip", printable(module.target().ip))
                .add("mac", printable(module.target().mac))
                .add("outcome", module.state() == ModuleUpdate::State::Done ? "ok" : stateName(module.state()))
                .add("message", printable(moduleOutcome(module)))
                .add("seconds", module.seconds(now))
                .addJson("files", transfersJson(module.files()))
                .addJson("stages", stagesJson(module.stages()))
                .text());
    }
    // Cancellation comes first: a cancelled run is reported as such even if every module is done.
    const std::string result = cancelled ? "cancelled" : allDone ? "success" : "failed";
    // The total is in seconds with their fraction, so a run of 90500 ms gives 90.5.
    return JsonObject()
               .add("result", result)
               .add("adapter", adapter)
               .add("host", host)
               .add("firmware", firmwareFolder)
               .add("start", isoTime(started))
               .add("end", isoTime(ended))
               .add("total_seconds", std::chrono::duration<double>(ended - started).count())
               .addJson("modules", jsonArray(moduleObjects))
               .addJson("other_requesters", transfersJson(others))
               .text() +
           "\n";
}

std::string UpdateReport::text(const std::vector<ModuleUpdate>& modules) const
{
    // Columns are two spaces apart and not padded; no modules give an empty text.
    std::string text;
    for (const ModuleUpdate& module : modules)
        text += printable(module.target().mac) + "  " + printable(module.target().ip) + "  " +
                printable(module.target().caption) + "  " + printable(moduleOutcome(module)) + "\n";
    return text;
}

} // namespace cli
