#include "protocol/CaptionOrder.h"

#include "protocol/ShownText.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <locale.h>

namespace protocol
{

namespace
{
// How one Latin-1 character weighs in the English order, level by level.
struct Weights {
    int group;  // 0 space and punctuation, 1 digit, 2 letter
    int base;   // within its group: the byte, the digit, the small letter without accent
    int accent; // 0 without accent
    bool capital;
};

// The base letters of Latin-1's accented letters from 0xC0 to 0xFF ('?' for the two signs among them).
constexpr std::string_view kAccentedBases = "aaaaaaaceeeeiiiidnooooo?ouuuuytsaaaaaaaceeeeiiiidnooooo?ouuuuyty";

Weights weightsOf(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return {1, c - '0', 0, false};
    if (c >= 'a' && c <= 'z')
        return {2, c, 0, false};
    if (c >= 'A' && c <= 'Z')
        return {2, c - 'A' + 'a', 0, true};
    if (c >= 0xC0 && kAccentedBases[c - 0xC0] != '?') {
        const bool capital = c < 0xDF;
        return {2, kAccentedBases[c - 0xC0], c, capital};
    }
    return {0, c, 0, false};
}

template <typename Key> int compareBy(std::string_view a, std::string_view b, Key key)
{
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        const auto left = key(weightsOf(static_cast<unsigned char>(a[i])));
        const auto right = key(weightsOf(static_cast<unsigned char>(b[i])));
        if (left != right)
            return left < right ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

int englishCompare(std::string_view a, std::string_view b)
{
    if (int order = compareBy(a, b, [](const Weights& w) { return std::array{w.group, w.base}; }))
        return order;
    if (int order = compareBy(a, b, [](const Weights& w) { return w.accent; }))
        return order;
    if (int order = compareBy(a, b, [](const Weights& w) { return w.capital; }))
        return order;
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

bool hasOwnCollation(const std::string& name)
{
    const std::string language = name.substr(0, name.find_first_of("._@"));
    return !language.empty() && language != "C" && language != "POSIX";
}
} // namespace

struct CaptionOrder::SystemCollation {
    locale_t locale;
    ~SystemCollation() { ::freelocale(locale); }
};

CaptionOrder::CaptionOrder(const std::string& localeName)
{
    if (!hasOwnCollation(localeName))
        return;
    // Texts are compared as UTF-8, so a locale named without its encoding is tried in UTF-8 first.
    for (const std::string& name : {localeName + ".UTF-8", localeName}) {
        if (locale_t locale = ::newlocale(LC_COLLATE_MASK, name.c_str(), nullptr)) {
            m_system = std::make_unique<SystemCollation>(SystemCollation{locale});
            return;
        }
    }
}

CaptionOrder::~CaptionOrder() = default;
CaptionOrder::CaptionOrder(CaptionOrder&&) noexcept = default;
CaptionOrder& CaptionOrder::operator=(CaptionOrder&&) noexcept = default;

int CaptionOrder::compare(std::string_view a, std::string_view b) const
{
    if (!m_system)
        return englishCompare(a, b);
    const int order = ::strcoll_l(utf8FromLatin1(a).c_str(), utf8FromLatin1(b).c_str(), m_system->locale);
    return order != 0 ? order : englishCompare(a, b);
}

std::string CaptionOrder::environmentLocale()
{
    for (const char* variable : {"LC_ALL", "LC_COLLATE", "LANG"})
        if (const char* value = std::getenv(variable); value && *value)
            return value;
    return {};
}

} // namespace protocol
