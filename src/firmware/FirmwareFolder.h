#pragma once

#include <optional>
#include <string>

class QLineEdit;
class QPushButton;
class QWidget;

namespace firmware
{

// The folder the firmware files are checked in and served from. By default the
// program's own directory; the user can choose another ("Choose…"), which is
// remembered for the next start, and the command line can name one for a run.
class FirmwareFolder
{
  public:
    struct Views {
        QLineEdit* folderEdit;     // shows the folder in use
        QPushButton* chooseButton; // opens the directory dialog
        QWidget* dialogOwner;
    };

    explicit FirmwareFolder(Views views);

    // The folder at start: the command line's, else the remembered one, else the
    // program directory. A folder that cannot be read is still taken and shown: the
    // update's file checks then say what is missing.
    void start(const std::optional<std::string>& commandLineFolder);
    // The directory dialog; a folder chosen there is used and remembered.
    void choose();
    // Uses a folder from now on and remembers it.
    void use(const std::string& folder);

    const std::string& path() const { return m_path; }
    // The path of a firmware file in the folder.
    std::string file(const std::string& name) const { return m_path + "/" + name; }

  private:
    void show(const std::string& folder);

    Views m_views;
    std::string m_path;
};

} // namespace firmware
