#pragma once

#include <QString>

#include <string>

namespace platform
{

// The modules speak 8-bit texts, one byte per character. Bytes map one to one to
// the first 256 characters (Latin-1), so a text read from a datagram goes back out
// with the same bytes; a character with no single byte goes out as "?".
inline QString fromWire(const std::string& bytes)
{
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

inline std::string toWire(const QString& text)
{
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(text.size()));
    for (const QChar c : text)
        bytes.push_back(c.unicode() < 256 ? static_cast<char>(c.unicode()) : '?');
    return bytes;
}

} // namespace platform
