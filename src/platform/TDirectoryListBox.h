#pragma once

#include <QComboBox>
#include <QListWidget>

#include <functional>

// Linux has no drive letters: the drive box offers the one file-system root, and
// the linked directory list shows the process's working directory on it.
class TDirectoryListBox final : public QListWidget {
public:
    explicit TDirectoryListBox(QWidget* parent = nullptr) : QListWidget(parent) {}

    QString Directory() const { return m_directory; }
    // Shows a directory; raises OnChange when it differs from the one shown.
    void SetDirectory(const QString& directory);

    std::function<void(TDirectoryListBox* Sender)> OnChange;

private:
    QString m_directory;
};

class TDriveComboBox final : public QComboBox {
public:
    explicit TDriveComboBox(QWidget* parent = nullptr);

    TDirectoryListBox* DirList = nullptr;
    // Selects a drive; the linked directory list then shows the current directory.
    // Every drive name stands for the root here.
    void SetDrive(const QString& drive);
};
