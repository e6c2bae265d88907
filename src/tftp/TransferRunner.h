#pragma once

#include "tftp/TftpTransfer.h"

#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tftp
{

// One thread that runs every transfer of a server: it waits on all their sockets and
// deadlines at once, and moves each exchange on as its datagrams and silences come.
// A thread per transfer would sleep and wake once per block; this one, busy with
// many transfers, finds several of them ready at each wake.
class TransferRunner
{
  public:
    // exchangeOver runs on the runner's thread, once for each transfer whose exchange
    // is over, after the runner has let go of it.
    explicit TransferRunner(std::function<void(TftpTransfer&)> exchangeOver);
    // Stops the transfers it still runs (their peers are told) without passing them on.
    ~TransferRunner();
    TransferRunner(const TransferRunner&) = delete;
    TransferRunner& operator=(const TransferRunner&) = delete;

    // Runs the transfer from now on; it must outlive its exchangeOver call, or the
    // runner. A failure to watch its socket is thrown, and the transfer is not taken.
    void add(TftpTransfer& transfer);
    // Makes the runner look at its transfers for a peer that has moved on.
    void lookForMovedOn();

  private:
    void run();
    // What other threads asked for; false once the runner is to stop.
    bool takeRequests();
    void takeDatagrams(int ready);
    void letGoOfEnded();
    void wake();
    int msUntilNextDeadline() const;

    const std::function<void(TftpTransfer&)> m_exchangeOver;
    int m_epoll = -1;
    int m_wakeFd = -1;

    std::mutex m_mutex; // guards the requests of other threads
    std::vector<TftpTransfer*> m_added;
    bool m_lookForMovedOn = false;
    bool m_stopping = false;

    std::vector<TftpTransfer*> m_running; // the runner's thread's own
    std::thread m_thread;                 // last: it starts once everything else is ready
};

} // namespace tftp
