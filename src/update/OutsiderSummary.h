#pragma once

#include "update/Transfer.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace update
{

// What requesters that are no module of the run asked for, in bounded memory
// however many there are: the first transfers whole, then a count of requests per
// address and name for the first pairs, and one count for every pair after them.
class OutsiderSummary
{
  public:
    static constexpr std::size_t kKeptTransfers = 20;
    static constexpr std::size_t kCountedPairs = 200;

    struct Count {
        std::string address;
        std::string fileName; // cleaned like every refused name
        std::int64_t requests = 0;
    };

    // A request, granted or refused.
    void countRequest(const Transfer& request);
    // A transfer ended, or a request refused.
    void keep(const Transfer& transfer);

    const std::vector<Transfer>& kept() const { return m_kept; }
    const std::vector<Count>& counts() const { return m_counts; }
    // Requests of pairs beyond kCountedPairs.
    std::int64_t uncounted() const { return m_uncounted; }
    std::int64_t requests() const { return m_requests; }

  private:
    std::vector<Transfer> m_kept;
    std::vector<Count> m_counts;
    std::map<std::pair<std::string, std::string>, std::size_t> m_countIndex;
    std::int64_t m_uncounted = 0;
    std::int64_t m_requests = 0;
};

} // namespace update
