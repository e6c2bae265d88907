#pragma once

#include "discovery/Answer.h"
#include "firmware/FileServing.h"
#include "firmware/FirmwareFolder.h"
#include "protocol/ModuleLink.h"

#include <QString>

#include <functional>
#include <string>

class QPushButton;
class QTimer;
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

class NegotiationPopup;
class UpdateProgress;

// An update run: the "Update Firmware" button checks the firmware folder (its
// files, and their SHA-256 against its SHA256SUMS when it has one) and broadcasts
// the update command to the chosen module, through the adapter it answered on and
// only while no other listed module shares its MAC address; the module then fetches its files from
// the run's server (FileServing), stage after stage, and its request for the end
// marker ends the run for the pages. While a run goes on, what could change it is
// locked. Once it is over, its report can be saved.
class FirmwareUpdate
{
  public:
    struct Views {
        QWidget* devicePage;
        QPushButton* updateButton;
        QPushButton* cancelButton;
        QPushButton* chooseFolderButton; // a run serves from one folder
        QPushButton* saveReportButton;   // usable once a run is over
        platform::SortedListView* deviceList;
        platform::SortedListView* updateList;
        platform::LogView* log;        // the run as the user follows it
        platform::LogView* commandLog; // hidden: every update command sent
        QWidget* dialogOwner;          // of the popup and the message boxes
    };

    FirmwareUpdate(Views views, protocol::ModuleLink& link, UpdateProgress& progress, const FirmwareFolder& folder,
                   transport::UiHandOver& ui);

    // Where a report goes; empty when the user chose none. A file dialog unless set.
    using ReportPathChooser = std::function<QString()>;

    // The buttons. Cancelling asks the user first.
    void start();
    void cancel();
    void saveReport();

    bool running() const { return m_running; }
    FileServing& fileServing() { return m_fileServing; }
    void setReportPathChooser(ReportPathChooser chooser) { m_chooseReportPath = std::move(chooser); }

  private:
    // Locks what could change a running update; the log and the cancel button stay usable.
    void lockForRun(bool locked);
    void finishRun();
    void runOver();
    bool stopConfirmed();
    void log(const std::string& line);

    Views m_views;
    protocol::ModuleLink& m_link;
    UpdateProgress& m_progress;
    const FirmwareFolder& m_folder;
    bool m_running = false;     // from the command until the end marker is asked for or the user cancels
    discovery::Answer m_target; // the module of the current or last run, and its adapter
    ReportPathChooser m_chooseReportPath;
    QTimer* m_tick;                      // the run's watchdog
    NegotiationPopup* m_popup = nullptr; // made by the first run, shown again by each; the dialog owner's child
    FileServing m_fileServing;           // last: its transfers report into the fields above
};

} // namespace firmware
