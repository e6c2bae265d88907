#pragma once

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace update
{

// A line of a checksum list that is not as sha256sum writes it.
class MalformedChecksumList : public std::runtime_error
{
  public:
    using std::runtime_error::runtime_error;
};

// The SHA-256 digests a folder's SHA256SUMS file lists, as sha256sum writes it:
// one line per file, 64 hex digits, a space, " " (text) or "*" (binary), the
// name; a line that starts with a backslash has "\\" and "\n" escaped in its
// name. A name may start with "./". Line ends may be CRLF.
class ChecksumList
{
  public:
    // The name of the file in a folder.
    static constexpr std::string_view kFileName = "SHA256SUMS";

    // Throws MalformedChecksumList naming the first bad line ("line 3 …"), or a
    // byte-order mark before the first.
    static ChecksumList parse(std::string_view text);

    // The listed digest of a name, in lower case.
    std::optional<std::string> digestOf(std::string_view name) const;

  private:
    std::map<std::string, std::string, std::less<>> m_digests;
};

} // namespace update
