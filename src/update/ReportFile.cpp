#include "update/ReportFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace fs = std::filesystem;

namespace update
{

namespace
{
// As many links as the kernel follows in one path.
constexpr int kMaxLinks = 40;

std::string systemMessage(int error)
{
    return std::strerror(error);
}

std::string folderOf(const std::string& path)
{
    const fs::path folder = fs::path(path).parent_path();
    return folder.empty() ? std::string(".") : folder.string();
}

// Whether the kernel's protected-links rule lets this process follow the link: it
// is this user's, or its folder is not both sticky and world-writable, or the
// folder's owner made it.
bool mayFollow(const struct stat& link, const std::string& folder)
{
    if (link.st_uid == ::geteuid())
        return true;
    struct stat holder {
    };
    if (::stat(folder.c_str(), &holder) != 0)
        return false;
    const bool shared = (holder.st_mode & S_ISVTX) != 0 && (holder.st_mode & S_IWOTH) != 0;
    return !shared || holder.st_uid == link.st_uid;
}

// The file a report at path is written to: path itself, or the file its links name.
std::string reportTarget(const std::string& asked)
{
    std::string path = asked;
    for (int links = 0;; ++links) {
        struct stat st {
        };
        if (::lstat(path.c_str(), &st) != 0) {
            if (errno == ENOENT && links == 0)
                return path;
            if (errno == ENOENT)
                throw ReportFileError("the report path " + asked + " is a link to nothing that can be written");
            throw ReportFileError("cannot look at the report path " + path + ": " + systemMessage(errno));
        }
        if (S_ISDIR(st.st_mode))
            throw ReportFileError("the report path " + path + " is a folder");
        if (S_ISREG(st.st_mode))
            return path;
        if (!S_ISLNK(st.st_mode))
            throw ReportFileError("the report path " + path + " is not a regular file");
        const std::string folder = folderOf(path);
        if (!mayFollow(st, folder))
            throw ReportFileError("the report path " + path + " is a link that user " + std::to_string(st.st_uid) +
                                  " made in the shared folder " + folder +
                                  ": a link there is followed only when it is " + "this user's or the folder owner's");
        std::error_code error;
        const fs::path next = fs::read_symlink(path, error);
        if (error || links == kMaxLinks)
            throw ReportFileError("the report path " + asked + " is a link to nothing that can be written");
        path = (fs::path(folder) / next).string();
    }
}

// The mode a program's new file gets: 0666 less the umask, read without changing
// it (umask() itself would, for every thread, for a moment).
mode_t newFileMode()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("Umask:"))
            return 0666 & ~static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
    return 0644;
}
} // namespace

ReportFile::ReportFile(const std::string& path)
    : m_target(reportTarget(path)), m_name(fs::path(m_target).filename().string())
{
    const std::string folder = folderOf(fs::absolute(m_target).string());
    m_folder = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (m_folder < 0)
        throw ReportFileError("no folder " + folder + " for the report");
    try {
        if (::faccessat(m_folder, m_name.c_str(), F_OK, AT_SYMLINK_NOFOLLOW) == 0 &&
            ::faccessat(m_folder, m_name.c_str(), W_OK, 0) != 0)
            fail("cannot write the report to " + m_target, errno);
        // A folder that takes no new file (/proc, a read-only mount) fails here, before the run.
        m_fd = ::openat(m_folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (m_fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR)) {
            std::string pattern = folder + "/." + m_name + ".XXXXXX";
            m_fd = ::mkostemp(pattern.data(), O_CLOEXEC);
            if (m_fd >= 0)
                m_temporary = pattern;
        }
        if (m_fd < 0)
            fail("cannot write the report in " + folder, errno);
    } catch (...) {
        ::close(m_folder);
        throw;
    }
}

ReportFile::~ReportFile()
{
    if (m_fd >= 0)
        ::close(m_fd); // an unnamed file is gone with it
    if (!m_temporary.empty())
        ::unlink(m_temporary.c_str());
    ::close(m_folder);
}

void ReportFile::write(const std::string& text)
{
    if (m_written)
        throw ReportFileError("the report to " + m_target + " has been written already");
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(m_fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            fail("cannot write the report to " + m_target, n < 0 ? errno : ENOSPC);
        written += static_cast<std::size_t>(n);
    }
    // A report keeps the old one's mode; a new one gets a new file's.
    struct stat old {
    };
    const mode_t mode = ::fstatat(m_folder, m_name.c_str(), &old, 0) == 0 ? old.st_mode & 07777 : newFileMode();
    if (::fchmod(m_fd, mode) != 0 || ::fsync(m_fd) != 0)
        fail("cannot write the report to " + m_target, errno);
    putInPlace();
    m_written = true;
}

void ReportFile::putInPlace()
{
    if (!m_temporary.empty()) {
        if (::renameat(AT_FDCWD, m_temporary.c_str(), m_folder, m_name.c_str()) != 0)
            fail("cannot put the report in place at " + m_target, errno);
        m_temporary.clear();
        return;
    }
    // A link cannot replace a name: an old report is unlinked first. Another file
    // that takes the name meanwhile is unlinked in turn, a few times at most.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (linkUnnamed())
            return;
        if (errno != EEXIST)
            break;
        if (::unlinkat(m_folder, m_name.c_str(), 0) != 0 && errno != ENOENT)
            break;
    }
    fail("cannot put the report in place at " + m_target, errno);
}

bool ReportFile::linkUnnamed() const
{
    const std::string self = "/proc/self/fd/" + std::to_string(m_fd);
    if (::linkat(AT_FDCWD, self.c_str(), m_folder, m_name.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return true;
    // Without /proc the descriptor itself is linked, which needs CAP_DAC_READ_SEARCH.
    return errno == ENOENT && ::access("/proc/self/fd", F_OK) != 0 &&
           ::linkat(m_fd, "", m_folder, m_name.c_str(), AT_EMPTY_PATH) == 0;
}

void ReportFile::fail(const std::string& what, int error) const
{
    throw ReportFileError(what + ": " + systemMessage(error));
}

} // namespace update
