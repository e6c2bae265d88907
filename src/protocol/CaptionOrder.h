#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace protocol
{

// The order of the device lists: ascending device ID with the collation of a
// locale, case-sensitive. Locales without a collation of their own (C, POSIX,
// C.UTF-8) and locales the system cannot load sort as English does ("a3", "A7",
// "B2"): letters without regard to case or accent first, then accents, then
// small before capital letters; spaces and punctuation before digits before
// letters. Texts are 8-bit, one byte per character (Latin-1).
class CaptionOrder
{
  public:
    // localeName as the system names locales ("de_DE.UTF-8", "en_US"); empty or
    // unknown takes the English order.
    explicit CaptionOrder(const std::string& localeName = {});
    ~CaptionOrder();
    CaptionOrder(CaptionOrder&&) noexcept;
    CaptionOrder& operator=(CaptionOrder&&) noexcept;

    // Below zero when a sorts before b, zero when neither does, above zero otherwise.
    int compare(std::string_view a, std::string_view b) const;
    bool less(std::string_view a, std::string_view b) const { return compare(a, b) < 0; }

    // The locale whose collation the program's environment asks for (LC_ALL, LC_COLLATE, LANG).
    static std::string environmentLocale();

  private:
    struct SystemCollation;
    std::unique_ptr<SystemCollation> m_system; // null: the English order
};

} // namespace protocol
