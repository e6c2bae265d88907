/*
 * Checks how a module is singled out among the answers to a search, by typed text or by a picked
 * answer and a key. Both routes run over one fixed list of answers and give a check holding an
 * outcome, the module meant, the answers sharing its key and a problem text. The tests compare
 * these with literal values, so a change of wording fails them too.
 */
#include "discovery/TargetRule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using discovery::Answer;
using discovery::TargetCheck;
using Outcome = TargetCheck::Outcome;

namespace
{

Answer module(const std::string& id, const std::string& ip, const std::string& mac)
{
    return {.row = {id, ip, "255.255.255.0", "10.99.0.1", mac}, .sender = ip};
}

// The tests below pick by index (2 is C, 3 is D, 4 is E), so append new answers. A repeated IP or
// MAC would turn an Alone case into Ambiguous.
const std::vector<Answer> kAnswers = {
    module("A", "10.99.0.11", "00-1A-2B-00-00-01"),
    module("B", "10.99.0.12", "00-1A-2B-00-00-02"),
    module("C", "10.99.0.12", "00:1a:2b:00:00:02"), // B's twin: its IP and its MAC
    module("D", "10.99.0.14", "FF-FF-FF-FF-FF-FF"),
    module("E", "10.99.0.15", "AA-0C"), // a form of the module's own: sent as it is
};

struct FindCase {
    const char* asked;
    Outcome outcome;
    const char* module; // the ID of the module meant, "" for none
    // Counts the meant module too: 2 for B and its twin C, but 0, not 1, when it is alone.
    std::size_t sharers;
    const char* problem;
};

class FindTarget : public ::testing::TestWithParam<FindCase>
{
};

} // namespace

TEST_P(FindTarget, SaysWhetherTheTextReachesOneModuleAlone)
{
    const FindCase& c = GetParam();
    const TargetCheck check = discovery::findTarget(kAnswers, c.asked);
    EXPECT_EQ(check.outcome, c.outcome);
    EXPECT_EQ(check.module ? check.module->row.caption : "", c.module);
    EXPECT_EQ(check.sharers.size(), c.sharers);
    EXPECT_EQ(check.problem(), c.problem);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FindTarget,
    ::testing::Values(FindCase{"00:1A:2B:00:00:01", Outcome::Alone, "A", 0, ""},
                      FindCase{"001a2b000001", Outcome::Alone, "A", 0, ""},
                      FindCase{"010.099.000.011", Outcome::Alone, "A", 0, ""},
                      FindCase{"00-1A-2B-00-00-02", Outcome::Ambiguous, "B", 2,
                               "2 modules answer as 00-1A-2B-00-00-02"},
                      FindCase{"10.99.0.12", Outcome::Ambiguous, "B", 2, "2 modules answer as 10.99.0.12"},
                      FindCase{"10.99.0.99", Outcome::Absent, "", 0, "no module 10.99.0.99 answered the search"},
                      FindCase{"10.99.0.15", Outcome::Alone, "E", 0, ""}));

TEST(CheckTarget, APickedModuleWithoutAUsableKeyIsUnusable)
{
    const TargetCheck byMac = discovery::checkTarget(kAnswers, kAnswers[3], discovery::TargetKey::Mac);
    EXPECT_EQ(byMac.outcome, Outcome::Unusable);
    EXPECT_EQ(byMac.problem(), "module 10.99.0.14 answered with no usable MAC address");
    // Its IP address reaches it alone.
    EXPECT_TRUE(discovery::checkTarget(kAnswers, kAnswers[3], discovery::TargetKey::Ip).alone());
    // A MAC in a form of the module's own is sent as it is.
    EXPECT_TRUE(discovery::checkTarget(kAnswers, kAnswers[4], discovery::TargetKey::Mac).alone());
}

TEST(CheckTarget, NamesEveryAnswerThatSharesThePickedKey)
{
    // C is picked, yet B comes first: sharers keep the list's order. Their MACs match despite
    // different case and separators.
    const TargetCheck check = discovery::checkTarget(kAnswers, kAnswers[2], discovery::TargetKey::Mac);
    ASSERT_EQ(check.outcome, Outcome::Ambiguous);
    ASSERT_EQ(check.sharers.size(), 2u);
    EXPECT_EQ(check.sharers[0]->row.caption, "B");
    EXPECT_EQ(check.sharers[1]->row.caption, "C");
}
