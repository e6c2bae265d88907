#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace transport
{

// How a worker thread (a datagram listener, a TFTP transfer) gets work done on the
// user-interface thread. The application installs an adapter that posts into its
// event loop; headless programs use InlineHandOver. The core never sees a GUI type.
class UiHandOver
{
  public:
    virtual ~UiHandOver() = default;
    // Arranges for task to run once on the UI thread, soon, and returns at once.
    virtual void post(std::function<void()> task) = 0;
};

// For programs without a user interface: runs each task on the posting thread,
// one at a time, so handlers are still never run concurrently. A failure that
// escapes a task is written to standard error, as there is no error box.
class InlineHandOver final : public UiHandOver
{
  public:
    void post(std::function<void()> task) override;
    static InlineHandOver& instance();

  private:
    std::recursive_mutex m_serial;
};

// One object's synchronous calls into the UI thread: run() posts a task and
// waits until it has run. cancel() releases every waiting worker whose task has not
// started, and for good: later calls return at once without posting. So an object
// can stop its threads from the UI thread (for example while being destroyed)
// without waiting on a UI thread that is waiting on it, even for a worker that was
// just about to call run() when the stop began.
class SyncCall
{
  public:
    explicit SyncCall(UiHandOver* ui);
    ~SyncCall();
    SyncCall(const SyncCall&) = delete;
    SyncCall& operator=(const SyncCall&) = delete;

    // Runs fn on the UI thread and waits for it; false when cancelled before fn ran.
    bool run(std::function<void()> fn);
    // Releases the current waiters; their tasks will never run, nor will later ones.
    void cancel();

  private:
    struct State;
    UiHandOver* m_ui;
    std::shared_ptr<State> m_state; // shared with the posted tasks, which may outlive this
};

} // namespace transport
