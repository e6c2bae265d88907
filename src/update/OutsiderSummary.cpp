/*
 * Tallies requests per address and file name; m_countIndex maps each pair to its place in
 * m_counts, which keeps the order of the first requests.
 */
#include "update/OutsiderSummary.h"

namespace update
{

void OutsiderSummary::countRequest(const Transfer& request)
{
    ++m_requests;
    const auto key = std::make_pair(request.peerAddress, request.fileName);
    if (const auto found = m_countIndex.find(key); found != m_countIndex.end()) {
        ++m_counts[found->second].requests;
        return;
    }
    if (m_counts.size() == kCountedPairs) {
        ++m_uncounted;
        return;
    }
    // The size before the push is the new entry's index, so this step comes first.
    m_countIndex.emplace(key, m_counts.size());
    m_counts.push_back({request.peerAddress, request.fileName, 1});
}

void OutsiderSummary::keep(const Transfer& transfer)
{
    if (m_kept.size() < kKeptTransfers)
        m_kept.push_back(transfer);
}

} // namespace update
