/*
 * Decides whether a MAC or IPv4 key picks out exactly one module among the search answers.
 * findTarget() derives the key from a text and looks for an answer that gives it, then hands over
 * to checkTarget(), which a picked row reaches directly. The result points into the caller's
 * vector of answers, so it holds only while that vector is neither changed nor destroyed.
 */
#include "discovery/TargetRule.h"

#include "protocol/DottedAddress.h"
#include "protocol/ModuleSettings.h"
#include "protocol/ShownText.h"

#include <algorithm>

namespace discovery
{

namespace
{
bool answersAs(const protocol::DeviceRow& row, TargetKey key, std::string_view text)
{
    if (key == TargetKey::Ip)
        return protocol::sameDottedIPv4(row.ip, text);
    return sameMac(row.mac, text);
}

const std::string& keyText(const protocol::DeviceRow& row, TargetKey key)
{
    return key == TargetKey::Mac ? row.mac : row.ip;
}

const char* keyName(TargetKey key)
{
    return key == TargetKey::Mac ? "MAC" : "IP";
}
} // namespace

bool sameMac(std::string_view a, std::string_view b)
{
    if (!protocol::namesAModule(a) || !protocol::namesAModule(b))
        return false;
    const auto digits = protocol::macDigits(a);
    // When a parses, b must parse to the same digits; when a does not, only the identical text
    // matches.
    return digits ? digits == protocol::macDigits(b) : a == b;
}

bool isTargetText(std::string_view text)
{
    return protocol::isDottedIPv4(text) || protocol::macDigits(text).has_value();
}

TargetKey keyOf(std::string_view text)
{
    return protocol::macDigits(text) ? TargetKey::Mac : TargetKey::Ip;
}

TargetCheck checkTarget(const std::vector<Answer>& answers, const Answer& module, TargetKey key)
{
    TargetCheck check;
    check.module = &module;
    check.key = key;
    const std::string& text = keyText(module.row, key);
    // Comparing the key with itself tests its form: a text that names no module does not even
    // match itself.
    if (!answersAs(module.row, key, text)) {
        check.outcome = TargetCheck::Outcome::Unusable;
        return check;
    }
    for (const Answer& answer : answers)
        if (answersAs(answer.row, key, text))
            check.sharers.push_back(&answer);
    // The module is an element of answers and so counts among its own sharers: 1 means alone, 2
    // means one other module gives the same key.
    check.outcome = check.sharers.size() > 1 ? TargetCheck::Outcome::Ambiguous : TargetCheck::Outcome::Alone;
    if (check.alone())
        check.sharers.clear();
    return check;
}

TargetCheck findTarget(const std::vector<Answer>& answers, std::string_view text)
{
    const TargetKey key = keyOf(text);
    const auto found = std::find_if(answers.begin(), answers.end(),
                                    [&](const Answer& answer) { return answersAs(answer.row, key, text); });
    TargetCheck check;
    if (found != answers.end())
        check = checkTarget(answers, *found, key);
    // Set after checkTarget(), whose result replaces the whole struct, so that an Absent result
    // carries both as well.
    check.key = key;
    check.asked = text;
    return check;
}

std::string TargetCheck::problem() const
{
    switch (outcome) {
    case Outcome::Alone:
        return {};
    case Outcome::Absent:
        return "no module " + protocol::shownUtf8(asked) + " answered the search";
    case Outcome::Unusable:
        // The module is named by its other key, since the one asked about is unusable: a bad MAC
        // is reported under the IP.
        return "module " +
               protocol::shownUtf8(keyText(module->row, key == TargetKey::Mac ? TargetKey::Ip : TargetKey::Mac)) +
               " answered with no usable " + keyName(key) + " address";
    case Outcome::Ambiguous:
        return std::to_string(sharers.size()) + " modules answer as " + protocol::shownUtf8(keyText(module->row, key));
    }
    return {};
}

} // namespace discovery
