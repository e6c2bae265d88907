/*
 * Builds the JSON report of a run from its facts and its record, together with the short texts
 * that describe a module's outcome or silence. reportJson is the top: it renders each module
 * through moduleJson, which in turn renders files, addresses and stages, then adds the outsiders
 * and the refusals. The helpers return finished JSON text, which goes into its parent through
 * addJson, while plain values go through add. Nothing here changes the record.
 */
#include "update/UpdateReport.h"

#include "formats/Json.h"
#include "protocol/ShownText.h"

#include <cstdio>
#include <ctime>

namespace update
{

using formats::jsonArray;
using formats::jsonInlineArray;
using formats::JsonObject;
using formats::jsonString;

namespace
{
std::string transferJson(const Transfer& transfer)
{
    JsonObject object;
    // Names and failure texts pass through shownUtf8 before they enter the report. A transfer
    // without a digest gets a bare null, which is why this field uses addJson and quotes a real
    // digest itself.
    object.add("name", protocol::shownUtf8(transfer.fileName))
        .add("peer", transfer.peer())
        .add("bytes", transfer.bytesSent)
        .add("size", transfer.size)
        .addJson("sha256", transfer.sha256.empty() ? "null" : jsonString(transfer.sha256))
        .add("block_size", transfer.blockSize)
        .add("start", isoTime(transfer.start))
        .add("end", isoTime(transfer.end))
        .add("outcome", outcomeName(transfer.outcome))
        .add("acknowledged", transfer.acknowledged);
    // The key is left out when there is no failure text, so a reader of the report must not expect
    // it in every transfer.
    if (!transfer.failure.empty())
        object.add("message", protocol::shownUtf8(transfer.failure));
    return object.text();
}

std::string transfersJson(const std::vector<Transfer>& transfers)
{
    std::vector<std::string> elements;
    for (const Transfer& transfer : transfers)
        elements.push_back(transferJson(transfer));
    return jsonInlineArray(elements);
}

std::string stagesJson(const std::vector<ModuleRun::Stage>& stages)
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

std::string textsJson(const std::vector<std::string>& texts)
{
    std::vector<std::string> elements;
    // Clean first, then quote: jsonInlineArray is given elements that are already JSON.
    for (const std::string& text : texts)
        elements.push_back(jsonString(protocol::shownUtf8(text)));
    return jsonInlineArray(elements);
}

std::string moduleJson(const ModuleRun& module, Clock::time_point now)
{
    const bool done = module.state() == ModuleRun::State::Done;
    // A finished module has "ok" as both outcome and message. For any other, outcome is the
    // state's name and message the most specific reason moduleOutcome finds.
    return JsonObject()
        .add("id", protocol::shownUtf8(module.target().caption))
        .add("ip", protocol::shownUtf8(module.target().ip))
        .add("mac", protocol::shownUtf8(module.target().mac))
        .add("outcome", done ? "ok" : stateName(module.state()))
        .add("message", protocol::shownUtf8(moduleOutcome(module)))
        .add("seconds", module.elapsedSeconds(now))
        .addJson("fetched_from", textsJson(module.otherAddresses()))
        .addJson("files", transfersJson(module.files()))
        .add("files_left_out", static_cast<std::int64_t>(module.filesLeftOut()))
        .add("repeated_requests", static_cast<std::int64_t>(module.repeats()))
        .addJson("stages", stagesJson(module.stages()))
        .text();
}

std::string outsiderCountsJson(const OutsiderSummary& outsiders)
{
    std::vector<std::string> counts;
    for (const OutsiderSummary::Count& count : outsiders.counts())
        counts.push_back(JsonObject()
                             .add("address", count.address)
                             .add("name", protocol::shownUtf8(count.fileName))
                             .add("requests", count.requests)
                             .text());
    // The total and the uncounted number stand beside the rows per address and name.
    return JsonObject()
        .add("requests", outsiders.requests())
        .addJson("by_address_and_name", jsonInlineArray(counts))
        .add("uncounted", outsiders.uncounted())
        .text();
}

std::string refusalsJson(const std::map<RefusalReason, std::int64_t>& refusals)
{
    JsonObject object;
    // The map is ordered by key, so reasons come in the order RefusalReason declares them; a
    // reason without an entry gets no key.
    for (const auto& [reason, count] : refusals)
        object.add(refusalText(reason), count);
    return object.text();
}
} // namespace

std::string isoTime(WallClock::time_point time)
{
    // Split into whole seconds for the calendar and a rest for the fraction: 1500 ms gives second
    // 1 and ".500".
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(milliseconds / 1000);
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char text[40];
    // strftime returns the length without the terminating null, 19 for a four-digit year, so the
    // fraction is written over that null and continues the same string.
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    std::snprintf(text + length, sizeof text - length, ".%03dZ", static_cast<int>(milliseconds % 1000));
    return text;
}

std::string moduleOutcome(const ModuleRun& module)
{
    // The order matters: done wins over any failure or setback on record, a failure wins over a
    // setback, and the state's name is the last resort.
    if (module.state() == ModuleRun::State::Done)
        return "ok";
    if (!module.failure().empty())
        return module.failure();
    return module.setback().empty() ? stateName(module.state()) : module.setback();
}

std::string silenceText(const ModuleSilent& silent)
{
    const ModuleRun& module = *silent.module;
    // An untouched module has no file to name, so its silence is told from the command: "nothing
    // asked for 150 s since the update command".
    return "nothing asked for " + std::to_string(silent.silent.count()) + " s " +
           (module.untouched() ? std::string("since the update command") : "after " + module.currentFile());
}

std::string reportJson(const RunFacts& facts, const RunRecord& record, Clock::time_point now)
{
    std::vector<std::string> modules;
    for (const ModuleRun& module : record.modules())
        modules.push_back(moduleJson(module, now));
    // Cancelled is tested first, so a cancelled run never reads "success", even with all modules
    // done.
    const std::string result = facts.cancelled ? "cancelled" : record.allDone() ? "success" : "failed";
    // total_seconds is the difference of the wall-clock times shown as start and end, while the
    // modules' seconds are reckoned with the steady clock's now.
    return JsonObject()
               .add("result", result)
               .add("adapter", facts.adapter)
               .add("host", facts.host)
               .add("firmware", facts.firmwareFolder)
               .add("folder_verified", facts.folderVerified)
               .add("start", isoTime(facts.started))
               .add("end", isoTime(facts.ended))
               .add("total_seconds", std::chrono::duration<double>(facts.ended - facts.started).count())
               .addJson("modules", jsonArray(modules))
               .addJson("other_requesters", transfersJson(record.outsiders().kept()))
               .addJson("other_requests", outsiderCountsJson(record.outsiders()))
               .addJson("refusals", refusalsJson(record.refusals()))
               .text() +
           "\n";
}

} // namespace update
