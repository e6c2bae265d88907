#pragma once

#include "tftp/TftpServer.h"
#include "update/FolderCheck.h"
#include "update/HashingStream.h"
#include "update/SharedFileCopies.h"
#include "update/Transfer.h"

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace update
{

// The TFTP server of a run: on the host address alone, it serves the six
// firmware names from one folder to any requester and refuses every other name
// ("File not found") and every write; a firmware name the folder cannot open gets
// "Cannot open file NAME", never a path of this host. Each name is opened beneath
// the folder: a link that leads out of it gets "Access to NAME denied". From a
// verified folder only the files it held when it was checked are served, each only
// as it was then: a file changed or added since is refused, named. Its transfers share one copy
// of each file (SharedFileCopies). It hashes what each transfer sends and reports
// each request, refusal and finished transfer as one ServerEvent. A transfer is
// known by the number the engine gave its request.
//
// Threads: every event is reported on the hand-over's thread (the UI thread);
// cancel() reports on the thread that calls it. The debug sink is also called on
// the listener thread for dropped datagrams.
class RunServer
{
  public:
    struct Settings {
        std::string folder;
        std::string hostAddress;
        int port = 69;
        FolderDigests digests;       // the folder's files as hashed before the run
        bool folderVerified = false; // its SHA256SUMS vouched for them: nothing else is served
        // The transfers a request may take, asked where the engine takes requests;
        // none: every requester shares one pool, with a limit per address.
        std::function<tftp::TransferShare(const tftp::FileRequest&)> shareOf{};
    };
    using EventHandler = std::function<void(const ServerEvent&)>;

    struct Progress {
        std::int64_t bytes = 0;
        std::int64_t size = 0;
    };

    RunServer(Settings settings, EventHandler events, DebugSink debug, transport::UiHandOver& ui);
    ~RunServer();
    RunServer(const RunServer&) = delete;
    RunServer& operator=(const RunServer&) = delete;

    // Binds the port; the engine's failure is thrown as it is.
    void start();
    // Takes no more requests; the transfers that run go on to their end.
    void stop();
    // Ends every transfer now, with an ERROR to its module; each is reported Cancelled.
    void cancel();

    bool serving() const;
    int boundPort() const;
    // How far a running transfer has got; nullopt once it runs no more.
    std::optional<Progress> progressOf(TransferId id) const;

  private:
    struct Serving {
        Transfer transfer;
        std::shared_ptr<ServedDigest> digest;
    };

    // The engine's handlers.
    tftp::RequestAnswer serve(const tftp::FileRequest& request);
    void refused(const tftp::FileRequest& request, const tftp::Refusal& refusal);
    void finished(const tftp::TransferResult& result);
    void dropped(const transport::DroppedDatagram& datagram) const;

    Transfer requestOf(const tftp::FileRequest& request) const;
    void refuse(Transfer refusal, RefusalReason reason);
    void debug(const std::string& line) const;

    const Settings m_settings;
    const EventHandler m_events;
    const DebugSink m_debug;
    transport::UiHandOver& m_ui;
    mutable std::mutex m_mutex;
    std::map<TransferId, Serving> m_serving;
    SharedFileCopies m_copies;
    std::unique_ptr<tftp::TftpServer> m_engine; // last: its threads report into the fields above
};

} // namespace update
