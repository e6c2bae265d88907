#pragma once

#include "transport/QueuedHandOver.h"

// A stand-in UI thread for headless tests: tasks run on the test's own thread.
using TestEventLoop = transport::QueuedHandOver;
