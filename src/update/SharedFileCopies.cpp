#include "update/SharedFileCopies.h"

#include <algorithm>
#include <cstring>

namespace update
{

class SharedFileCopies::CopyStream final : public transport::Stream
{
  public:
    CopyStream(SharedFileCopies& copies, std::string name, std::unique_ptr<transport::FileStream> file)
        : m_copies(copies), m_name(std::move(name)), m_file(std::move(file))
    {
        setPosition(m_file->position());
    }

    std::size_t read(void* buffer, std::size_t count) override
    {
        if (!m_bytes)
            m_bytes = m_copies.bytesOf(m_name, *m_file);
        const auto at = static_cast<std::size_t>(std::max<std::int64_t>(position(), 0));
        if (at >= m_bytes->size())
            return 0;
        const std::size_t n = std::min(count, m_bytes->size() - at);
        std::memcpy(buffer, m_bytes->data() + at, n);
        setPosition(static_cast<std::int64_t>(at + n));
        return n;
    }
    void write(const void*, std::size_t) override { throw transport::StreamWriteError("a shared copy is read only"); }
    std::int64_t size() const override { return m_file->size(); }
    void seek(std::int64_t position) override { setPosition(position); }
    std::optional<transport::FileState> fileState() const override { return m_file->fileState(); }

  private:
    SharedFileCopies& m_copies;
    const std::string m_name;
    std::unique_ptr<transport::FileStream> m_file; // its state is the one that counts, and a fresh copy comes from it
    std::shared_ptr<const std::string> m_bytes;    // taken at the first read
};

std::unique_ptr<transport::Stream> SharedFileCopies::open(const std::string& name,
                                                          std::unique_ptr<transport::FileStream> file)
{
    if (file->size() > kLargestCopy)
        return file;
    return std::make_unique<CopyStream>(*this, name, std::move(file));
}

std::shared_ptr<const std::string> SharedFileCopies::bytesOf(const std::string& name, transport::FileStream& file)
{
    const auto before = file.fileState();
    std::lock_guard lock(m_mutex);
    if (const auto found = m_copies.find(name); before && found != m_copies.end() && found->second.state == *before)
        return found->second.bytes;
    // Read under the lock: the transfers that wait for the same file then share this copy.
    auto bytes = std::make_shared<std::string>(static_cast<std::size_t>(before ? before->size : file.size()), '\0');
    file.seek(0);
    std::size_t got = 0;
    while (got < bytes->size()) {
        const std::size_t n = file.read(bytes->data() + got, bytes->size() - got);
        if (n == 0)
            break;
        got += n;
    }
    bytes->resize(got);
    // A file that changed while it was read gives this transfer what it read (the
    // transfer fails on the change anyway) and nobody else.
    if (const auto after = file.fileState(); before && after == before)
        m_copies[name] = {*before, bytes};
    return bytes;
}

} // namespace update
