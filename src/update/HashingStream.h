#pragma once

#include "transport/Stream.h"
#include "update/Sha256.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace update
{

// What a HashingStream leaves behind once it is gone.
struct ServedDigest {
    std::string sha256;         // of the bytes read from the start, in order; empty when they had a gap
    std::int64_t bytesRead = 0; // how far they reached
};

// A file served over TFTP, hashed as the transfer reads it: the digest is of the
// bytes that went out, read once from the stream the transfer reads. A byte
// read twice (a block sent again) counts once. When the stream is released the
// digest is written to the ServedDigest it was given.
//
// A file whose digest is known already (hashed before the run, and unchanged
// since: its FileState is the same) is not hashed again: the transfer fails if the
// file changes while it is sent, so a complete transfer sent exactly those bytes.
class HashingStream final : public transport::Stream
{
  public:
    HashingStream(std::unique_ptr<transport::Stream> file, std::shared_ptr<ServedDigest> digest,
                  std::optional<std::string> knownDigest = std::nullopt);
    ~HashingStream() override;

    std::size_t read(void* buffer, std::size_t count) override;
    void write(const void* buffer, std::size_t count) override;
    std::int64_t size() const override { return m_file->size(); }
    void seek(std::int64_t position) override;
    std::optional<transport::FileState> fileState() const override { return m_file->fileState(); }

  private:
    std::unique_ptr<transport::Stream> m_file;
    std::shared_ptr<ServedDigest> m_digest;
    Sha256 m_hash;
    std::optional<std::string> m_knownDigest;
    std::int64_t m_hashed = 0; // bytes hashed, from the start
    bool m_gap = false;        // a read began past the hashed bytes: the digest cannot be had
};

} // namespace update
