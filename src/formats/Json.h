#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace formats
{

// A JSON string literal of UTF-8 text: quotes, backslashes and control characters escaped.
std::string jsonString(std::string_view utf8);

// A JSON object built member by member, in the order they are added.
class JsonObject
{
  public:
    JsonObject& add(std::string_view key, std::string_view text);
    JsonObject& add(std::string_view key, const char* text) { return add(key, std::string_view(text)); }
    JsonObject& add(std::string_view key, std::int64_t number);
    JsonObject& add(std::string_view key, int number) { return add(key, static_cast<std::int64_t>(number)); }
    JsonObject& add(std::string_view key, double number);
    JsonObject& add(std::string_view key, bool flag);
    // A member whose value is already JSON (an object or an array).
    JsonObject& addJson(std::string_view key, std::string json);

    std::string text() const;

  private:
    std::vector<std::pair<std::string, std::string>> m_members;
};

// A JSON array of values that are already JSON, one element per line.
std::string jsonArray(const std::vector<std::string>& elements);
// The same on one line.
std::string jsonInlineArray(const std::vector<std::string>& elements);

} // namespace formats
