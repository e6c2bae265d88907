#pragma once

#include "transport/Stream.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace update
{

using WallClock = std::chrono::system_clock;
using Clock = std::chrono::steady_clock;

// The run's number for a transfer, handed out when its request is answered and
// found again when it ends: a transfer is known by itself, never by its
// requester's address and port, which a module may use for several at once.
using TransferId = std::uint64_t;

// The debug channel: why a request was refused, a datagram dropped, a module
// found silent. Lines are plain text in UTF-8, cleaned of anything from the network.
// May be called from the engine's listener thread as well as the run's thread.
using DebugSink = std::function<void(std::string_view line)>;

// One file served, or refused, to one requester.
struct Transfer {
    enum class Outcome { Running, Complete, Failed, Refused, Cancelled };

    TransferId id = 0;
    std::string fileName; // one of the firmware names; cleaned (shownText) for a refused other name
    std::string peerAddress;
    int peerPort = 0;
    std::int64_t size = 0;
    int blockSize = 0;
    WallClock::time_point start{};
    WallClock::time_point end{};
    transport::FileState identity{}; // the file as it was when the transfer started
    Outcome outcome = Outcome::Running;
    bool acknowledged = false;  // complete, and the module acknowledged the last block
    std::string failure;        // why it failed, was refused or cancelled
    std::int64_t bytesSent = 0; // once ended
    std::string sha256;         // of the bytes sent, once complete

    std::string peer() const { return peerAddress + ":" + std::to_string(peerPort); }
};

const char* outcomeName(Transfer::Outcome outcome);
// The file and how its transfer ended, with why: "Image failed: timed out".
std::string outcomeText(const Transfer& transfer);
// Said of a complete transfer whose module did not acknowledge the last block.
inline constexpr const char* kLastBlockNotAcknowledged = "last block not acknowledged";

// Why the run's server refused a request.
enum class RefusalReason {
    NotFirmwareFile,   // none of the six names: "File not found"
    NotInFolder,       // a firmware name the folder does not hold as a readable file: "Cannot open file …"
    LeadsOut,          // a firmware name that is a link out of the folder: "Access to … denied"
    ChangedSinceCheck, // a verified folder's file that is no longer as its SHA256SUMS was checked against
    AddedSinceCheck,   // a file that was not in the verified folder when it was checked
    ServerBusy,        // every transfer the server takes on runs
    RequesterBusy,     // the requester's address runs as many transfers as one address may
    WriteRequest,      // nothing is ever written to this host
    Malformed,         // not a request the engine could read
    Other,             // anything else the engine refused
};

// The reason as the report and the logs say it ("not a firmware file").
const char* refusalText(RefusalReason reason);
// Whether the refusal is of a firmware file as the folder holds it (missing, a link
// out of the folder, not as it was checked), not of the request or the server's load.
bool refusesTheFile(RefusalReason reason);

// What the run's server reports, each as one value.
struct ServerEvent {
    enum class Kind {
        Started,  // a request was granted: transfer.outcome is Running
        Refused,  // transfer.outcome is Refused, refusal says why
        Finished, // the transfer ended: Complete, Failed or Cancelled
    };
    Kind kind = Kind::Started;
    Transfer transfer;
    RefusalReason refusal = RefusalReason::Other;
};

} // namespace update
