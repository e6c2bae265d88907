/*
 * Checks the list that a search fills: which replies become entries, where they are placed, how
 * many fit, and which address conflicts they are marked with. Replies are made up in memory and
 * given to take() one by one, and its result tells what became of each. Order matters throughout,
 * because a later reply can move earlier entries, mark them as conflicting or be turned away as a
 * repeat. Entries are followed by serial, since their places shift.
 */
#include "discovery/AnswerList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using discovery::Answer;
using discovery::AnswerList;
using Outcome = AnswerList::Taken::Outcome;

namespace
{

const discovery::SearchAdapter kEth0{"eth0", "10.99.0.1", "255.255.255.0", 2};

// The defaults let a test name only what it varies. Two calls with the same arguments give the
// same reply, while a different ID alone is enough to make another entry.
Answer answer(const std::string& id, const std::string& ip = "10.99.0.11", const std::string& mac = "00-1A-2B-00-00-01",
              const std::string& sender = "10.99.0.11", const std::string& gateway = "10.99.0.1")
{
    return {.row = {id, ip, "255.255.255.0", gateway, mac}, .sender = sender, .adapter = kEth0};
}

// A case's name as gtest takes it: letters and digits, "_" for the rest.
std::string caseName(std::string name)
{
    // The cast is needed because std::isalnum is undefined for negative values, which a plain char
    // can hold.
    for (char& c : name)
        c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

AnswerList englishList(discovery::DebugSink debug = {})
{
    return AnswerList(protocol::CaptionOrder(), std::move(debug));
}

// Shows each entry as ID@sender in list order, so that entries with equal IDs can still be told
// apart.
std::vector<std::string> ids(const AnswerList& list)
{
    std::vector<std::string> shown;
    for (const Answer& listed : list.answers())
        shown.push_back(listed.row.caption + "@" + listed.sender);
    return shown;
}

struct OrderCase {
    // May contain spaces, since caseName turns it into a name gtest accepts.
    const char* name;
    std::vector<Answer> arrivals;
    std::vector<std::string> listed;
};

class ListingRules : public ::testing::TestWithParam<OrderCase>
{
};

} // namespace

TEST_P(ListingRules, ListsEachModuleOnceInItsPlace)
{
    AnswerList list = englishList();
    for (const Answer& arrival : GetParam().arrivals)
        list.take(arrival);
    EXPECT_EQ(ids(list), GetParam().listed);
}

// Replies that differ only in their sender are two modules, and letter case does not count in
// sorting: a3 comes before A7. An empty ID is the odd one. On arrival it is put last, but the next
// ID to arrive sorts the whole list and brings it to the front, so A7, empty, B2 ends as empty,
// A7, B2.
INSTANTIATE_TEST_SUITE_P(
    Cases, ListingRules,
    ::testing::Values(OrderCase{"the same reply twice is one answer", {answer("A1"), answer("A1")}, {"A1@10.99.0.11"}},
                      OrderCase{"two modules that answer alike are two",
                                {answer("A1", "10.99.0.20", "00-1A-2B-00-00-01", "10.99.0.11"),
                                 answer("A1", "10.99.0.20", "00-1A-2B-00-00-01", "10.99.0.12")},
                                {"A1@10.99.0.11", "A1@10.99.0.12"}},
                      OrderCase{"sorted by device ID",
                                {answer("B2"), answer("A7"), answer("a3")},
                                {"a3@10.99.0.11", "A7@10.99.0.11", "B2@10.99.0.11"}},
                      OrderCase{
                          "equal IDs keep their order of arrival",
                          {answer("X", "10.99.0.21", "m", "10.99.0.21"), answer("X", "10.99.0.22", "m", "10.99.0.22")},
                          {"X@10.99.0.21", "X@10.99.0.22"}},
                      OrderCase{"an empty ID goes last", {answer("A7"), answer("")}, {"A7@10.99.0.11", "@10.99.0.11"}},
                      OrderCase{"until the next ID sorts it first",
                                {answer("A7"), answer("", "10.99.0.30"), answer("B2")},
                                {"@10.99.0.11", "A7@10.99.0.11", "B2@10.99.0.11"}}),
    [](const auto& info) { return caseName(info.param.name); });

// Follows the empty ID step by step. Places count from 0.
TEST(AnswerList, SaysWhenAReplyResortsTheList)
{
    AnswerList list = englishList();
    EXPECT_FALSE(list.take(answer("A7")).resorted);
    EXPECT_EQ(list.take(answer("", "10.99.0.30")).place, 1u);
    // B2 sorts the list anew: the empty ID moves from 1 to 0 and A7 from 0 to 1, so B2 lands at 2.
    // Whoever mirrors the list cannot just insert one row in this case, which is what resorted
    // tells.
    const AnswerList::Taken taken = list.take(answer("B2"));
    EXPECT_TRUE(taken.resorted);
    EXPECT_EQ(taken.place, 2u);
}

TEST(AnswerList, HoldsAtTheLimitAndSaysWhatItTurnsAway)
{
    // Declared before the list, whose debug sink writes into it by reference.
    std::vector<std::string> lines;
    AnswerList list = englishList([&](std::string_view line) { lines.emplace_back(line); });
    // Each sender is a different text, so no reply is a repeat. Numbers past 255 are no real
    // addresses, but here they only have to differ. With a limit of 4096, replies 0 to 4095 are
    // listed and 4096 to 4105 are turned away.
    for (std::size_t i = 0; i < AnswerList::kLimit + 10; ++i)
        list.take(answer("B" + std::to_string(i), "10.99.0.11", "00-1A-2B-00-00-01", "10.99.1." + std::to_string(i)));
    EXPECT_EQ(list.size(), AnswerList::kLimit);
    EXPECT_EQ(list.leftOut(), 10u);
    // A listed answer heard again is a repeat, not one more left out.
    EXPECT_EQ(list.take(answer("B0", "10.99.0.11", "00-1A-2B-00-00-01", "10.99.1.0")).outcome, Outcome::Repeated);
    EXPECT_EQ(list.leftOut(), 10u);
    // Ten replies over the limit and one repeat give a line each; listed replies give none.
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines.front(), "reply from 10.99.1.4096 turned away: the search lists at most 4096 answers");
    EXPECT_EQ(lines.back(), "reply from 10.99.1.0 turned away: the same reply is listed already");

