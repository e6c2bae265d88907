/*
 * Keeps the folder that firmware files are taken from, shows it in the edit field and stores the
 * user's choice in the program settings. After construction each change goes through show(), which
 * sets m_path and the field together; the field stays unfilled until start() is called.
 */
#include "firmware/FirmwareFolder.h"

#include "firmware/ProgramDirectory.h"
#include "platform/ProgramSettings.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>

#include <filesystem>

namespace firmware
{

namespace
{
const QString kSettingsKey = QStringLiteral("firmware/folder");
}

FirmwareFolder::FirmwareFolder(Views views) : m_views(views), m_path(programDirectory()) {}

void FirmwareFolder::start(const std::optional<std::string>& commandLineFolder)
{
    if (commandLineFolder) {
        // Made absolute so that a later change of the working directory cannot move it. It is not
        // written to the settings, so the remembered folder survives.
        show(std::filesystem::absolute(*commandLineFolder).lexically_normal().string());
        return;
    }
    const QString remembered = platform::openProgramSettings()->value(kSettingsKey).toString();
    show(remembered.isEmpty() ? programDirectory() : remembered.toStdString());
}

void FirmwareFolder::choose()
{
    const QString folder = QFileDialog::getExistingDirectory(m_views.dialogOwner, QStringLiteral("Firmware Folder"),
                                                             QString::fromStdString(m_path));
    if (!folder.isEmpty())
        use(folder.toStdString());
}

void FirmwareFolder::use(const std::string& folder)
{
    show(folder);
    // Stores m_path, not the argument, so a trailing separator that show() cut off is not
    // remembered.
    platform::openProgramSettings()->setValue(kSettingsKey, QString::fromStdString(m_path));
}

void FirmwareFolder::show(const std::string& folder)
{
    // "/" stays "/"; any other trailing separator goes, so file() joins cleanly.
    m_path = folder.size() > 1 && folder.back() == '/' ? folder.substr(0, folder.size() - 1) : folder;
    m_views.folderEdit->setText(QString::fromStdString(m_path));
    m_views.folderEdit->setCursorPosition(0);
    m_views.folderEdit->setToolTip(QString::fromStdString(m_path));
}

} // namespace firmware
