#pragma once

#include "platform/Application.h"

#include <QString>

// What every window benchmark starts with: the program's application object on the
// offscreen platform, the benchmark's numeric options, and a private virtual LAN
// to run in.
class WindowBench
{
  public:
    WindowBench(const char* name, int& argc, char* argv[]);

    // The number after an option, or the fallback.
    int option(const QString& name, int fallback) const;
    // False, with the reason on standard error, where no virtual LAN can be made.
    bool lanAvailable() const;

  private:
    static int& offscreen(int& argc);

    const char* m_name;
    platform::Application m_application;
};
