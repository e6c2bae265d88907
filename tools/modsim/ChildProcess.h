#pragma once

#include <string>
#include <vector>

// How a program run by runChild() ended.
struct ChildOutcome {
    enum Kind {
        Exited,     // status holds its exit status
        Signalled,  // killed by a signal nobody here sent; status holds it
        OverLimit,  // still running at the time limit: killed
        Stopped,    // stopFd became readable first: killed
        NotStarted, // error says why
    };
    Kind kind = NotStarted;
    int status = 0;
    std::string error;
};

// Runs argv[0] (found on PATH) with standard input from /dev/null and standard
// output and error into outputPath, and waits until it ends, limitMs pass or
// stopFd (if >= 0) becomes readable. In the last two cases the child is killed
// by its PID and reaped. The child starts with no signal blocked or ignored,
// whatever the calling thread has; it inherits that thread's network namespace.
ChildOutcome runChild(const std::vector<std::string>& argv, const std::string& outputPath, int limitMs, int stopFd);
