#pragma once

#include "discovery/Answer.h"
#include "protocol/CaptionOrder.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace discovery
{

// The answers of one search, by the rules both front ends list them by:
// - one answer per module (Answer::sameModule), the first one heard;
// - ascending device ID in a CaptionOrder, answers of equal ID in order of
//   arrival; an answer with no ID goes last, and stays there until the next
//   answer with an ID sorts the list, which puts it first;
// - at most kLimit answers, and at most the adapter's answerLimit from each
//   adapter: a flood can neither grow the list without bound nor hide the
//   answers listed before it, nor those of another adapter;
// - each answer's conflicts with the others, kept as answers arrive.
class AnswerList
{
  public:
    static constexpr std::size_t kLimit = 4096;

    // In the collation of the locale the environment asks for (LC_ALL, LC_COLLATE, LANG),
    // the same for the window and zdv.
    explicit AnswerList(DebugSink debug = {});
    AnswerList(protocol::CaptionOrder order, DebugSink debug);

    struct Taken {
        enum class Outcome { Listed, Repeated, LeftOut } outcome = Outcome::Listed;
        std::size_t place = 0; // where it was listed
        bool resorted = false; // the whole list was sorted before it was placed
        // Answers listed before whose conflicts changed with this one, by serial.
        std::vector<std::uint64_t> remarked;
    };
    Taken take(Answer answer);

    const std::vector<Answer>& answers() const { return m_answers; }
    std::size_t size() const { return m_answers.size(); }
    // Answers left out by the limit since the list was emptied.
    std::size_t leftOut() const { return m_leftOut; }
    // The answer with this serial, or null.
    const Answer* find(std::uint64_t serial) const;
    // The answers that share this one's IP or MAC address, itself included.
    std::vector<const Answer*> sharingIp(const Answer& answer) const;
    std::vector<const Answer*> sharingMac(const Answer& answer) const;
    // What is wrong with an answer and what helps, a sentence per conflict.
    std::vector<std::string> conflictAdvice(const Answer& answer) const;

    void clear();

  private:
    // Answers that give one address, by its canonical text: serials in order of arrival.
    using Groups = std::unordered_map<std::string, std::vector<std::uint64_t>>;

    std::size_t sortedCount() const;
    void join(Groups& groups, const std::optional<std::string>& key, Answer& answer, bool Conflicts::*flag,
              Taken& taken);
    std::vector<const Answer*> members(const Groups& groups, const std::optional<std::string>& key) const;
    Answer* findMutable(std::uint64_t serial);

    protocol::CaptionOrder m_order;
    DebugSink m_debug;
    std::vector<Answer> m_answers;
    std::unordered_set<std::string> m_identities;              // of every answer listed
    std::unordered_map<std::string, std::size_t> m_perAdapter; // answers listed, by adapter address
    Groups m_byIp;
    Groups m_byMac;
    std::uint64_t m_nextSerial = 1;
    std::size_t m_leftOut = 0;
};

} // namespace discovery