    // Clearing makes room again and also sets the count of replies left out back to 0.
    list.clear();
    EXPECT_EQ(list.take(answer("B0")).outcome, Outcome::Listed);
    EXPECT_EQ(list.leftOut(), 0u);
}

namespace
{

// Only the last arrival is judged; the ones before it are there to conflict with it.
struct ConflictCase {
    const char* name;
    std::vector<Answer> arrivals;
    discovery::Conflicts last;           // the last arrival's
    std::vector<std::string> lastAdvice; // the last arrival's
};

class Conflicts : public ::testing::TestWithParam<ConflictCase>
{
};

} // namespace

TEST_P(Conflicts, AreKeptAsAnswersArrive)
{
    AnswerList list = englishList();
    std::uint64_t lastSerial = 0;
    for (const Answer& arrival : GetParam().arrivals) {
        list.take(arrival);
        // Entries with equal IDs keep their order of arrival, which is why the back is the newest.
        lastSerial = list.answers().back().serial; // every ID here is "M": the newest is last
    }
    // The pointer leads into the list, so it is fetched only after the last take().
    const Answer* last = list.find(lastSerial);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->conflicts, GetParam().last);
    EXPECT_EQ(list.conflictAdvice(*last), GetParam().lastAdvice);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Conflicts,
    ::testing::Values(
        ConflictCase{"none", {answer("M", "10.99.0.20", "00-1A-2B-00-00-01")}, {}, {}},
        ConflictCase{"one factory address",
                     {answer("M", "192.168.1.20", "00-1A-2B-00-00-01", "10.99.0.11", "192.168.1.1"),
                      answer("M", "192.168.001.020", "00-1A-2B-00-00-02", "10.99.0.12", "192.168.1.1")},
                     {.sharedIp = true, .outsideSubnet = true},
                     {"Two modules answer as 192.168.1.20: give one of them another address",
                      "192.168.1.20 is outside the subnet of eth0 (10.99.0.1/255.255.255.0): its page and the "
                      "firmware server may not reach it; give it an address in that subnet"}},
        ConflictCase{"one MAC address in two spellings",
                     {answer("M", "10.99.0.20", "00-1A-2B-00-00-01", "10.99.0.20"),
                      answer("M", "10.99.0.21", "00:1a:2b:00:00:01", "10.99.0.21")},
                     {.sharedMac = true},
                     {"Two modules answer with the MAC address 00:1a:2b:00:00:01: a command to one reaches them all; "
                      "connect one at a time"}},
        ConflictCase{"a gateway outside the module's subnet",
                     {answer("M", "10.99.0.20", "00-1A-2B-00-00-01", "10.99.0.20", "10.98.0.1")},
                     {.gatewayOutside = true},
                     {"The gateway 10.98.0.1 is outside the module's subnet (10.99.0.20/255.255.255.0): give it a "
                      "gateway inside that subnet"}},
        ConflictCase{
            "no gateway at all", {answer("M", "10.99.0.20", "00-1A-2B-00-00-01", "10.99.0.20", "0.0.0.0")}, {}, {}},
        ConflictCase{"a malformed address claims nothing",
                     {answer("M", "10.99.0", "00-1A-2B-00-00-01", "10.99.0.20", "10.98.0.1"),
                      answer("M", "10.99.0", "00-1A-2B-00-00-02", "10.99.0.21", "10.98.0.1")},
                     {},
                     {}}),
    [](const auto& info) { return caseName(info.param.name); });

