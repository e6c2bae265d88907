#pragma once

#include "FileServing.h"
#include "FirmwareFolder.h"
#include "ModuleLink.h"

#include <string>

class LogView;
class QPushButton;
class QWidget;
class SortedListView;
class UiHandOver;
class UpdateProgress;

// An update run: the "Update Firmware" button checks the firmware files and
// broadcasts the update command to the chosen module; the module then fetches
// its files from this host's TFTP server (FileServing), stage after stage, and
// its request for the end marker ends the run. While a run goes on, what could
// change it is locked.
class FirmwareUpdate
{
  public:
    struct Views {
        QWidget* devicePage;
        QPushButton* updateButton;
        QPushButton* cancelButton;
        QPushButton* chooseFolderButton; // a run serves from one folder
        SortedListView* deviceList;
        SortedListView* updateList;
        LogView* log;         // the run as the user follows it
        LogView* commandLog;  // hidden: every update command sent
        QWidget* dialogOwner; // of the popup and the message boxes
    };

    FirmwareUpdate(Views views, protocol::ModuleLink& link, UpdateProgress& progress, const FirmwareFolder& folder,
                   UiHandOver* ui);

    // The buttons.
    void start();
    void cancel();

    bool running() const { return m_running; }
    FileServing& fileServing() { return m_fileServing; }

  private:
    // Locks what could change a running update; the log and the cancel button stay usable.
    void lockForRun(bool locked);
    void finishRun();
    void log(const std::string& line);

    Views m_views;
    protocol::ModuleLink& m_link;
    UpdateProgress& m_progress;
    const FirmwareFolder& m_folder;
    bool m_running = false;    // from the command until the end marker is asked for or the user cancels
    FileServing m_fileServing; // last: its transfers report into the fields above
};
