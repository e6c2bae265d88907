#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

// A byte stream with a position, as the datagram events and the TFTP transfers
// hand them around. The position is published atomically, so another thread may
// read it while the owning thread reads or writes the stream (the progress tick
// does that during a transfer); everything else belongs to one thread at a time.
class TStream {
public:
    virtual ~TStream() = default;

    // Reads up to count bytes at the position; returns how many were read (0 at the end).
    virtual std::size_t Read(void* buffer, std::size_t count) = 0;
    // Writes count bytes at the position; throws on failure.
    virtual void Write(const void* buffer, std::size_t count) = 0;
    virtual std::int64_t Size() const = 0;
    virtual void Seek(std::int64_t position) = 0;

    std::int64_t Position() const { return m_position.load(std::memory_order_acquire); }

    // A copy of the position that lives on after the stream is gone, for a reader
    // that cannot know when the stream's owner releases it. Call it before the
    // stream is handed to another thread; from then on every move is published there too.
    using SharedPosition = std::shared_ptr<const std::atomic<std::int64_t>>;
    SharedPosition SharePosition();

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

class TMemoryStream final : public TStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(std::string bytes) : m_bytes(std::move(bytes)) {}

    std::size_t Read(void* buffer, std::size_t count) override;
    void Write(const void* buffer, std::size_t count) override;
    std::int64_t Size() const override { return static_cast<std::int64_t>(m_bytes.size()); }
    void Seek(std::int64_t position) override { setPosition(position); }

    const std::string& bytes() const { return m_bytes; }

private:
    std::string m_bytes;
};

// A file opened through the operating system, read or written at its position.
class TFileStream final : public TStream {
public:
    enum class Mode {
        OpenRegular, // an existing regular file, read only; anything else fails at once, a FIFO without blocking
        Create,      // created, or emptied when it exists; read and write
    };
    // Throws EFOpenError ("Cannot open file %s") or EFCreateError ("Cannot create file %s").
    TFileStream(const std::string& path, Mode mode);
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    // A failing read throws EStreamError: it must never pass for the end of the file.
    std::size_t Read(void* buffer, std::size_t count) override;
    void Write(const void* buffer, std::size_t count) override;
    std::int64_t Size() const override;
    void Seek(std::int64_t position) override;

private:
    int m_fd = -1;
};

class EStreamError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
class EFOpenError : public EStreamError {
public:
    using EStreamError::EStreamError;
};
class EFCreateError : public EStreamError {
public:
    using EStreamError::EStreamError;
};
class EWriteError : public EStreamError {
public:
    using EStreamError::EStreamError;
};
