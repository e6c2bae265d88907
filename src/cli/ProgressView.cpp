#include "cli/ProgressView.h"

#include "cli/SearchOutput.h"

#include <algorithm>

namespace cli
{

namespace
{
constexpr int kBarWidth = 20;

std::string bar(std::int64_t done, std::int64_t size)
{
    const int percent = size > 0 ? static_cast<int>(done * 100 / size) : 0;
    const int filled = percent * kBarWidth / 100;
    return "[" + std::string(static_cast<std::size_t>(filled), '#') +
           std::string(static_cast<std::size_t>(kBarWidth - filled), '-') + "] " + std::to_string(percent) + "%";
}

std::string who(const ModuleUpdate& module)
{
    return printable(module.target().ip) + " " + printable(module.target().caption);
}
} // namespace

ProgressView::ProgressView(std::FILE* out, bool live) : m_out(out), m_live(live) {}

void ProgressView::event(const ModuleUpdate& module, const Transfer& transfer)
{
    if (m_live)
        return;
    switch (transfer.outcome) {
    case Transfer::Outcome::Running:
        line(module, "fetching " + transfer.fileName + " (" + std::to_string(transfer.size) + " bytes)");
        break;
    case Transfer::Outcome::Complete:
        line(module,
             transfer.fileName + " sent, " + std::to_string(transfer.bytesSent) + " bytes" +
                 (module.state() == ModuleUpdate::State::Flashing
                      ? ", flashing " + std::to_string(module.flashSecondsLeft(ModuleUpdate::Clock::now())) + " s"
                      : ""));
        break;
    default:
        line(module, transfer.fileName + " " + outcomeName(transfer.outcome) +
                         (transfer.failure.empty() ? "" : ": " + transfer.failure));
    }
}

void ProgressView::finished(const ModuleUpdate& module)
{
    if (m_live)
        return;
    line(module, module.state() == ModuleUpdate::State::Done
                     ? "done"
                     : std::string(stateName(module.state())) + ": " + module.failure());
}

void ProgressView::redraw(const std::vector<ModuleUpdate>& modules, const std::vector<Transfer>& running,
                          ModuleUpdate::Clock::time_point now)
{
    if (!m_live)
        return;
    std::string text;
    if (m_drawn > 0)
        text += "\x1b[" + std::to_string(m_drawn) + "A"; // back to the first line of the last drawing
    for (const ModuleUpdate& module : modules) {
        std::string state = stateName(module.state());
        switch (module.state()) {
        case ModuleUpdate::State::Fetching: {
            const auto transfer = std::find_if(running.begin(), running.end(),
                                               [&](const Transfer& t) { return module.isRequester(t.peerAddress); });
            state += " " + module.currentFile() + " " +
                     (transfer != running.end() ? bar(transfer->bytesSent, transfer->size) : bar(0, 0));
            break;
        }
        case ModuleUpdate::State::Flashing:
            state += " " + module.currentFile() + " " + std::to_string(module.flashSecondsLeft(now)) + " s left";
            break;
        case ModuleUpdate::State::Failed:
        case ModuleUpdate::State::Cancelled:
            state += ": " + module.failure();
            break;
        default:
            break;
        }
        text += "\x1b[2K" + who(module) + "  " + state + "\n";
    }
    m_drawn = modules.size();
    std::fputs(text.c_str(), m_out);
    std::fflush(m_out);
}

void ProgressView::line(const ModuleUpdate& module, const std::string& text)
{
    std::fprintf(m_out, "%s: %s\n", who(module).c_str(), text.c_str());
    std::fflush(m_out);
}

} // namespace cli
