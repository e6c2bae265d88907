#pragma once

#include "discovery/Answer.h"

#include <string>
#include <string_view>
#include <vector>

namespace discovery
{

// What a command reaches a module by: its MAC address (the IP setup and update
// commands, which are broadcast and name it) or its IPv4 address (its setup page).
enum class TargetKey { Mac, Ip };

// Whether a command reaches one module alone: the one rule every command of
// both front ends asks before it sends anything.
struct TargetCheck {
    enum class Outcome {
        Alone,     // the key reaches this module and no other answer
        Ambiguous, // other answers give the same key: what is sent reaches them all
        Unusable,  // the module gave its key in no usable form
        Absent,    // no answer gives the key asked for
    } outcome = Outcome::Absent;
    const Answer* module = nullptr;     // the module meant (Alone, Ambiguous, Unusable)
    std::vector<const Answer*> sharers; // every answer with that key, the module included (Ambiguous)
    TargetKey key = TargetKey::Mac;
    std::string asked; // the text the module was looked for by (findTarget)

    bool alone() const { return outcome == Outcome::Alone; }
    // What is wrong, for an error line or box; empty when alone. Texts from the
    // network are shown cleaned.
    std::string problem() const;
};

// Checks a module picked from the answers (a row of a list).
TargetCheck checkTarget(const std::vector<Answer>& answers, const Answer& module, TargetKey key);

// Finds the module a text names among the answers: an IPv4 address (zero-padded
// octets read as decimal) or a MAC address in any of the usual spellings.
TargetCheck findTarget(const std::vector<Answer>& answers, std::string_view text);

// Whether two MAC texts name one module: the same address in any of the usual
// spellings, or the same text in a form of a module's own ("AA-0C"), which is
// sent as the reply gave it; never a text that names no module.
bool sameMac(std::string_view a, std::string_view b);

// Whether a text can name a module at all, and by which key.
bool isTargetText(std::string_view text);
TargetKey keyOf(std::string_view text);

} // namespace discovery
