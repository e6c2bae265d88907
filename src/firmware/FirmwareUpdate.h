#pragma once

#include "firmware/FileServing.h"
#include "firmware/FirmwareFolder.h"
#include "protocol/DiscoveryReply.h"
#include "protocol/ModuleLink.h"

#include <string>

class QPushButton;
class QWidget;

namespace platform
{
class LogView;
class SortedListView;
} // namespace platform

namespace transport
{
class UiHandOver;
} // namespace transport

namespace firmware
{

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
        platform::SortedListView* deviceList;
        platform::SortedListView* updateList;
        platform::LogView* log;        // the run as the user follows it
        platform::LogView* commandLog; // hidden: every update command sent
        QWidget* dialogOwner;          // of the popup and the message boxes
    };

    FirmwareUpdate(Views views, protocol::ModuleLink& link, UpdateProgress& progress, const FirmwareFolder& folder,
                   transport::UiHandOver* ui);

    // The buttons. Cancelling asks the user first.
    void start();
    void cancel();

    bool running() const { return m_running; }
    FileServing& fileServing() { return m_fileServing; }

  private:
    // Locks what could change a running update; the log and the cancel button stay usable.
    void lockForRun(bool locked);
    void finishRun();
    bool stopConfirmed();
    void log(const std::string& line);

    Views m_views;
    protocol::ModuleLink& m_link;
    UpdateProgress& m_progress;
    const FirmwareFolder& m_folder;
    bool m_running = false;       // from the command until the end marker is asked for or the user cancels
    protocol::DeviceRow m_target; // the module of the current or last run
    FileServing m_fileServing;    // last: its transfers report into the fields above
};

} // namespace firmware
