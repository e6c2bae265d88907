#pragma once

#include "FirmwareFolder.h"
#include "NeighbourForgetting.h"
#include "TftpServer.h"

#include <QObject>

#include <map>
#include <memory>
#include <string>

class LogView;
class UiHandOver;
class UpdateProgress;

// The TFTP side of an update run: a server on the host address that serves the
// six files of a run from the firmware folder and refuses every other name, the
// log line of each transfer, the progress it drives, and what a finished file
// starts. The server is open only for a run: from the command until the end marker
// has been sent, or until the run is cancelled.
class FileServing final : public QObject
{
    Q_OBJECT

  public:
    FileServing(const FirmwareFolder& folder, UpdateProgress& progress, LogView& log, UiHandOver* ui);

    // Opens a new server for a run on the host address; throws when port 69 cannot be bound.
    void open(const std::string& hostAddress);
    // Ends the run's transfers as well: the modules get an error.
    void cancel();

    // The server of the current or last run; null before the first.
    TftpServer* server() { return m_server.get(); }
    bool serving() const { return m_server && m_server->running(); }
    // The files being sent, by requester ("address:port").
    const std::map<std::string, std::string>& transfers() const { return m_transfers; }
    NeighbourForgetting& neighbours() { return m_neighbours; }

    // The server's handlers, on the UI thread. Failures to open a file are refusals
    // that name the file and nothing of this host.
    RequestAnswer serveFile(const FileRequest& request);
    void transferFinished(const TransferResult& result);

  signals:
    // A module asked for the end marker: the run is over for the pages.
    void endMarkerRequested();

  private:
    void close();
    bool isBeingSent(const std::string& fileName) const;
    void log(const std::string& line);

    const FirmwareFolder& m_folder;
    UpdateProgress& m_progress;
    LogView& m_log;
    UiHandOver* m_ui;
    std::string m_hostAddress;
    NeighbourForgetting m_neighbours;
    std::map<std::string, std::string> m_transfers;
    std::unique_ptr<TftpServer> m_server; // last: its transfers report into the fields above
};
