#pragma once

#include "FirmwareStages.h"
#include "ModuleLink.h"
#include "TftpServer.h"

#include <array>
#include <string>

class LogView;
class QPushButton;
class QWidget;
class SortedListView;
class UiHandOver;
class UpdateProgress;

// An update run: the "Update Firmware" button checks the firmware files and
// broadcasts the update command; the modules then fetch their files from this
// host's TFTP server, stage after stage, and the request for the end marker
// ends the run. The pages stay locked from the start until then.
class FirmwareUpdate
{
  public:
    struct Views {
        QWidget* devicePage;
        QWidget* firmwarePage;
        QPushButton* updateButton;
        SortedListView* deviceList;
        SortedListView* updateList;
        LogView* log;         // the run as the user follows it
        LogView* commandLog;  // hidden: every update command sent
        QWidget* dialogOwner; // of the popup and the message boxes
    };

    // What the run has seen so far.
    struct RunState {
        std::array<bool, firmwareStages.size()> stagesRequested{};
        bool endMarkerSeen = false;
        bool transferLogged = false; // the current file's transfer line is in the log
    };

    FirmwareUpdate(Views views, protocol::ModuleLink& link, UpdateProgress& progress, UiHandOver* ui);

    // Nothing requested, no end marker seen.
    void reset();
    void forgetEndMarker() { m_state.endMarkerSeen = false; }
    // The button.
    void start();

    // The TFTP server's events, on the UI thread.
    void onRequest();
    // Grants a read request for a plain file name next to the program; a file
    // that cannot be opened fails the request with "Cannot open file <path>".
    void serveFile(std::string& fileName, const TftpPeer& peer, bool& grantAccess, Stream*& stream);
    void onTransferComplete(bool success);

    TftpServer& server() { return m_server; }
    RunState& state() { return m_state; }

  private:
    void finishRun();

    Views m_views;
    protocol::ModuleLink& m_link;
    UpdateProgress& m_progress;
    TftpServer m_server; // port 69, switched on by the first run
    RunState m_state;
};
