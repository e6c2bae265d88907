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
            utf8 += static_cast<char>(0xC0 | (c >> 6));
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return utf8;
}

} // namespace protocol
