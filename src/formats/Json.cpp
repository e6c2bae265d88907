/*
 * Renders values as JSON text. Each add() turns its value into finished JSON at once and hands it
 * to addJson(), which keeps the pairs in order; text() then escapes the keys and joins everything.
 * The array functions only join elements and escape nothing, so plain text has to pass through
 * jsonString() first.
 */
#include "formats/Json.h"

#include <cstdio>

namespace formats
{

std::string jsonString(std::string_view utf8)
{
    std::string quoted = "\"";
    for (const char ch : utf8) {
        // Where char is signed, bytes from 0x80 up would compare below 0x20 and be escaped; as
        // unsigned values they pass through, and UTF-8 sequences stay whole.
        const auto c = static_cast<unsigned char>(ch);
        switch (ch) {
        case '"':
            quoted += "\\\"";
            break;
        case '\\':
            quoted += "\\\\";
            break;
        case '\n':
            quoted += "\\n";
            break;
        case '\r':
            quoted += "\\r";
            break;
        case '\t':
            quoted += "\\t";
            break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                quoted += escaped;
            } else {
                quoted += ch;
            }
        }
    }
    return quoted + "\"";
}

JsonObject& JsonObject::add(std::string_view key, std::string_view text)
{
    return addJson(key, jsonString(text));
}

JsonObject& JsonObject::add(std::string_view key, std::int64_t number)
{
    return addJson(key, std::to_string(number));
}

JsonObject& JsonObject::add(std::string_view key, double number)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", number);
    return addJson(key, text);
}

JsonObject& JsonObject::add(std::string_view key, bool flag)
{
    return addJson(key, flag ? "true" : "false");
}

JsonObject& JsonObject::addJson(std::string_view key, std::string json)
{
    // A key added twice appears twice; nothing is replaced.
    m_members.emplace_back(std::string(key), std::move(json));
    return *this;
}

std::string JsonObject::text() const
{
    std::string text = "{";
    for (std::size_t i = 0; i < m_members.size(); ++i)
        text += (i ? ", " : "") + jsonString(m_members[i].first) + ": " + m_members[i].second;
    return text + "}";
}

std::string jsonArray(const std::vector<std::string>& elements)
{
    // Without this case an empty array would come out as a bracket pair split over two lines.
    if (elements.empty())
        return "[]";
    std::string text = "[\n";
    for (std::size_t i = 0; i < elements.size(); ++i)
        text += "  " + elements[i] + (i + 1 < elements.size() ? ",\n" : "\n");
    return text + "]";
}

std::string jsonInlineArray(const std::vector<std::string>& elements)
{
    std::string text = "[";
    for (std::size_t i = 0; i < elements.size(); ++i)
        text += (i ? ", " : "") + elements[i];
    return text + "]";
}

} // namespace formats
