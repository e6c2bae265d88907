#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace protocol
{

// The longest text from the network that a log line shows.
constexpr std::size_t kShownTextLimit = 256;

// Bytes from the network as they may be shown on one line: control characters
// (C0, DEL and C1) become "?", so a name cannot start a line of its own, and a
// text longer than the limit is cut there and ends in "...". Latin-1 letters stay.
std::string shownText(std::string_view bytes, std::size_t limit = kShownTextLimit);

// 8-bit text, one byte per character (Latin-1), as UTF-8.
std::string utf8FromLatin1(std::string_view text);
// UTF-8 as Latin-1; none when the text is no UTF-8 or has a character beyond U+00FF.
std::optional<std::string> latin1FromUtf8(std::string_view utf8);

// Bytes from the network as shownText makes them, in UTF-8: for JSON and terminals.
inline std::string shownUtf8(std::string_view bytes)
{
    return utf8FromLatin1(shownText(bytes));
}

} // namespace protocol
