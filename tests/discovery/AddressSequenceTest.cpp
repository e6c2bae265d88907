/*
 * Checks the planning of consecutive addresses and the judging of replies, all on answers built in
 * memory. A test hands planSequence the settings wanted, pointers to the picked answers and the
 * full list they point into, so that an address can also collide with a module that is not picked.
 * The plan comes back either with one step per picked module or with a refusal text. The last test
 * covers what follows the sending: whether a later reply proves that a module took its settings.
 */
#include "discovery/AddressSequence.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using discovery::Answer;

namespace
{

// The reported IP is also the sender, as for a module that answers from its own address. The
// number goes into the MAC address in hexadecimal: module 40 ends in 28, which is how a refusal
// text below names it.
Answer module(int i, const std::string& ip)
{
    // Six pairs and five dashes make 17 characters, plus the closing zero. That holds for numbers
    // up to 255; a larger one would be cut short.
    char mac[18];
    std::snprintf(mac, sizeof mac, "00-1A-2B-00-00-%02X", i);
    return {.row = {"MOD-" + std::to_string(i), ip, "255.255.255.0", "10.99.0.1", mac}, .sender = ip};
}

// Ten modules at 10.99.0.11 to .20, and a stranger at .40 that is not picked.
std::vector<Answer> bench()
{
    std::vector<Answer> answers;
    for (int i = 1; i <= 10; ++i)
        answers.push_back(module(i, "10.99.0." + std::to_string(10 + i)));
    answers.push_back(module(40, "10.99.0.40"));
    return answers;
}

// The pointers lead into the caller's vector, which must outlive them and must not grow meanwhile.
// There is no bounds check, so count may be at most answers.size().
std::vector<const Answer*> firstOf(const std::vector<Answer>& answers, std::size_t count)
{
    std::vector<const Answer*> picked;
    for (std::size_t i = 0; i < count; ++i)
        picked.push_back(&answers[i]);
    return picked;
}

struct SequenceCase {
    const char* name;
    discovery::AddressSequence sequence;
    // How many modules are picked, counted from the start of bench().
    std::size_t picked;
    const char* refusal; // "" when the plan holds
};

class PlanSequence : public ::testing::TestWithParam<SequenceCase>
{
};

} // namespace

TEST(PlanSequence, CountsAddressesUpAndNumbersTheIds)
{
    const std::vector<Answer> answers = bench();
    const auto plan = discovery::planSequence({"10.99.0.11", "255.255.255.0", "10.99.0.1", "LINE1-{n}"},
                                              firstOf(answers, 10), answers);
    ASSERT_TRUE(plan.holds()) << plan.refusal;
    ASSERT_EQ(plan.steps.size(), 10u);
    // {n} counts from 1, and the first module gets the first address itself. The tenth therefore
    // gets 11 + 9 = 20 and LINE1-10.
    EXPECT_EQ(plan.steps[0].texts,
              (protocol::IpSetupTexts{"LINE1-1", "10.99.0.11", "255.255.255.0", "10.99.0.1", "00-1A-2B-00-00-01"}));
    EXPECT_EQ(plan.steps[9].texts.ip, "10.99.0.20");
    EXPECT_EQ(plan.steps[9].texts.id, "LINE1-10");
    // The step points at the very answer that was picked, not at a copy, so the list has to live
    // as long as the plan.
    EXPECT_EQ(plan.steps[9].module, &answers[9]);
}

