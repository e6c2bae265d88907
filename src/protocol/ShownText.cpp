/*
 * Masks and shortens bytes for display, and converts between Latin-1 and UTF-8 one character at a
 * time. Only the conversion from UTF-8 can fail, and it then gives no partial text.
 */
#include "protocol/ShownText.h"

namespace protocol
{

namespace
{
bool isControl(unsigned char c)
{
    return c < 0x20 || (c >= 0x7F && c < 0xA0);
}
} // namespace

std::string shownText(std::string_view bytes, std::size_t limit)
{
    // Masking replaces byte for byte, so only this cut changes the length: a cut text has limit +
    // 3 bytes, 259 by default.
    const bool cut = bytes.size() > limit;
    std::string shown(bytes.substr(0, limit));
    for (char& c : shown)
        if (isControl(static_cast<unsigned char>(c)))
            c = '?';
    if (cut)
        shown += "...";
    return shown;
}

std::string utf8FromLatin1(std::string_view text)
{
    std::string utf8;
    utf8.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            utf8 += ch;
        } else {
            // The top two bits go into the lead byte and the low six into the next: 0xE9 becomes
            // 0xC3 0xA9.
            utf8 += static_cast<char>(0xC0 | (c >> 6));
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return utf8;
}

std::optional<std::string> latin1FromUtf8(std::string_view utf8)
{
    std::string text;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        if (lead < 0x80) {
            text += utf8[i];
            continue;
        }
        // U+0080 to U+00FF take two bytes led by C2 or C3; anything else is beyond Latin-1.
        if ((lead != 0xC2 && lead != 0xC3) || i + 1 == utf8.size())
            return std::nullopt;
        // The check above made sure that a second byte exists; stepping i here keeps the loop from
        // reading it as a lead.
        const auto next = static_cast<unsigned char>(utf8[++i]);
        if ((next & 0xC0) != 0x80)
            return std::nullopt;
        text += static_cast<char>(((lead & 0x03) << 6) | (next & 0x3F));
    }
    return text;
}

} // namespace protocol
