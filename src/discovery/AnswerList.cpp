/*
 * Keeps the answers of one search in caption order, without repeats and within limits, and tracks
 * which of them share an IP or MAC address. take() passes an answer through the identity set, then
 * the limits, then the two address groups, and only then inserts it. The groups hold serials, not
 * pointers or places, because insertions and sorts move answers about; find() turns a serial back
 * into an answer. The sharing and advice methods look the groups up at the time of the call, so
 * they follow the list as it grows.
 */
#include "discovery/AnswerList.h"

#include "discovery/Conflicts.h"
#include "protocol/DottedAddress.h"
#include "protocol/ModuleSettings.h"
#include "protocol/ShownText.h"

#include <algorithm>
#include <utility>

namespace discovery
{

namespace
{
std::string identity(const Answer& answer)
{
    // Slot texts hold no zero byte, so it separates them unambiguously.
    const protocol::DeviceRow& row = answer.row;
    // The adapter is not part of the identity, so the same reply from the same sender heard on two
    // adapters is listed once.
    return row.caption + '\0' + row.ip + '\0' + row.mask + '\0' + row.gateway + '\0' + row.mac + '\0' + answer.sender;
}

std::optional<std::string> ipKey(const Answer& answer)
{
    return protocol::canonicalDottedIPv4(answer.row.ip);
}

// Shared as TargetRule's sameMac has it: by the address, or by the text in a form of the module's own.
std::optional<std::string> macKey(const Answer& answer)
{
    // The "text:" prefix below keeps a raw text apart from keys made of digits. With neither form
    // there is no key, and the answer joins no MAC group.
    if (const auto digits = protocol::macDigits(answer.row.mac))
        return digits;
    if (protocol::namesAModule(answer.row.mac))
        return "text:" + answer.row.mac;
    return std::nullopt;
}

std::string howMany(std::size_t count)
{
    static constexpr const char* kWords[] = {"No", "One", "Two", "Three", "Four", "Five"};
    // 2 gives "Two" and 5 gives "Five"; 6 is past the table and gives "6".
    return count < std::size(kWords) ? kWords[count] : std::to_string(count);
}

std::string subnetOf(const std::string& address, const std::string& mask)
{
    return protocol::shownUtf8(address) + "/" + protocol::shownUtf8(mask);
}
} // namespace

AnswerList::AnswerList(DebugSink debug)
    : AnswerList(protocol::CaptionOrder(protocol::CaptionOrder::environmentLocale()), std::move(debug))
{
}

AnswerList::AnswerList(protocol::CaptionOrder order, DebugSink debug)
    : m_order(std::move(order)), m_debug(std::move(debug))
{
}

AnswerList::Taken AnswerList::take(Answer answer)
{
    Taken taken;
    // The insertion doubles as the test for a repeat, so an answer that then fails the limits must
    // have its identity taken out again.
    if (!m_identities.insert(identity(answer)).second) {
        if (m_debug)
            m_debug("reply from " + answer.sender + " turned away: the same reply is listed already");
        taken.outcome = Taken::Outcome::Repeated;
        return taken;
    }
    std::size_t& onItsAdapter = m_perAdapter[answer.adapter.hostAddress];
    if (m_answers.size() >= kLimit || onItsAdapter >= answer.adapter.answerLimit) {
        // If the identity stayed, the same reply coming again would count as Repeated although it
        // is not listed, and a flood would grow the set without bound.
        m_identities.erase(identity(answer));
        ++m_leftOut;
        if (m_debug)
            m_debug("reply from " + answer.sender + " turned away: the search lists at most " +
                    std::to_string(std::min(kLimit, answer.adapter.answerLimit)) + " answers" +
                    (answer.adapter.answerLimit < kLimit ? " from " + answer.adapter.hostAddress : std::string()));
        taken.outcome = Taken::Outcome::LeftOut;
        return taken;
    }
    ++onItsAdapter;
    answer.serial = m_nextSerial++;
    // This assigns all the flags at once, so it must come before join() sets the shared ones.
    // join() also needs the serial given just above, as that is what it stores.
    answer.conflicts = ownConflicts(answer.row, answer.adapter);
    join(m_byIp, ipKey(answer), answer, &Conflicts::sharedIp, taken);
    join(m_byMac, macKey(answer), answer, &Conflicts::sharedMac, taken);

    if (answer.row.caption.empty()) {
        taken.place = m_answers.size();
    } else {
        // The binary search below needs a list in order. Captions "A", "B", "" give a sorted count
        // of 2 out of 3 answers, so the list is sorted first.
        if (sortedCount() < m_answers.size()) {
            std::stable_sort(m_answers.begin(), m_answers.end(), [&](const Answer& a, const Answer& b) {
                return m_order.less(a.row.caption, b.row.caption);
            });
            taken.resorted = true;
        }
        // The upper bound lies behind the answers of equal caption, which keeps those in order of
        // arrival, as the stable sort does.
        const auto place =
            std::upper_bound(m_answers.begin(), m_answers.end(), answer, [&](const Answer& a, const Answer& b) {
                return m_order.less(a.row.caption, b.row.caption);
            });
        taken.place = static_cast<std::size_t>(place - m_answers.begin());
    }
    m_answers.insert(m_answers.begin() + static_cast<std::ptrdiff_t>(taken.place), std::move(answer));
    return taken;
}

// Answers with an empty ID that came after the last sort stay behind the
// others, out of place: the rest are in order.
std::size_t AnswerList::sortedCount() const
{
    std::size_t end = m_answers.size();
    while (end > 0 && m_answers[end - 1].row.caption.empty())
        --end;
    // A list of nothing but empty captions runs down to 0, but equal captions are in order
    // already, so it counts as sorted in full.
    return end == 0 ? m_answers.size() : end;
}

// Only the change from one answer to two marks anyone but the newcomer: a flood
// of answers that share one address costs each of them one step.
void AnswerList::join(Groups& groups, const std::optional<std::string>& key, Answer& answer, bool Conflicts::*flag,
                      Taken& taken)
{
    if (!key)
        return;
    std::vector<std::uint64_t>& group = groups[*key];
    // Say serials 1, 2 and 3 give one IP address. When 2 joins, the group holds only 1, which is
    // flagged and reported in remarked; when 3 joins, the group holds two that are flagged
    // already, so only 3 changes.
    if (group.size() == 1) {
        if (Answer* first = findMutable(group.front())) {
            first->conflicts.*flag = true;
            taken.remarked.push_back(first->serial);
        }
    }
    // Must be read before the serial is added: afterwards the group is never empty, and an answer
    // alone at its address would be flagged too.
    answer.conflicts.*flag = !group.empty();
    group.push_back(answer.serial);
}

const Answer* AnswerList::find(std::uint64_t serial) const
{
    const auto found =
        std::find_if(m_answers.begin(), m_answers.end(), [&](const Answer& answer) { return answer.serial == serial; });
    return found == m_answers.end() ? nullptr : &*found;
}

Answer* AnswerList::findMutable(std::uint64_t serial)
{
    // The cast only takes off the const that find() put on; m_answers itself is not const here.
    // The pointer holds until the list is next changed.
    return const_cast<Answer*>(std::as_const(*this).find(serial));
}

std::vector<const Answer*> AnswerList::members(const Groups& groups, const std::optional<std::string>& key) const
{
    std::vector<const Answer*> found;
    if (!key)
        return found;
    const auto group = groups.find(*key);
    if (group == groups.end())
        return found;
    for (const std::uint64_t serial : group->second)
        if (const Answer* member = find(serial))
            found.push_back(member);
    return found;
}

std::vector<const Answer*> AnswerList::sharingIp(const Answer& answer) const
{
    return members(m_byIp, ipKey(answer));
}

std::vector<const Answer*> AnswerList::sharingMac(const Answer& answer) const
{
    return members(m_byMac, macKey(answer));
}

std::vector<std::string> AnswerList::conflictAdvice(const Answer& answer) const
{
    std::vector<std::string> advice;
    const Conflicts& conflicts = answer.conflicts;
    const protocol::DeviceRow& row = answer.row;
    // join() sets this flag only for an answer that has a key, so ipKey() yields a value here. The
    // count includes the answer itself.
    if (conflicts.sharedIp)
        advice.push_back(howMany(sharingIp(answer).size()) + " modules answer as " + *ipKey(answer) +
                         ": give one of them another address");
    if (conflicts.sharedMac)
        advice.push_back(howMany(sharingMac(answer).size()) + " modules answer with the MAC address " +
                         protocol::shownUtf8(row.mac) + ": a command to one reaches them all; connect one at a time");
    if (conflicts.outsideSubnet)
        advice.push_back(*ipKey(answer) + " is outside the subnet of " +
                         (answer.adapter.name.empty() ? std::string("the adapter") : answer.adapter.name) + " (" +
                         subnetOf(answer.adapter.hostAddress, answer.adapter.netmask) +
                         "): its page and the firmware server may not reach it; give it an address in that subnet");
    if (conflicts.gatewayOutside)
        advice.push_back("The gateway " + protocol::shownUtf8(row.gateway) + " is outside the module's subnet (" +
                         subnetOf(row.ip, row.mask) + "): give it a gateway inside that subnet");
    return advice;
}

void AnswerList::clear()
{
    // m_nextSerial is left running on purpose of uniqueness: a serial kept from before the
    // clearing finds nothing, rather than an unrelated answer of the next search.
    m_perAdapter.clear();
    m_answers.clear();
    m_identities.clear();
    m_byIp.clear();
    m_byMac.clear();
    m_leftOut = 0;
}

} // namespace discovery
