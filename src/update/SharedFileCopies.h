#pragma once

#include "transport/Stream.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace update
{

// The served files' bytes, read from disk once for each state of a file and shared
// by every transfer that sends that state: a hundred modules fetching the same
// files cost one read of each, not a read per block per module.
//
// A transfer's copy is taken at its first read, from its own open file, and only a
// copy of the state the file has at that moment is used. The transfer has taken the
// file's state before it reads, and compares it again before its last block: a file
// changed meanwhile still never completes, whichever copy was sent.
//
// A file larger than kLargestCopy is read from disk as it is sent: firmware is a
// few megabytes, and an odd huge file must not be held in memory.
class SharedFileCopies
{
  public:
    static constexpr std::int64_t kLargestCopy = std::int64_t{32} << 20;

    // A stream that reads the file opened under this name from the shared copy.
    std::unique_ptr<transport::Stream> open(const std::string& name, std::unique_ptr<transport::FileStream> file);

  private:
    class CopyStream;
    struct Copy {
        transport::FileState state;
        std::shared_ptr<const std::string> bytes;
    };

    // The bytes of the file as it is now: the shared copy, or one read now and
    // shared from then on if the file held still while it was read.
    std::shared_ptr<const std::string> bytesOf(const std::string& name, transport::FileStream& file);

    std::mutex m_mutex; // the transfers' threads take copies at once
    std::map<std::string, Copy> m_copies;
};

} // namespace update