// The remarked serials are earlier entries whose marks the new arrival changed, not the arrival
// itself. B gives A its first mark; when C comes, A and B carry theirs already, so the result is
// empty. The advice still changes from two modules to three, because it is worded from the list as
// it stands when asked.
TEST(Conflicts, MarkTheEarlierAnswerOnceWhenASecondSharesItsAddress)
{
    AnswerList list = englishList();
    list.take(answer("A", "10.99.0.20", "00-1A-2B-00-00-01", "10.99.0.11"));
    // Taken while A is alone in the list; the serial still finds it after others arrive.
    const std::uint64_t first = list.answers().front().serial;
    EXPECT_EQ(list.take(answer("B", "10.99.0.20", "00-1A-2B-00-00-02", "10.99.0.12")).remarked,
              std::vector<std::uint64_t>{first});
    // A third one changes no one's marks: only the count its advice names.
    EXPECT_TRUE(list.take(answer("C", "10.99.0.20", "00-1A-2B-00-00-03", "10.99.0.13")).remarked.empty());
    EXPECT_TRUE(list.find(first)->conflicts.sharedIp);
    EXPECT_EQ(list.conflictAdvice(*list.find(first)).front(),
              "Three modules answer as 10.99.0.20: give one of them another address");
}

TEST(Conflicts, NeedTheAdapterSubnetToClaimAnAddressOutsideIt)
{
    Answer onLoopback = answer("M", "192.168.1.20");
    onLoopback.adapter = {.name = "", .hostAddress = "127.0.0.1", .netmask = "", .index = 0};
    AnswerList list = englishList();
    list.take(onLoopback);
    EXPECT_FALSE(list.answers().front().conflicts.outsideSubnet);
}

// The adapter is not part of what makes two replies the same. The second one is a repeat, and the
// entry keeps eth0.
TEST(AnswerList, AModuleHeardOnTwoAdaptersIsListedOnTheFirst)
{
    AnswerList list = englishList();
    list.take(answer("A1"));
    Answer again = answer("A1");
    again.adapter = {"eth1", "10.98.0.1", "255.255.255.0", 3};
    EXPECT_EQ(list.take(again).outcome, Outcome::Repeated);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list.answers().front().adapter.name, "eth0");
}

// Both adapters get a limit of 2048. Of 4096 replies on the flooded one, 2048 are listed and 2048
// left out; the one on the quiet adapter still finds room and makes 2049.
TEST(AnswerList, AFloodOnOneAdapterLeavesRoomForTheOthers)
{
    discovery::SearchAdapter flooded = kEth0;
    discovery::SearchAdapter quiet{"eth1", "10.98.0.1", "255.255.255.0", 3};
    // The limit reaches the list only through the adapter stored in each answer, so it has to be
    // set before the adapters are copied into the answers.
    flooded.answerLimit = quiet.answerLimit = AnswerList::kLimit / 2; // as a search on two adapters shares it
    AnswerList list = englishList();
    for (std::size_t i = 0; i < AnswerList::kLimit; ++i) {
        Answer forged =
            answer("F" + std::to_string(i), "10.99.0.11", "00-1A-2B-00-00-01", "10.99.1." + std::to_string(i));
        forged.adapter = flooded;
        list.take(forged);
    }
    Answer genuine = answer("MOD-01", "10.98.0.11", "00-1A-2B-00-01-01", "10.98.0.11");
    genuine.adapter = quiet;
    EXPECT_EQ(list.take(genuine).outcome, Outcome::Listed);
    EXPECT_EQ(list.size(), AnswerList::kLimit / 2 + 1);
    EXPECT_EQ(list.leftOut(), AnswerList::kLimit / 2);
}
