#include "update/ReportFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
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
std::string systemMessage(int error)
{
    return std::strerror(error);
}

// The file a report at path is written to: path itself, or the file its links name.
std::string reportTarget(const std::string& path)
{
    std::error_code error;
    const fs::file_status link = fs::symlink_status(path, error);
    if (link.type() == fs::file_type::not_found)
        return path;
    if (link.type() == fs::file_type::symlink) {
        const fs::path resolved = fs::canonical(path, error);
        if (error)
            throw ReportFileError("the report path " + path + " is a link to nothing that can be written");
        return reportTarget(resolved.string());
    }
    if (link.type() == fs::file_type::directory)
        throw ReportFileError("the report path " + path + " is a folder");
    if (link.type() != fs::file_type::regular)
        throw ReportFileError("the report path " + path + " is not a regular file");
    return path;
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

ReportFile::ReportFile(const std::string& path) : m_target(reportTarget(path))
{
    const fs::path folder = fs::absolute(m_target).parent_path();
    std::error_code error;
    if (!fs::is_directory(folder, error))
        throw ReportFileError("no folder " + folder.string() + " for the report");
    // Checked before the temporary file is made, which nothing would remove after a throw.
    if (::access(m_target.c_str(), F_OK) == 0 && ::access(m_target.c_str(), W_OK) != 0) {
        const int why = errno;
        throw ReportFileError("cannot write the report to " + m_target + ": " + systemMessage(why));
    }
    // Written on the same folder's file system, to be renamed over the target: a
    // folder that takes no new file (/proc, say) fails here, before the run.
    std::string pattern = (folder / ("." + fs::path(m_target).filename().string() + ".XXXXXX")).string();
    m_fd = ::mkstemp(pattern.data());
    if (m_fd < 0)
        throw ReportFileError("cannot write the report in " + folder.string() + ": " + systemMessage(errno));
    m_temporary = pattern;
}

ReportFile::~ReportFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_temporary.empty())
        ::unlink(m_temporary.c_str());
}

void ReportFile::write(const std::string& text)
{
    if (m_temporary.empty())
        throw ReportFileError("the report to " + m_target + " has been written already");
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(m_fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw ReportFileError("cannot write the report to " + m_target + ": " + systemMessage(errno));
        written += static_cast<std::size_t>(n);
    }
    // A report keeps the old one's mode; a new one gets a new file's.
    struct stat old {
    };
    const mode_t mode = ::stat(m_target.c_str(), &old) == 0 ? old.st_mode & 07777 : newFileMode();
    if (::fchmod(m_fd, mode) != 0 || ::fsync(m_fd) != 0 || ::close(std::exchange(m_fd, -1)) != 0)
        throw ReportFileError("cannot write the report to " + m_target + ": " + systemMessage(errno));
    if (::rename(m_temporary.c_str(), m_target.c_str()) != 0)
        throw ReportFileError("cannot put the report in place at " + m_target + ": " + systemMessage(errno));
    m_temporary.clear();
}

} // namespace update
