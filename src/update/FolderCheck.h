#pragma once

#include "transport/Stream.h"

#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace update
{

// A firmware file as it was hashed before a run: its state then and its SHA-256.
struct FileDigest {
    transport::FileState state;
    std::string sha256;
};
using FolderDigests = std::map<std::string, FileDigest, std::less<>>;

// What a folder says before a run: whether the run can start from it and, when
// not, which file stops it. Nothing is sent before it has been checked.
struct FolderCheck {
    enum class Problem {
        None,
        NoFolder,    // not a folder that can be read
        LeadsOut,    // file, one of the six names, is a link that leads out of the folder
        FileMissing, // file: "Firmware.img" or "device_OK", which a run cannot start without
        Unverified,  // the folder's SHA256SUMS does not vouch for file (or is itself malformed)
    };
    Problem problem = Problem::None;
    std::string file;
    std::string message;   // the problem in a sentence that names the file
    bool verified = false; // a SHA256SUMS vouched for every firmware file in the folder
    // Of the firmware files that could be read, for the run's server: in a verified
    // folder it serves these files alone, each only in the state it had here.
    FolderDigests digests;

    bool ok() const { return problem == Problem::None; }
};

// The path of a file in a firmware folder.
std::string firmwarePath(const std::string& folder, std::string_view name);

// Checks a folder, in this order: it is a folder; none of the six names is a link
// that leads out of it (one that stays in it is followed); for a run (forRun),
// "Firmware.img" and "device_OK" open as regular files; every firmware file there
// is, is hashed; when the folder holds a SHA256SUMS, it must list every one of them
// with its digest. Without a SHA256SUMS the folder is served unverified.
FolderCheck checkFolder(const std::string& folder, bool forRun = true);

} // namespace update
