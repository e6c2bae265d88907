#pragma once

#include <QComboBox>
#include <QListWidget>

// Linux has no drive letters: the drive box offers the one file-system root, and
// the linked directory list shows the process's working directory on it.
class DirectoryList final : public QListWidget
{
    Q_OBJECT

  public:
    explicit DirectoryList(QWidget* parent = nullptr) : QListWidget(parent) {}

    QString directory() const { return m_directory; }
    // Shows a directory; says directoryChanged when it differs from the one shown.
    void setDirectory(const QString& directory);

  signals:
    void directoryChanged();

  private:
    QString m_directory;
};

class DriveBox final : public QComboBox
{
  public:
    explicit DriveBox(QWidget* parent = nullptr);

    DirectoryList* directoryList = nullptr;
    // Selects a drive; the linked directory list then shows the current directory.
    // Every drive name stands for the root here.
    void setDrive(const QString& drive);
};
