/*
 * Drives many transfers from one thread around an epoll loop. Other threads leave requests under
 * the mutex and write to an eventfd; the loop takes the requests first, then hands ready sockets
 * one read each, then checks deadlines, and last drops the transfers that are over. The epoll data
 * pointer tells the two kinds of event apart: the runner's own address for the eventfd, a
 * transfer's address for its socket. Transfers are held by plain pointer and not owned.
 */
#include "tftp/TransferRunner.h"

#include "transport/NetworkErrors.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <span>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace tftp
{

namespace
{

constexpr int kEventsPerWake = 64;

epoll_event eventFor(void* owner)
{
    epoll_event event{};
    // Level-triggered: datagrams left in a socket after one read make the next epoll_wait report
    // it again.
    event.events = EPOLLIN;
    event.data.ptr = owner;
    return event;
}

} // namespace

TransferRunner::TransferRunner(std::function<void(TftpTransfer&)> exchangeOver)
    : m_exchangeOver(std::move(exchangeOver))
{
    m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    epoll_event wakeEvent = eventFor(this);
    if (m_epoll < 0 || m_wakeFd < 0 || ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wakeFd, &wakeEvent) != 0) {
        // Kept before the closes below, which may overwrite errno. The destructor does not run
        // after a throw here, so both descriptors are closed by hand.
        const int error = errno;
        if (m_epoll >= 0)
            ::close(m_epoll);
        if (m_wakeFd >= 0)
            ::close(m_wakeFd);
        transport::raiseSocketError(error);
    }
    m_thread = std::thread([this] { run(); });
}

TransferRunner::~TransferRunner()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    wake();
    // The thread uses both descriptors until it returns, so they are closed only after the join.
    m_thread.join();
    ::close(m_epoll);
    ::close(m_wakeFd);
}

void TransferRunner::add(TftpTransfer& transfer)
{
    // Its socket has no port before the transfer's first send, on the runner's
    // thread: nothing can be waiting at it before the runner has begun it.
    epoll_event event = eventFor(&transfer);
    // Watched before it is queued, so a failure throws while m_added is still untouched.
    if (::epoll_ctl(m_epoll, EPOLL_CTL_ADD, transfer.fd(), &event) != 0)
        transport::raiseSocketError(errno);
    {
        std::lock_guard lock(m_mutex);
        m_added.push_back(&transfer);
    }
    wake();
}

void TransferRunner::lookForMovedOn()
{
    {
        std::lock_guard lock(m_mutex);
        m_lookForMovedOn = true;
    }
    wake();
}

void TransferRunner::wake()
{
    const std::uint64_t one = 1;
    // The write can fail for a full counter, but then the eventfd is readable already and the wake
    // happens anyway.
    [[maybe_unused]] const auto written = ::write(m_wakeFd, &one, sizeof one);
}

void TransferRunner::run()
{
    // One datagram per ready socket and wake: a second read would mostly find none,
    // and a peer flooding its transfer's port cannot starve the others.
    std::array<epoll_event, kEventsPerWake> events{};
    for (;;) {
        int ready = ::epoll_wait(m_epoll, events.data(), kEventsPerWake, msUntilNextDeadline());
        if (ready < 0)
            ready = 0; // a signal: the deadlines are looked at all the same
        const bool woken = std::any_of(events.begin(), events.begin() + ready,
                                       [this](const epoll_event& event) { return event.data.ptr == this; });
        if (woken) {
            std::uint64_t count = 0;
            // Resets the counter, so several wakes become one. It must come before takeRequests():
            // a request that arrives after the swap then leaves the eventfd readable for the next
            // round.
            [[maybe_unused]] const auto read = ::read(m_wakeFd, &count, sizeof count);
            if (!takeRequests())
                return;
        }
        for (const epoll_event& event : std::span(events).first(static_cast<std::size_t>(ready)))
            if (event.data.ptr != this)
                static_cast<TftpTransfer*>(event.data.ptr)->takeOneWaiting();
        const auto now = TftpTransfer::Clock::now();
        for (TftpTransfer* transfer : m_running)
            transfer->checkDeadline(now);
        // Last in the round, because the callback may destroy a transfer that an event of this
        // batch still points to.
        letGoOfEnded();
    }
}

bool TransferRunner::takeRequests()
{
    std::vector<TftpTransfer*> added;
    bool lookForMovedOn = false, stopping = false;
    {
        std::lock_guard lock(m_mutex);
        // Swapped out under the lock, so that the transfers' own work runs without it and add()
        // need not wait for that work.
        added.swap(m_added);
        std::swap(lookForMovedOn, m_lookForMovedOn);
        stopping = m_stopping;
    }
    if (stopping) {
        for (TftpTransfer* transfer : m_running)
            transfer->stop();
        for (TftpTransfer* transfer : added)
            transfer->stop();
        return false;
    }
    if (lookForMovedOn)
        for (TftpTransfer* transfer : m_running)
            transfer->checkMovedOn();
    for (TftpTransfer* transfer : added) {
        transfer->begin();
        m_running.push_back(transfer);
    }
    return true;
}

void TransferRunner::letGoOfEnded()
{
    // Their order does not matter; a stable partition would allocate at every wake.
    const auto over = std::partition(m_running.begin(), m_running.end(),
                                     [](const TftpTransfer* transfer) { return !transfer->exchangeOver(); });
    if (over == m_running.end())
        return;
    // With A, B, C running and B over, the partition gives A, C, B and only B is copied here.
    // m_running is cut before the callbacks, so it holds no pointer to a transfer they destroy.
    std::vector<TftpTransfer*> ended(over, m_running.end());
    m_running.erase(over, m_running.end());
    for (TftpTransfer* transfer : ended) {
        ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, transfer->fd(), nullptr);
        m_exchangeOver(*transfer);
    }
}

int TransferRunner::msUntilNextDeadline() const
{
    // No deadline to wait for: epoll_wait sleeps until the eventfd wakes it.
    if (m_running.empty())
        return -1;
    auto next = TftpTransfer::Clock::time_point::max();
    for (const TftpTransfer* transfer : m_running)
        next = std::min(next, transfer->deadline());
    const auto left = next - TftpTransfer::Clock::now();
    // A negative timeout would mean no limit, so a past deadline gives 0; 0.4 ms left gives 1.
    if (left <= TftpTransfer::Clock::duration::zero())
        return 0;
    // Rounded up: waking before the deadline would only mean waiting again.
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

} // namespace tftp
