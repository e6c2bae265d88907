/*
 * Builds the simulator's log lines and writes them to standard output. A received datagram becomes
 * text with its payload escaped, gets its module prefix and ends in the one function that takes
 * the lock, so the output is serialised but not the formatting. Text given for a note or a bare
 * line is written as it stands, so bytes from the network have to go through printable() first.
 */
#include "DatagramLog.h"

#include "transport/UdpSocket.h"

#include <cstdio>

namespace modsim
{

std::string printable(std::string_view bytes)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(bytes.size());
    for (const char ch : bytes) {
        // Where char is signed, 0xE9 would be negative and index outside kHex; as unsigned it
        // splits into 14 and 9 and prints as \xE9.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '\r':
            text += "\\r";
            break;
        case '\n':
            text += "\\n";
            break;
        case '\t':
            text += "\\t";
            break;
        case '\0':
            text += "\\0";
            break;
        case '"':
            text += "\\\"";
            break;
        case '\\':
            text += "\\\\";
            break;
        default:
            if (c >= 0x20 && c < 0x7F) {
                text += ch;
            } else {
                text += "\\x";
                text += kHex[c >> 4];
                text += kHex[c & 0xF];
            }
        }
    }
    return text;
}

void DatagramLog::received(std::string_view module, const transport::Datagram& datagram)
{
    std::string text = "recv " + datagram.peerIP + ":" + std::to_string(datagram.peerPort) + " " +
                       std::to_string(datagram.bytes.size()) + (datagram.truncated ? "+ (truncated)" : "") + " \"" +
                       printable(datagram.bytes) + "\"";
    note(module, text);
}

void DatagramLog::note(std::string_view module, std::string_view text)
{
    std::string whole;
    whole.reserve(module.size() + text.size() + 4);
    whole += '[';
    whole += module;
    whole += "] ";
    whole += text;
    line(whole);
}

void DatagramLog::line(std::string_view text)
{
    // Held over text, newline and flush, so lines from two threads cannot mix.
    std::lock_guard lock(m_mutex);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace modsim
