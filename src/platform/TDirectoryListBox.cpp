/*
 * Passes a drive choice on to the linked directory list, which notifies its owner when the path
 * changes.
 */
#include "TDirectoryListBox.h"

#include <QDir>

void TDirectoryListBox::SetDirectory(const QString& directory)
{
    if (directory == m_directory)
        return;
    // Stored before the call, so a handler reading Directory() gets the new path.
    m_directory = directory;
    if (OnChange)
        OnChange(this);
}

TDriveComboBox::TDriveComboBox(QWidget* parent) : QComboBox(parent)
{
    addItem(QDir::rootPath());
}

void TDriveComboBox::SetDrive(const QString&)
{
    setCurrentIndex(0);
    if (DirList)
        DirList->SetDirectory(QDir::currentPath());
}
