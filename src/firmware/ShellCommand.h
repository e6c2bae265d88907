#pragma once

#include <string>

// Runs a command line through /bin/sh and waits until it has finished. Whether it
// ran, failed or could not start at all is of no interest to the caller, and its
// output is discarded.
void runShellCommand(const std::string& commandLine);