TEST_P(PlanSequence, RefusesTheWholeSequenceNamingTheModuleAndField)
{
    const std::vector<Answer> answers = bench();
    const auto plan = discovery::planSequence(GetParam().sequence, firstOf(answers, GetParam().picked), answers);
    EXPECT_EQ(plan.refusal, GetParam().refusal);
    // Checks both directions: a plan that holds has a step for each picked module, and a refused
    // one must not have that many.
    EXPECT_EQ(plan.holds(), plan.steps.size() == GetParam().picked);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlanSequence,
    ::testing::Values(
        SequenceCase{"past_255",
                     {"10.99.0.254", "255.255.0.0", "10.99.0.1", "M{n}"},
                     3,
                     "For module MOD-3 (00-1A-2B-00-00-03), its IP address would run past 255 in the last octet: "
                     "nothing was sent."},
        SequenceCase{"outside_the_subnet",
                     {"10.99.0.61", "255.255.255.252", "10.99.0.1", "M{n}"},
                     3,
                     "For module MOD-3 (00-1A-2B-00-00-03), its IP address 10.99.0.63 would be the subnet's "
                     "broadcast address: nothing was sent."},
        SequenceCase{"taken_by_a_module_not_picked",
                     {"10.99.0.39", "255.255.255.0", "10.99.0.1", "M{n}"},
                     3,
                     "For module MOD-2 (00-1A-2B-00-00-02), its IP address 10.99.0.40 is the address module MOD-40 "
                     "(00-1A-2B-00-00-28) answers as: nothing was sent."},
        SequenceCase{
            "an_ID_over_20_bytes",
            {"10.99.0.101", "255.255.255.0", "10.99.0.1", "PRODUCTIONLINE-ABC-{n}"},
            10,
            "For module MOD-10 (00-1A-2B-00-00-0A), its ID \"PRODUCTIONLINE-ABC-10\" would not fit the 20 bytes "
            "of the ID field: nothing was sent."},
        SequenceCase{"a_bad_mask",
                     {"10.99.0.101", "255.0.255.0", "10.99.0.1", "M{n}"},
                     2,
                     "The subnet mask must be an address whose ones all come before its zeros: nothing was sent."},
        SequenceCase{
            "each_module_keeping_its_own_address", {"10.99.0.11", "255.255.255.0", "0.0.0.0", "M{n}"}, 10, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// What the module was sent, and replies after it: only a reply from the module
// itself with every new setting confirms it.
TEST(Confirms, AReplyFromTheModuleWithEveryNewSetting)
{
    // The module as listed before the command, still at .13. It may reply from there or from its
    // new address .103, and both count.
    const Answer before = module(3, "10.99.0.13");
    const protocol::IpSetupTexts sent = {"LINE1-3", "10.99.0.103", "255.255.255.0", "10.99.0.1", before.row.mac};
    // Builds a reply that matches in full, then lets edit change the row, so each expectation
    // below turns on a single difference.
    const auto reply = [&](const std::string& sender, auto edit) {
        Answer answer = {.row = {"LINE1-3", "10.99.0.103", "255.255.255.0", "10.99.0.1", before.row.mac},
                         .sender = sender};
        edit(answer.row);
        return answer;
    };
    const auto same = [](protocol::DeviceRow&) {};
    EXPECT_TRUE(discovery::confirms(reply("10.99.0.13", same), before, sent));
    EXPECT_TRUE(discovery::confirms(reply("10.99.0.103", same), before, sent));
    // The MAC address is compared by value: lower case and colons make no difference.
    EXPECT_TRUE(
        discovery::confirms(reply("10.99.0.13", [](auto& row) { row.mac = "00:1a:2b:00:00:03"; }), before, sent));
    EXPECT_FALSE(discovery::confirms(reply("10.99.0.40", same), before, sent)); // someone else
    // showsSettings looks at the reported settings alone, so the same reply passes here although
    // its sender rules it out for confirms.
    EXPECT_TRUE(discovery::showsSettings(reply("10.99.0.40", same), sent));
    EXPECT_FALSE(discovery::confirms(reply("10.99.0.13", [](auto& row) { row.mask = "255.255.0.0"; }), before, sent));
    EXPECT_FALSE(discovery::confirms(reply("10.99.0.13", [](auto& row) { row.caption = "MOD-3"; }), before, sent));
    EXPECT_FALSE(
        discovery::confirms(reply("10.99.0.13", [](auto& row) { row.mac = "00-1A-2B-00-00-04"; }), before, sent));
    // A full 20-byte ID shows with its address run on behind it.
    const protocol::IpSetupTexts full = {"ABCDEFGHIJKLMNOPQRST", sent.ip, sent.mask, sent.gateway, sent.mac};
    EXPECT_TRUE(discovery::confirms(reply("10.99.0.13", [](auto& row) { row.caption = "ABCDEFGHIJKLMNOPQRST10.99"; }),
                                    before, full));
}
