/*
 * Passes the process's working directory from the drive box to its linked list, if any; the list
 * signals only when the path changes.
 */
#include "DirectoryList.h"

#include <QDir>

void DirectoryList::setDirectory(const QString& directory)
{
    if (directory == m_directory)
        return;
    m_directory = directory;
    emit directoryChanged();
}

DriveBox::DriveBox(QWidget* parent) : QComboBox(parent)
{
    addItem(QDir::rootPath());
}

void DriveBox::setDrive(const QString&)
{
    setCurrentIndex(0);
    if (directoryList)
        directoryList->setDirectory(QDir::currentPath());
}
