/*
 * Runs modsim as a child and gathers its output as tests wait for text in it. Output is read only
 * inside waitFor, so output() holds what had arrived by the last wait.
 */
#include "ModsimProcess.h"

namespace
{

std::vector<std::string> commandLine(const std::string& program, const std::vector<std::string>& args)
{
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

} // namespace

ModsimProcess::ModsimProcess(const std::string& program, const std::vector<std::string>& args)
    : m_process(commandLine(program, args), ChildProcess::Output::Captured)
{
}

ModsimProcess::~ModsimProcess()
{
    stop();
}

bool ModsimProcess::waitFor(const std::string& text, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Searches everything gathered so far: text split over two reads is found, and text seen by an
    // earlier call matches at once.
    while (m_output.find(text) == std::string::npos) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // The time left shrinks with each read, so steady output without the text cannot extend
        // the limit.
        const std::string more = left.count() > 0 ? m_process.readOutput(left) : std::string();
        if (more.empty())
            return false;
        m_output += more;
    }
    return true;
}

int ModsimProcess::stop()
{
    m_process.terminate();
    const std::optional<ChildExit> exit = m_process.wait(std::chrono::seconds(10));
    return exit ? exit->status : m_process.kill().status;
}
