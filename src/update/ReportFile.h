#pragma once

#include <stdexcept>
#include <string>

namespace update
{

// Why a report cannot be written: the message names the path.
class ReportFileError : public std::runtime_error
{
  public:
    using std::runtime_error::runtime_error;
};

// Where a run's report goes, made sure of before the run starts: the report is
// the record of what each module was sent, and a run whose record would be lost
// is better not started.
//
// The report is written into an unnamed file (O_TMPFILE) in the target's folder
// and given the target's name only once it is whole: a reader never sees half a
// report, a failed write leaves the old one, and a run that ends in any way,
// kill -9 included, leaves no temporary file. An old report is unlinked just
// before the new one is linked in its place, so for that moment the path names
// no file at all. On a file system without unnamed files, the report goes into a
// hidden temporary file beside the target that is renamed over it; only there can
// a process killed outright leave that file behind.
//
// A link is followed to the file it names as the kernel's protected-links rule
// (fs.protected_symlinks) would: only when the link is this user's, or its folder
// is not sticky and world-writable, or that folder's owner made it. A link another
// user planted in /tmp never leads a report, least of all root's, onto a file of
// their choosing. A link to nothing, a folder, or anything but a regular file (a
// device, /proc) is refused, and so are a file that may not be written and a
// folder that does not take a new file.
class ReportFile
{
  public:
    // Opens the unnamed file; throws ReportFileError when the path cannot take a report.
    explicit ReportFile(const std::string& path);
    ~ReportFile();
    ReportFile(const ReportFile&) = delete;
    ReportFile& operator=(const ReportFile&) = delete;

    // Writes the report and puts it in place, once; throws ReportFileError.
    void write(const std::string& text);

    // The file written: the path, or the file its links name.
    const std::string& target() const { return m_target; }

  private:
    // Gives the written file the target's name, replacing what has it.
    void putInPlace();
    // Links the unnamed file at the target's name; false with errno when it cannot.
    bool linkUnnamed() const;
    [[noreturn]] void fail(const std::string& what, int error) const;

    std::string m_target;
    std::string m_name;      // the target's name in its folder
    int m_folder = -1;       // the target's folder, held from the start
    int m_fd = -1;           // the report as it is written
    std::string m_temporary; // the named temporary file, where no unnamed one can be made
    bool m_written = false;
};

} // namespace update
