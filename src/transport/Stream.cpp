/*
 * Implements byte streams over a string and over a file descriptor. Reads and writes move their
 * bytes first and then publish the new position through setPosition(), which also updates the
 * shared copy once sharePosition() has made one. A file is opened by plain path or beneath a
 * folder; both ways end in adopt(), which turns a failed open into an exception. Streams opened
 * for reading fill a buffer that read() drains before it asks the kernel again, and a successful
 * seek() discards it.
 */
#include "transport/Stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace transport
{

std::size_t MemoryStream::read(void* buffer, std::size_t count)
{
    const auto at = static_cast<std::size_t>(std::max<std::int64_t>(position(), 0));
    // A seek may have put the position past the end, which reads as the end; a negative position
    // counts as 0.
    if (at >= m_bytes.size())
        return 0;
    const std::size_t n = std::min(count, m_bytes.size() - at);
    std::memcpy(buffer, m_bytes.data() + at, n);
    setPosition(static_cast<std::int64_t>(at + n));
    return n;
}

void MemoryStream::write(const void* buffer, std::size_t count)
{
    const auto at = static_cast<std::size_t>(std::max<std::int64_t>(position(), 0));
    // A write past the end fills the gap with zero bytes: 3 bytes at position 10 of a 4-byte
    // string grow it to 13, and bytes 4 to 9 become zero.
    if (m_bytes.size() < at + count)
        m_bytes.resize(at + count);
    std::memcpy(m_bytes.data() + at, buffer, count);
    setPosition(static_cast<std::int64_t>(at + count));
}

Stream::SharedPosition Stream::sharePosition()
{
    // The copy starts at the current position, and later calls return the same one.
    if (!m_shared)
        m_shared = std::make_shared<std::atomic<std::int64_t>>(position());
    return m_shared;
}

namespace
{

int openFlags(FileStream::Mode mode)
{
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; a regular file ignores it.
    return mode == FileStream::Mode::OpenRegular ? O_RDONLY | O_NONBLOCK | O_CLOEXEC
                                                 : O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC;
}

long openAt2Beneath(int directory, const char* name, int flags)
{
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags);
    // openat2 fails with EINVAL when a mode is given without O_CREAT, where open() would ignore
    // it.
    how.mode = (flags & O_CREAT) != 0 ? 0644 : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    long fd = 0;
    do {
        fd = ::syscall(SYS_openat2, directory, name, &how, sizeof how);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// The name's file as a path relative to the folder, all links resolved; none when
// it is not in the folder or cannot be resolved.
std::optional<std::string> resolvedBeneath(const std::string& folder, const std::string& name)
{
    std::error_code error;
    const std::filesystem::path root = std::filesystem::canonical(folder.empty() ? "." : folder, error);
    if (error)
        return std::nullopt;
    const std::filesystem::path target = std::filesystem::canonical(root / name, error);
    if (error)
        return std::nullopt;
    const std::filesystem::path relative = target.lexically_relative(root);
    // With root /srv/t, the target /srv/t/a/b gives a/b, while /srv/x gives ../x and is refused.
    if (relative.empty() || *relative.begin() == "..")
        return std::nullopt;
    return relative.string();
}

int openBeneath(const std::string& folder, const std::string& name, int flags)
{
    const int directory = ::open(folder.empty() ? "." : folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0)
        return -1;
    long fd = openAt2Beneath(directory, name.c_str(), flags);
    // RESOLVE_BENEATH refuses every absolute link, also one that names a file in the
    // folder: such a file is opened again by the path its links lead to, still
    // beneath the folder, so that a link swapped in meanwhile cannot lead out.
    if (fd < 0 && errno == EXDEV && (flags & O_CREAT) == 0) {
        // Resolving may overwrite errno, so a name that does not resolve inside gets EXDEV back,
        // which adopt() reports as FileOutsideError.
        if (const std::optional<std::string> inside = resolvedBeneath(folder, name))
            fd = openAt2Beneath(directory, inside->c_str(), flags);
        else
            errno = EXDEV;
    }
    // close() may change errno, and adopt() still needs the value the open left.
    const int error = errno;
    ::close(directory);
    errno = error;
    return static_cast<int>(fd);
}

} // namespace

FileStream::FileStream(const std::string& path, Mode mode)
{
    adopt(::open(path.c_str(), openFlags(mode), 0644), path, mode);
}

FileStream::FileStream(const std::string& folder, const std::string& name, Mode mode)
{
    adopt(openBeneath(folder, name, openFlags(mode)), name, mode);
}

void FileStream::adopt(int fd, const std::string& name, Mode mode)
{
    // Takes ownership of the descriptor. It must follow the open directly, because errno is read
    // here to tell a path that leads outside from other failures.
    m_fd = fd;
    if (m_fd < 0 && errno == EXDEV)
        throw FileOutsideError("Access to " + name + " denied");
    if (mode == Mode::Create) {
        if (m_fd < 0)
            throw FileCreateError("Cannot create file " + name);
        return;
    }
    // The type is checked on what was opened, not on the name.
    struct stat st {
    };
    // A destructor does not run for an object whose constructor throws, so a directory, FIFO or
    // device is closed here before FileOpenError is raised.
    if (m_fd >= 0 && (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (m_fd < 0)
        throw FileOpenError("Cannot open file " + name);
    m_ahead = std::make_unique_for_overwrite<char[]>(kReadAhead);
}

FileStream::~FileStream()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

std::size_t FileStream::read(void* buffer, std::size_t count)
{
    auto* out = static_cast<char*>(buffer);
    std::size_t total = takeAhead(out, count);
    try {
        // A small remainder refills the buffer; one of kReadAhead or more goes straight to the
        // caller's memory. With 100 bytes buffered, a request for 512 takes those, refills, then
        // takes 412 more. The refill overwrites nothing unread, since coming up short means
        // takeAhead() has emptied the buffer.
        if (total < count && m_ahead && count - total < kReadAhead) {
            m_aheadEnd = readFile(m_ahead.get(), kReadAhead);
            total += takeAhead(out + total, count - total);
        } else if (total < count) {
            total += readFile(out + total, count - total);
        }
    } catch (const StreamError&) {
        // Bytes already copied out of the buffer still count in the position when the file read
        // fails.
        setPosition(position() + static_cast<std::int64_t>(total));
        throw;
    }
    setPosition(position() + static_cast<std::int64_t>(total));
    return total;
}

std::size_t FileStream::takeAhead(char* out, std::size_t count)
{
    const std::size_t taken = std::min(count, m_aheadEnd - m_aheadStart);
    if (taken > 0)
        std::memcpy(out, m_ahead.get() + m_aheadStart, taken);
    m_aheadStart += taken;
    // An emptied buffer goes back to 0 and 0, because read() refills it from the front and sets
    // only the end.
    if (m_aheadStart == m_aheadEnd)
        m_aheadStart = m_aheadEnd = 0;
    return taken;
}

std::size_t FileStream::readFile(char* out, std::size_t count)
{
    std::size_t total = 0;
    while (total < count) {
        const ssize_t n = ::read(m_fd, out + total, count - total);
        if (n < 0 && errno == EINTR)
            continue;
        // Only a return of 0 means the end; a short read just goes round again for the rest.
        if (n == 0)
            break;
        if (n < 0)
            throw StreamError(std::string("Stream read error: ") + std::strerror(errno));
        total += static_cast<std::size_t>(n);
    }
    return total;
}

void FileStream::write(const void* buffer, std::size_t count)
{
    std::size_t total = 0;
    const auto* in = static_cast<const char*>(buffer);
    while (total < count) {
        const ssize_t n = ::write(m_fd, in + total, count - total);
        if (n < 0 && errno == EINTR)
            continue;
        // The position moves past what did reach the file before the throw. A return of 0 sets no
        // errno, so it is reported as a full device.
        if (n <= 0) {
            setPosition(position() + static_cast<std::int64_t>(total));
            throw StreamWriteError(std::string("Stream write error: ") + std::strerror(n < 0 ? errno : ENOSPC));
        }
        total += static_cast<std::size_t>(n);
    }
    setPosition(position() + static_cast<std::int64_t>(total));
}

std::int64_t FileStream::size() const
{
    struct stat st {
    };
    return ::fstat(m_fd, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : 0;
}

std::optional<FileState> FileStream::fileState() const
{
    struct stat st {
    };
    if (::fstat(m_fd, &st) != 0)
        return std::nullopt;
    auto ns = [](const timespec& t) { return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec; };
    return FileState{static_cast<std::int64_t>(st.st_size), ns(st.st_mtim), ns(st.st_ctim)};
}

void FileStream::seek(std::int64_t position)
{
    if (::lseek(m_fd, position, SEEK_SET) >= 0) {
        // The kernel's offset runs ahead of position(): after 512 bytes read from a large file it
        // stands at 65536. Dropping the buffer brings both together; a failed lseek leaves
        // everything as it was.
        m_aheadStart = m_aheadEnd = 0;
        setPosition(position);
    }
}

} // namespace transport
