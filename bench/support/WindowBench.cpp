/*
 * Creates the application offscreen, then looks up options in its arguments and checks for the
 * virtual LAN.
 */
#include "WindowBench.h"

#include "VirtualLan.h"

#include <cstdio>

// Evaluating offscreen(argc) as an argument sets the platform before the application's constructor
// runs.
WindowBench::WindowBench(const char* name, int& argc, char* argv[]) : m_name(name), m_application(offscreen(argc), argv)
{
    QApplication::setApplicationName(QStringLiteral("Ziredozo Doreza Vivuduv"));
}

// The platform is chosen when the application object is made, so it is set first.
int& WindowBench::offscreen(int& argc)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return argc;
}

int WindowBench::option(const QString& name, int fallback) const
{
    const QStringList args = QApplication::arguments();
    const qsizetype at = args.indexOf(name);
    // A name in last place has no value and gives the fallback; a value that is no number gives 0.
    return at >= 0 && at + 1 < args.size() ? args[at + 1].toInt() : fallback;
}

bool WindowBench::lanAvailable() const
{
    if (const auto why = VirtualLan::unavailableReason()) {
        std::fprintf(stderr, "%s: %s\n", m_name, why->c_str());
        return false;
    }
    return true;
}
