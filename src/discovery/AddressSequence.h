#pragma once

#include "discovery/Answer.h"
#include "protocol/Commands.h"

#include <string>
#include <vector>

namespace discovery
{

// Settings for several modules in one go: IP addresses counting up from the
// first, one mask and gateway for all, and device IDs from a pattern in which
// "{n}" stands for the module's number in the sequence, from 1.
struct AddressSequence {
    std::string firstIp;
    std::string mask;
    std::string gateway;
    std::string idPattern;
};

// What each picked module is to be told, or why nothing may be sent.
struct SequencePlan {
    struct Step {
        const Answer* module = nullptr;
        protocol::IpSetupTexts texts; // its MAC as its reply gave it
    };
    std::vector<Step> steps; // in the order of the picks; empty when refused
    std::string refusal;     // names the module and the field; empty when the plan holds

    bool holds() const { return refusal.empty(); }
};

// Plans the sequence for the picked modules, in their order. Refused as a whole,
// naming the first module and field at fault: a field that is not what the
// single dialog takes; an address past 255 in its last octet, outside the
// first address's subnet, or that subnet's broadcast address; an address that a
// module other than the one it is meant for answers as now; an ID over the 20
// bytes of its field; a module whose MAC cannot name it alone.
SequencePlan planSequence(const AddressSequence& sequence, const std::vector<const Answer*>& picked,
                          const std::vector<Answer>& answering);

// The pattern's ID for the module numbered n (from 1).
std::string sequenceId(const std::string& pattern, std::size_t n);

// Whether an answer shows a module with the settings it was sent: its MAC
// address (digits compared) and the new IP address, mask, gateway and ID (only
// the ID's field: a full 20-byte ID runs on into the address in its caption).
bool showsSettings(const Answer& answer, const protocol::IpSetupTexts& sent);
// Whether an answer confirms that the module answering as `before` took the
// settings sent: it shows them and comes from the module itself, from its new
// address or the one it answered from before (anyone else can send a reply
// with the new settings).
bool confirms(const Answer& answer, const Answer& before, const protocol::IpSetupTexts& sent);

} // namespace discovery
