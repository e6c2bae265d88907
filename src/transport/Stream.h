#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace transport
{

// What a file on disk looks like from outside, without reading it: writing to the
// file, appending to it or cutting it changes at least one field (within the
// resolution of the file system's clock).
struct FileState {
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0; // mtime
    std::int64_t changedNs = 0;  // ctime
    bool operator==(const FileState&) const = default;
};

// A byte stream with a position, as the datagram events and the TFTP transfers
// hand them around. The position is published atomically, so another thread may
// read it while the owning thread reads or writes the stream (the progress tick
// does that during a transfer); everything else belongs to one thread at a time.
class Stream
{
  public:
    virtual ~Stream() = default;

    // Reads up to count bytes at the position; returns how many were read (0 at the end).
    virtual std::size_t read(void* buffer, std::size_t count) = 0;
    // Writes count bytes at the position; throws on failure.
    virtual void write(const void* buffer, std::size_t count) = 0;
    virtual std::int64_t size() const = 0;
    virtual void seek(std::int64_t position) = 0;
    // The state of the file behind the stream, for a stream that reads a file;
    // nullopt for any other stream, and when the file can no longer be asked.
    virtual std::optional<FileState> fileState() const { return std::nullopt; }

    std::int64_t position() const { return m_position.load(std::memory_order_acquire); }

    // A copy of the position that lives on after the stream is gone, for a reader
    // that cannot know when the stream's owner releases it. Call it before the
    // stream is handed to another thread; from then on every move is published there too.
    using SharedPosition = std::shared_ptr<const std::atomic<std::int64_t>>;
    SharedPosition sharePosition();

  protected:
    void setPosition(std::int64_t position)
    {
        m_position.store(position, std::memory_order_release);
        if (m_shared)
            m_shared->store(position, std::memory_order_release);
    }

  private:
    std::atomic<std::int64_t> m_position{0};
    std::shared_ptr<std::atomic<std::int64_t>> m_shared;
};

class MemoryStream final : public Stream
{
  public:
    MemoryStream() = default;
    explicit MemoryStream(std::string bytes) : m_bytes(std::move(bytes)) {}

    std::size_t read(void* buffer, std::size_t count) override;
    void write(const void* buffer, std::size_t count) override;
    std::int64_t size() const override { return static_cast<std::int64_t>(m_bytes.size()); }
    void seek(std::int64_t position) override { setPosition(position); }

    const std::string& bytes() const { return m_bytes; }

  private:
    std::string m_bytes;
};

// A file opened through the operating system, read or written at its position.
class FileStream final : public Stream
{
  public:
    enum class Mode {
        OpenRegular, // an existing regular file, read only; anything else fails at once, a FIFO without blocking
        Create,      // created, or emptied when it exists; read and write
    };
    // Throws FileOpenError ("Cannot open file %s") or FileCreateError ("Cannot create file %s").
    FileStream(const std::string& path, Mode mode);
    // The name opened beneath the folder (empty: the working directory): neither ".."
    // nor a symbolic link leads out of it (openat2 with RESOLVE_BENEATH, Linux 5.6 or
    // later); a link that stays in it, relative or absolute, is followed for reading.
    // One that would lead out throws FileOutsideError ("Access to %s denied").
    FileStream(const std::string& folder, const std::string& name, Mode mode);
    ~FileStream() override;
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    // A failing read throws StreamError: it must never pass for the end of the file.
    std::size_t read(void* buffer, std::size_t count) override;
    void write(const void* buffer, std::size_t count) override;
    std::int64_t size() const override;
    void seek(std::int64_t position) override;
    // Asked of the open descriptor: a file renamed over or replaced in the
    // folder meanwhile is not the one being read.
    std::optional<FileState> fileState() const override;

  private:
    // A file opened to be read is read ahead: a TFTP transfer asks for a block at a
    // time, and a system call per block costs more than copying it once more.
    static constexpr std::size_t kReadAhead = 64 * 1024;

    void adopt(int fd, const std::string& name, Mode mode);
    // Copies what was read ahead, up to count bytes; returns how many.
    std::size_t takeAhead(char* out, std::size_t count);
    // Reads up to count bytes from the file, fewer only at its end.
    std::size_t readFile(char* out, std::size_t count);

    int m_fd = -1;
    std::unique_ptr<char[]> m_ahead; // none when written
    std::size_t m_aheadStart = 0;    // what is left of it to take
    std::size_t m_aheadEnd = 0;
};

class StreamError : public std::runtime_error
{
  public:
    using std::runtime_error::runtime_error;
};
class FileOpenError : public StreamError
{
  public:
    using StreamError::StreamError;
};
class FileCreateError : public StreamError
{
  public:
    using StreamError::StreamError;
};
class FileOutsideError : public FileOpenError
{
  public:
    using FileOpenError::FileOpenError;
};
class StreamWriteError : public StreamError
{
  public:
    using StreamError::StreamError;
};

} // namespace transport
