#include "update/ChecksumList.h"

#include <algorithm>
#include <cctype>

namespace update
{

namespace
{
constexpr std::size_t kDigestLength = 64;
// What an editor may put before the first line; sha256sum never writes it, and it
// would make the first line look malformed for no reason the user could see.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool isHexDigest(std::string_view text)
{
    return text.size() == kDigestLength &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
}

std::string lowerCase(std::string_view text)
{
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower;
}

// sha256sum escapes a name holding a backslash or a line end; nothing else may follow one.
std::optional<std::string> unescaped(std::string_view name)
{
    std::string plain;
    for (std::size_t at = 0; at < name.size(); ++at) {
        if (name[at] != '\\') {
            plain += name[at];
            continue;
        }
        if (++at == name.size())
            return std::nullopt;
        if (name[at] == '\\')
            plain += '\\';
        else if (name[at] == 'n')
            plain += '\n';
        else
            return std::nullopt;
    }
    return plain;
}

// The name and digest of one line, or nullopt when it is not as sha256sum writes it.
std::optional<std::pair<std::string, std::string>> parseLine(std::string_view line)
{
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    const bool escaped = !line.empty() && line.front() == '\\';
    if (escaped)
        line.remove_prefix(1);
    if (line.size() < kDigestLength + 3 || !isHexDigest(line.substr(0, kDigestLength)) || line[kDigestLength] != ' ' ||
        (line[kDigestLength + 1] != ' ' && line[kDigestLength + 1] != '*'))
        return std::nullopt;
    std::string_view name = line.substr(kDigestLength + 2);
    std::optional<std::string> plain = escaped ? unescaped(name) : std::string(name);
    if (!plain || plain->empty())
        return std::nullopt;
    if (plain->starts_with("./"))
        plain->erase(0, 2);
    return std::pair{std::move(*plain), lowerCase(line.substr(0, kDigestLength))};
}
} // namespace

ChecksumList ChecksumList::parse(std::string_view text)
{
    if (text.starts_with(kByteOrderMark))
        throw MalformedChecksumList("starts with a UTF-8 byte-order mark (EF BB BF), which sha256sum does not write");
    ChecksumList list;
    std::size_t lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        const auto entry = parseLine(line);
        if (!entry)
            throw MalformedChecksumList("line " + std::to_string(lineNumber) + " is not \"DIGEST  NAME\"");
        const auto [listed, added] = list.m_digests.emplace(entry->first, entry->second);
        if (!added && listed->second != entry->second)
            throw MalformedChecksumList("line " + std::to_string(lineNumber) +
                                        " lists a file again, with another digest");
    }
    return list;
}

std::optional<std::string> ChecksumList::digestOf(std::string_view name) const
{
    const auto found = m_digests.find(name);
    if (found == m_digests.end())
        return std::nullopt;
    return found->second;
}

} // namespace update
