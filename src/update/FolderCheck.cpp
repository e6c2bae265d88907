/*
 * Decides whether a run can start from a firmware folder and stops at the first problem it finds.
 * checkFolder tests the folder, the links and the required files, then hashes what it can read
 * into check.digests. If the folder has an entry for a checksum list, verify compares those stored
 * digests with the list and does not hash the files again, so the digests the caller receives are
 * the ones that were compared. Failures to open or read a file become results rather than
 * exceptions.
 */
#include "update/FolderCheck.h"

#include "protocol/FirmwareFiles.h"
#include "update/ChecksumList.h"
#include "update/Sha256.h"

#include <filesystem>
#include <optional>
#include <vector>

namespace update
{

namespace
{
// A checksum list is a few lines; anything far larger is not one.
constexpr std::int64_t kMaxListBytes = 1 << 20;

// Whether the folder's file of that name leads out of it, through a link or "..".
bool leadsOut(const std::string& folder, std::string_view name)
{
    try {
        transport::FileStream(folder, std::string(name), transport::FileStream::Mode::OpenRegular);
    } catch (const transport::FileOutsideError&) {
        // Only this failure means the name leads out. A file that fails to open for another reason
        // gives false and is left to the later steps.
        return true;
    } catch (const transport::FileOpenError&) {
    }
    return false;
}

bool opensAsFile(const std::string& folder, std::string_view name)
{
    try {
        transport::FileStream(folder, std::string(name), transport::FileStream::Mode::OpenRegular);
        return true;
    } catch (const transport::FileOpenError&) {
        return false;
    }
}

// The file's digest, read once; nullopt when it cannot be read, or changed while it was.
std::optional<FileDigest> hashFile(const std::string& folder, std::string_view name)
{
    try {
        transport::FileStream file(folder, std::string(name), transport::FileStream::Mode::OpenRegular);
        const auto before = file.fileState();
        Sha256 hash;
        std::vector<char> buffer(1 << 16);
        while (const std::size_t got = file.read(buffer.data(), buffer.size()))
            hash.update(buffer.data(), got);
        // A write during the reading could give a digest of mixed contents, so the state from
        // before the first read must equal the state after the last. A file whose state cannot be
        // told is refused too, as FileDigest has to hold one.
        if (!before || before != file.fileState())
            return std::nullopt;
        return FileDigest{*before, hash.hexDigest()};
    } catch (const transport::StreamError&) {
        return std::nullopt;
    }
}

std::optional<std::string> readList(const std::string& path)
{
    try {
        transport::FileStream file(path, transport::FileStream::Mode::OpenRegular);
        // The limit is 1 << 20 = 1,048,576 bytes; a list of exactly that size is still read.
        if (file.size() > kMaxListBytes)
            return std::nullopt;
        std::string text(static_cast<std::size_t>(file.size()), '\0');
        // Cut to what was really read: if the file shrank after size(), the zero bytes left at the
        // end would reach the parser as part of a line.
        text.resize(file.read(text.data(), text.size()));
        return text;
    } catch (const transport::StreamError&) {
        return std::nullopt;
    }
}

// The digests gathered so far stay in the result, and verified stays false.
FolderCheck unverified(FolderCheck check, std::string file, std::string message)
{
    check.problem = FolderCheck::Problem::Unverified;
    check.file = std::move(file);
    check.message = std::move(message);
    return check;
}

// Every firmware file the folder holds against its listed digest.
FolderCheck verify(const std::string& folder, FolderCheck check)
{
    const std::string listName(ChecksumList::kFileName);
    const std::optional<std::string> text = readList(firmwarePath(folder, listName));
    if (!text)
        return unverified(std::move(check), listName, listName + " cannot be read, or is too large to be one");
    std::optional<ChecksumList> list;
    try {
        list = ChecksumList::parse(*text);
    } catch (const MalformedChecksumList& malformed) {
        return unverified(std::move(check), listName, listName + ": " + malformed.what());
    }
    for (const std::string_view name : protocol::kFirmwareFiles) {
        const std::string file(name);
        // A listed file that is absent is therefore no problem here; only files that open must
        // match.
        if (!opensAsFile(folder, file))
            continue; // refused when a module asks for it, as without a list
        const auto digest = check.digests.find(file);
        // The file opens now but hashFile gave no digest for it, for example because it changed
        // while it was read.
        if (digest == check.digests.end())
            return unverified(std::move(check), file, file + " cannot be read to check it against " + listName);
        const std::optional<std::string> listed = list->digestOf(file);
        if (!listed)
            return unverified(std::move(check), file, file + " is not listed in " + listName);
        // Compared as text, and the list's digests were put in lower case when parsed, so
        // hexDigest() has to give lower case as well.
        if (*listed != digest->second.sha256)
            return unverified(std::move(check), file, file + " differs from its SHA-256 in " + listName);
    }
    check.verified = true;
    return check;
}
} // namespace

std::string firmwarePath(const std::string& folder, std::string_view name)
{
    return folder + "/" + std::string(name);
}

FolderCheck checkFolder(const std::string& folder, bool forRun)
{
    FolderCheck check;
    std::error_code error;
    // With the error_code overload a folder that cannot be examined gives false instead of
    // throwing, and is reported as NoFolder.
    if (!std::filesystem::is_directory(folder, error)) {
        check.problem = FolderCheck::Problem::NoFolder;
        check.message = "no firmware folder " + folder;
        return check;
    }
    for (const std::string_view name : protocol::kFirmwareFiles) {
        if (leadsOut(folder, name)) {
            check.problem = FolderCheck::Problem::LeadsOut;
            check.file = std::string(name);
            check.message = "\"" + check.file + "\" leads out of the firmware folder " + folder;
            return check;
        }
    }
    // Skipped when forRun is false, so a folder without these files can still pass the check.
    for (const std::string_view name : protocol::kRequiredFiles) {
        if (forRun && !opensAsFile(folder, name)) {
            check.problem = FolderCheck::Problem::FileMissing;
            check.file = std::string(name);
            check.message = "\"" + check.file + "\" is missing in the firmware folder " + folder;
            return check;
        }
    }
    // A file that cannot be hashed is left out without a problem being set; verify reports it
    // later if it opens and there is a list.
    for (const std::string_view name : protocol::kFirmwareFiles)
        if (auto digest = hashFile(folder, name))
            check.digests.emplace(std::string(name), std::move(*digest));
    // A link to nothing is still a list that vouches for nothing.
    if (std::filesystem::symlink_status(firmwarePath(folder, ChecksumList::kFileName), error).type() ==
        std::filesystem::file_type::not_found)
        return check;
    return verify(folder, std::move(check));
}

} // namespace update
