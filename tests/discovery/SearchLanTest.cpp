// The search over every adapter of a host with two LANs, simulated modules on
// each: answers known by their adapter, and an adapter lost midway.
#include "ModsimProcess.h"
#include "VirtualLan.h"
#include "discovery/AnswerList.h"
#include "discovery/Search.h"
#include "discovery/SearchAdapters.h"
#include "transport/UdpClient.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

using namespace std::chrono_literals;

namespace
{

// Sets up a host with two LANs, one module on each, and a search that is already listening. The
// tests start searches themselves or send to the listening socket directly.
class SearchLan : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Skipping in SetUp also keeps the test body from running, so the members left null here
        // are not used.
        if (const auto reason = VirtualLan::unavailableReason())
            GTEST_SKIP() << *reason;
        m_lan = std::make_unique<VirtualLan>(1, VirtualLan::SecondLan{1});
        m_first = std::make_unique<ModsimProcess>(MODSIM_PATH, std::vector<std::string>{"--lan", m_lan->name()});
        m_second = std::make_unique<ModsimProcess>(MODSIM_PATH,
                                                   std::vector<std::string>{"--lan", m_lan->name(), "--second-lan"});
        ASSERT_TRUE(m_first->waitFor("ready"));
        ASSERT_TRUE(m_second->waitFor("ready"));
        // Has to come before the adapters are listed and the link is opened: both work in the
        // network namespace the thread is in at that moment, and the search must see the host's
        // eth0 and eth1.
        m_inHost = std::make_unique<NamespaceScope>(m_lan->hostNamespace());
        const auto adapters = transport::listHostAdapters();
        ASSERT_TRUE(adapters);
        m_link.open();
        m_search = std::make_unique<discovery::QueuedSearch>(
            discovery::Search::Settings{.adapters = discovery::everyAdapter(*adapters)}, m_link,
            [this](std::string_view line) {
                // The test reads these lines while the listener may still be adding to them.
                std::lock_guard lock(m_mutex);
                m_debugLines.emplace_back(line);
            },
            [this](const std::string& line) { m_lostLines.push_back(line); });
        m_search->listen();
    }

    // The answers of one search, by ID and sender, once count have come (or 5 s).
    std::map<std::string, discovery::Answer> answersOfOneSearch(std::size_t count)
    {
        // A fresh list for each search, so answers from an earlier one cannot count towards this
        // one.
        discovery::AnswerList list;
        m_search->start();
        // One deadline for all the waiting together, not 5 s for each arrival.
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        // Counts listed answers, not datagrams: repeats do not add to the size, and arrivals
        // without an answer are passed over. On a timeout the caller gets what has come so far and
        // has to check the size.
        while (list.size() < count && std::chrono::steady_clock::now() < deadline)
            for (discovery::Arrival& arrival : m_search->waitForArrivals(deadline))
                if (arrival.answer)
                    list.take(std::move(*arrival.answer));
        std::map<std::string, discovery::Answer> byId;
        // The sender belongs in the key because both simulators call their module MOD-01; by ID
        // alone, one would be dropped.
        for (const discovery::Answer& answer : list.answers())
            byId.emplace(answer.row.caption + "@" + answer.sender, answer);
        return byId;
    }

    // Members are destroyed from the last to the first, so the LAN outlives the simulators and the
    // link that use it.
    std::unique_ptr<VirtualLan> m_lan;
    std::unique_ptr<ModsimProcess> m_first;
    std::unique_ptr<ModsimProcess> m_second;
    std::unique_ptr<NamespaceScope> m_inHost;
    protocol::ModuleLink m_link;
    std::mutex m_mutex;
    std::vector<std::string> m_debugLines;
    std::vector<std::string> m_lostLines;
    std::unique_ptr<discovery::QueuedSearch> m_search; // last: its listener writes the fields above
};

} // namespace

TEST_F(SearchLan, EveryAdapterIsSearchedAndEachAnswerKnowsItsOwn)
{
    const auto answers = answersOfOneSearch(2);
    ASSERT_EQ(answers.size(), 2u);
    // A missing key makes at() throw, which fails the test.
    const discovery::Answer& onFirst = answers.at("MOD-01@10.99.0.11");
    EXPECT_EQ(onFirst.adapter.name, "eth0");
    EXPECT_EQ(onFirst.adapter.hostAddress, "10.99.0.1");
    const discovery::Answer& onSecond = answers.at("MOD-01@10.98.0.11");
    EXPECT_EQ(onSecond.adapter.name, "eth1");
    EXPECT_EQ(onSecond.adapter.hostAddress, "10.98.0.1");
    EXPECT_EQ(onSecond.adapter.netmask, "255.255.255.0");
    // Both modules have the ID MOD-01, so an equal ID alone is not a conflict.
    EXPECT_FALSE(onSecond.conflicts.any());
    EXPECT_TRUE(m_lostLines.empty());
}

TEST_F(SearchLan, SaysWhyADatagramIsTurnedAway)
{
    {
        // Sends from the module's side, so that the sender is 10.99.0.11. The block ends before
        // the waiting begins, which returns the thread to the host's namespace.
        NamespaceScope inModule(m_lan->moduleNamespace(1));
        transport::UdpClient stranger;
        stranger.sendTo(VirtualLan::hostAddress(), protocol::kReplyPort, "not a reply");
    }
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    std::vector<discovery::Arrival> arrivals;
    // No search was started: listening alone is enough for a datagram to arrive.
    while (arrivals.empty() && std::chrono::steady_clock::now() < deadline)
        arrivals = m_search->waitForArrivals(deadline);
    ASSERT_EQ(arrivals.size(), 1u);
    // A datagram that is turned away still arrives with its text, only without an answer.
    EXPECT_EQ(arrivals.front().text, "not a reply");
    EXPECT_FALSE(arrivals.front().answer);
    std::lock_guard lock(m_mutex);
    EXPECT_EQ(m_debugLines, std::vector<std::string>{"datagram of 11 bytes from 10.99.0.11 turned away: no reply tag"});
}

TEST_F(SearchLan, AnAdapterLostMidwayIsNamedAndTheOthersGoOn)
{
    // Shows first that both modules answer, so that the missing one later is due to the adapter.
    ASSERT_EQ(answersOfOneSearch(2).size(), 2u);
    ASSERT_EQ(std::system(("ip -n " + m_lan->hostNamespace() + " link set eth1 down").c_str()), 0);
    // Asks for one answer only; waiting for two would use up the full 5 s.
    const auto answers = answersOfOneSearch(1);
    EXPECT_EQ(answers.size(), 1u);
    EXPECT_TRUE(answers.count("MOD-01@10.99.0.11"));
    // The loss is reported once, and the first search reported none. What follows the colon is
    // left open.
    ASSERT_EQ(m_lostLines.size(), 1u);
    EXPECT_NE(m_lostLines.front().find("Adapter eth1 (10.98.0.1) was lost: "), std::string::npos)
        << m_lostLines.front();
}
