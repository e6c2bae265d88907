#pragma once

#include "transport/UiHandOver.h"

#include <QObject>

namespace platform
{

// The UI side of the worker-to-UI-thread hand-over: posts each task into the Qt
// event loop of the thread that created the adapter. Posted events are also
// processed by nested loops (modal dialogs, message boxes), so workers are served
// while such a window is open. Tasks still queued when the adapter is destroyed
// are dropped; SyncCall::cancel() has released their waiters by then.
class QtHandOver final : public transport::UiHandOver
{
  public:
    void post(std::function<void()> task) override;

  private:
    QObject m_receiver; // lives in the UI thread; Qt runs the posted tasks in its thread
};

} // namespace platform
