#pragma once

#include "firmware/FirmwareFolder.h"
#include "firmware/NeighbourForgetting.h"
#include "tftp/TftpServer.h"

#include <QObject>

#include <map>
#include <memory>
#include <string>

namespace platform
{
class LogView;
} // namespace platform

namespace transport
{
class UiHandOver;
} // namespace transport

namespace firmware
{

class UpdateProgress;

// The TFTP side of an update run: a server on the host address that serves the
// six files of a run from the firmware folder and refuses every other name, the
// log line of each transfer, the progress it drives, and what a finished file
// starts. Each run has a server of its own, open only for the run: from the
// command until the end marker has been sent, or until the run is cancelled. A
// new run may begin while the last one's end marker is still on its way: that
// server then closes its port to new requests and sends the end marker to its
// end, and only its log lines are written.
class FileServing final : public QObject
{
    Q_OBJECT

  public:
    FileServing(const FirmwareFolder& folder, UpdateProgress& progress, platform::LogView& log,
                transport::UiHandOver* ui);

    // Opens a new server for a run on the host address; throws when port 69 cannot be bound.
    void open(const std::string& hostAddress);
    // Ends the run's transfers as well: the modules get an error. Those of earlier runs go on.
    void cancel();

    // The server of the current or last run; null before the first and after a cancel.
    tftp::TftpServer* server() { return m_server.get(); }
    bool serving() const { return m_server && m_server->running(); }
    // The files being sent, by requester ("address:port"), and the run each belongs to.
    struct Transfer {
        std::string fileName;
        int run = 0;
        bool operator==(const Transfer&) const = default;
    };
    const std::map<std::string, Transfer>& transfers() const { return m_transfers; }
    // Runs are counted from 1 on; 0 before the first.
    int run() const { return m_run; }
    NeighbourForgetting& neighbours() { return m_neighbours; }

    // The server's handlers, on the UI thread. Failures to open a file are refusals
    // that name the file and nothing of this host.
    tftp::RequestAnswer serveFile(const tftp::FileRequest& request);
    void transferFinished(const tftp::TransferResult& result);

  signals:
    // A module asked for the end marker: the run is over for the pages.
    void endMarkerRequested();

  private:
    void close();
    bool isBeingSent(const std::string& fileName) const;
    bool hasTransfers(int run) const;
    // Lets go of the servers of earlier runs whose transfers have all been reported.
    void dropEndedRuns();
    void logSuccess();
    void log(const std::string& line);

    const FirmwareFolder& m_folder;
    UpdateProgress& m_progress;
    platform::LogView& m_log;
    transport::UiHandOver* m_ui;
    std::string m_hostAddress;
    NeighbourForgetting m_neighbours;
    std::map<std::string, Transfer> m_transfers;
    int m_run = 0;
    // Earlier runs' servers, closed to requests, by run, until their transfers have been reported.
    std::map<int, std::unique_ptr<tftp::TftpServer>> m_endingRuns;
    std::unique_ptr<tftp::TftpServer> m_server; // last: its transfers report into the fields above
};

} // namespace firmware
