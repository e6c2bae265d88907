#pragma once

#include "discovery/Answer.h"
#include "firmware/FileServing.h"
#include "firmware/FirmwareFolder.h"
#include "firmware/StateColumn.h"
#include "protocol/ModuleLink.h"

#include <QString>

#include <functional>
#include <string>
#include <vector>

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
//
// Several modules picked: one run updates them all, as zdv does. Each must be
// reached alone by its MAC address and all must have answered on one adapter,
// else nothing is sent and one box names the rows, or the two adapters, at fault.
// Each gets its update command through that adapter; the run has zdv's limits
// (a module silent for two minutes beyond its flashing time, or fetching a stage
// file a fifth time, fails), as nobody follows each module. While it runs, the
// update list shows each module's state (StateColumn), refreshed on the run's
// events and its one-second tick, and the transfer gauge the share of modules
// that have ended. The run is over for the pages once every module has ended.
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
    // Whether the picked modules can be updated in one run; false once a box has said why not.
    bool targetsUsable(const std::vector<discovery::Answer>& targets) const;
    // Locks what could change a running update; the log and the cancel button stay usable.
    void lockForRun(bool locked);
    void finishRun();
    void runOver();
    // Each module's state in the update list, during a run of several.
    void showStates();
    bool stopConfirmed();
    void log(const std::string& line);

    Views m_views;
    protocol::ModuleLink& m_link;
    UpdateProgress& m_progress;
    const FirmwareFolder& m_folder;
    bool m_running = false;                   // from the command until the end marker is asked for or the user cancels
    std::vector<discovery::Answer> m_targets; // the modules of the current or last run, and their adapter
    ReportPathChooser m_chooseReportPath;
    QTimer* m_tick;                      // the run's watchdog
    NegotiationPopup* m_popup = nullptr; // made by the first run, shown again by each; the dialog owner's child
    StateColumn m_stateColumn;
    FileServing m_fileServing; // last: its transfers report into the fields above
};

} // namespace firmware
