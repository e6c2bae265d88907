/*
 * Works out the settings for a run of modules and recognises the answers that show them taken.
 * planSequence() checks the shared fields once, then takes the picks in order, giving each an
 * address and an ID and testing both against the subnet, the ID field and the answers now listed.
 * The first problem found refuses the whole plan.
 */
#include "discovery/AddressSequence.h"

#include "discovery/TargetRule.h"
#include "protocol/DottedAddress.h"
#include "protocol/ModuleSettings.h"
#include "protocol/ShownText.h"

#include <algorithm>

namespace discovery
{

namespace
{
constexpr std::string_view kNumber = "{n}";

// "module MOD-03 (00-1A-2B-00-00-03)": what a user finds it by in the list.
std::string named(const Answer& module)
{
    const protocol::DeviceRow& row = module.row;
    return "module " + protocol::shownUtf8(row.caption.empty() ? row.ip : row.caption) + " (" +
           protocol::shownUtf8(row.mac) + ")";
}

// The first field of the sequence itself that the single dialog would refuse.
std::string fieldProblem(const AddressSequence& sequence)
{
    if (!protocol::isDottedIPv4(sequence.firstIp))
        return "The first IP address must be four numbers from 0 to 255 with dots between them";
    if (!protocol::isSubnetMask(sequence.mask))
        return "The subnet mask must be an address whose ones all come before its zeros";
    if (!protocol::isDottedIPv4(sequence.gateway))
        return "The gateway address must be four numbers from 0 to 255 with dots between them";
    return {};
}

std::string addressProblem(std::uint32_t first, std::uint32_t mask, std::uint32_t address, std::size_t offset)
{
    if ((first & 0xFF) + offset > 255)
        return "its IP address would run past 255 in the last octet";
    const std::string text = protocol::dottedIPv4Text(address);
    if ((address & mask) != (first & mask))
        return "its IP address " + text + " would be outside the subnet of the first address";
    if (mask != 0xFFFFFFFF && (address & ~mask) == ~mask)
        return "its IP address " + text + " would be the subnet's broadcast address";
    return {};
}
} // namespace

std::string sequenceId(const std::string& pattern, std::size_t n)
{
    std::string id = pattern;
    for (std::size_t at = id.find(kNumber); at != std::string::npos; at = id.find(kNumber, at)) {
        const std::string number = std::to_string(n);
        id.replace(at, kNumber.size(), number);
        // The search resumes behind the inserted number. A pattern without "{n}" gives each module
        // the same ID.
        at += number.size();
    }
    return id;
}

bool showsSettings(const Answer& answer, const protocol::IpSetupTexts& sent)
{
    const auto field = [](const std::string& text) { return text.substr(0, protocol::kReplyFieldSize); };
    const auto wanted = protocol::macDigits(sent.mac);
    const protocol::DeviceRow& row = answer.row;
    // Without the test of wanted, two MAC texts that yield no digits could compare as equal.
    return wanted && protocol::macDigits(row.mac) == wanted && row.ip == sent.ip && row.mask == sent.mask &&
           row.gateway == sent.gateway && field(row.caption) == field(sent.id);
}

bool confirms(const Answer& answer, const Answer& before, const protocol::IpSetupTexts& sent)
{
    return showsSettings(answer, sent) &&
           (protocol::sameDottedIPv4(answer.sender, sent.ip) || protocol::sameDottedIPv4(answer.sender, before.sender));
}

SequencePlan planSequence(const AddressSequence& sequence, const std::vector<const Answer*>& picked,
                          const std::vector<Answer>& answering)
{
    SequencePlan plan;
    if (std::string problem = fieldProblem(sequence); !problem.empty()) {
        plan.refusal = problem + ": nothing was sent.";
        return plan;
    }
    // fieldProblem() has passed both texts, so the values are dereferenced without a test.
    const std::uint32_t first = *protocol::dottedIPv4Value(sequence.firstIp);
    const std::uint32_t mask = *protocol::dottedIPv4Value(sequence.mask);
    for (std::size_t i = 0; i < picked.size(); ++i) {
        const Answer& module = *picked[i];
        const std::uint32_t address = first + static_cast<std::uint32_t>(i);
        const std::string ip = protocol::dottedIPv4Text(address);
        const std::string id = sequenceId(sequence.idPattern, i + 1);
        std::string problem = addressProblem(first, mask, address, i);
        if (problem.empty() && !protocol::isDeviceId(id))
            problem = "its ID \"" + protocol::shownUtf8(id) + "\" would not fit the 20 bytes of the ID field";
        if (problem.empty()) {
            // A module may keep its own address, but one held by another pick counts as taken even
            // if that pick is due to move: with A at .11 and B at .10, picking A first from .10 is
            // refused.
            const auto holder = std::find_if(answering.begin(), answering.end(), [&](const Answer& other) {
                return !other.sameModule(module) && protocol::sameDottedIPv4(other.row.ip, ip);
            });
            if (holder != answering.end())
                problem = "its IP address " + ip + " is the address " + named(*holder) + " answers as";
        }
        if (problem.empty()) {
            if (const TargetCheck check = checkTarget(answering, module, TargetKey::Mac); !check.alone())
                problem = "its MAC address cannot name it alone: " + check.problem();
        }
        if (!problem.empty()) {
            // Steps planned for earlier modules go too, so a refused plan holds nothing to send.
            plan.steps.clear();
            plan.refusal = "For " + named(module) + ", " + problem + ": nothing was sent.";
            return plan;
        }
        // The step points at the caller's answer, which must outlive the plan.
        plan.steps.push_back({&module, {id, ip, sequence.mask, sequence.gateway, module.row.mac}});
    }
    return plan;
}

} // namespace discovery
