#pragma once

#include "FirmwareFolder.h"
#include "FirmwareStages.h"
#include "ModuleLink.h"
#include "NeighbourForgetting.h"
#include "TftpServer.h"

#include <map>
#include <memory>
#include <string>

class LogView;
class QPushButton;
class QWidget;
class SortedListView;
class UiHandOver;
class UpdateProgress;

// An update run: the "Update Firmware" button checks the firmware files and
// broadcasts the update command to the chosen module; the module then fetches
// its files from this host's TFTP server, stage after stage, and its request for
// the end marker ends the run. The TFTP server is open only for a run: from the
// command until the end marker has been sent, or until the user cancels.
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

    // The TFTP server's events, on the UI thread.
    void onRequest();
    // Serves the six files of a run from the firmware folder; any other name is
    // refused as not found and logged. Failures are thrown as the TFTP errors the
    // requester gets, which name the file and nothing of this host.
    void serveFile(const std::string& fileName, const TftpPeer& peer, Stream*& stream);
    void onTransferFailed(const TftpPeer& peer, const std::string& reason);
    void onTransferComplete(bool success, const TftpPeer& peer);

    // The server of the current or last run; null before the first.
    TftpServer* server() { return m_server.get(); }
    bool running() const { return m_running; }
    bool serving() const { return m_server && m_server->isActive(); }
    // The files being sent, by requester ("address:port").
    const std::map<std::string, std::string>& transfers() const { return m_transfers; }
    NeighbourForgetting& neighbours() { return m_neighbours; }

  private:
    void openServer();
    void closeServer();
    // Locks what could change a running update; the log and the cancel button stay usable.
    void lockForRun(bool locked);
    void finishRun();
    void log(const std::string& line);
    bool isBeingSent(const std::string& fileName) const;

    Views m_views;
    protocol::ModuleLink& m_link;
    UpdateProgress& m_progress;
    const FirmwareFolder& m_folder;
    UiHandOver* m_ui;
    NeighbourForgetting m_neighbours;
    std::map<std::string, std::string> m_transfers;
    bool m_running = false;               // from the command until the end marker is asked for or the user cancels
    std::unique_ptr<TftpServer> m_server; // last: its transfers report into the fields above
};
