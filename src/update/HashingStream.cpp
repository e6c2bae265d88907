/*
 * Passes reads through to the wrapped file and extends one SHA-256 with the bytes past the part
 * already hashed, so seeking back and reading again does not change it. The destructor puts the
 * result into the shared ServedDigest, which is therefore complete only after the stream has gone.
 */
#include "update/HashingStream.h"

#include <algorithm>

namespace update
{

HashingStream::HashingStream(std::unique_ptr<transport::Stream> file, std::shared_ptr<ServedDigest> digest,
                             std::optional<std::string> knownDigest)
    : m_file(std::move(file)), m_digest(std::move(digest)), m_knownDigest(std::move(knownDigest))
{
    setPosition(m_file->position());
}

HashingStream::~HashingStream()
{
    m_digest->bytesRead = m_hashed;
    // A gap leaves the digest empty even when one was known beforehand.
    m_digest->sha256 = m_gap ? std::string() : m_knownDigest ? *m_knownDigest : m_hash.hexDigest();
}

std::size_t HashingStream::read(void* buffer, std::size_t count)
{
    const std::int64_t start = m_file->position();
    const std::size_t got = m_file->read(buffer, count);
    const std::int64_t end = start + static_cast<std::int64_t>(got);
    // With 1000 bytes hashed, a read of 512 bytes at 512 ends at 1024: only its last 24 bytes,
    // from buffer offset 488, are hashed. A read starting at 1001 sets the gap for good.
    if (start > m_hashed)
        m_gap = true;
    else if (end > m_hashed && !m_knownDigest)
        m_hash.update(static_cast<const char*>(buffer) + (m_hashed - start), static_cast<std::size_t>(end - m_hashed));
    if (!m_gap)
        m_hashed = std::max(m_hashed, end);
    setPosition(m_file->position());
    return got;
}

void HashingStream::write(const void*, std::size_t)
{
    throw transport::StreamWriteError("a served firmware file is read only");
}

void HashingStream::seek(std::int64_t position)
{
    m_file->seek(position);
    setPosition(m_file->position());
}

} // namespace update
