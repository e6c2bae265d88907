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
// is better not started. The report goes into a temporary file beside the target
// that is renamed over it, so a reader never sees half a report and a failed
// write leaves the old one.
//
// A link is followed to the file it names; a link to nothing, a folder, or
// anything but a regular file (a device, /proc) is refused, and so are a file
// that may not be written and a folder that does not take a new file.
class ReportFile
{
  public:
    // Creates the temporary file; throws ReportFileError when the path cannot take a report.
    explicit ReportFile(const std::string& path);
    ~ReportFile();
    ReportFile(const ReportFile&) = delete;
    ReportFile& operator=(const ReportFile&) = delete;

    // Writes the report and renames it into place, once; throws ReportFileError.
    void write(const std::string& text);

    // The file written: the path, or the file its link names.
    const std::string& target() const { return m_target; }

  private:
    std::string m_target;
    std::string m_temporary; // empty once renamed
    int m_fd = -1;
};

} // namespace update
