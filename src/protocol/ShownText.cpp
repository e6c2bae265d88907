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

} // namespace protocol
