// What a firmware folder says before a run: the files a run needs, the digests of
// its files, and its SHA256SUMS vouching for them; and hashing itself.
#include "TftpTestSupport.h"
#include "update/ChecksumList.h"
#include "update/FolderCheck.h"
#include "update/HashingStream.h"
#include "update/Sha256.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>

using namespace update;
using tftptest::TempDir;
using tftptest::writeFile;

namespace
{

// Hashes the bytes in pieces of the given size, the last one cut to what is left: 1000000 bytes in
// pieces of 63 make 15873 full pieces and one of a single byte. Empty input makes no update call
// at all. The piece size must not be 0, or the loop would not end.
std::string sha256Of(const std::string& bytes, std::size_t piece)
{
    Sha256 hash;
    for (std::size_t at = 0; at < bytes.size(); at += piece)
        hash.update(bytes.data() + at, std::min(piece, bytes.size() - at));
    return hash.hexDigest();
}

TEST(Sha256, MatchesTheStandardsTestVectorsWhateverThePieces)
{
    struct Case {
        std::string message;
        const char* digest;
    };
    const std::vector<Case> cases = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    // SHA-256 works on blocks of 64 bytes, so the sizes feed it byte by byte, one short of a
    // block, exactly a block, and several blocks with a remainder. The 56-byte message matters
    // too: with at least 9 bytes of padding it no longer fits in one block.
    for (const Case& c : cases)
        for (const std::size_t piece : {std::size_t(1), std::size_t(63), std::size_t(64), std::size_t(1000)})
            EXPECT_EQ(sha256Of(c.message, piece), c.digest) << c.message.size() << " bytes in pieces of " << piece;
}

TEST(HashingStream, DigestIsOfTheBytesReadEachCountedOnce)
{
    const std::string bytes = "The quick brown fox jumps over the lazy dog";
    // Shared with the stream, so the result can still be read after the inner scope has destroyed
    // the stream.
    auto digest = std::make_shared<ServedDigest>();
    {
        HashingStream stream(std::make_unique<transport::MemoryStream>(bytes), digest);
        char buffer[64];
        EXPECT_EQ(stream.read(buffer, 10), 10u);
        // The first read covered bytes 0 to 9. Going back to 4 and reading 20 covers 4 to 23, of
        // which 4 to 9 are repeats, so 24 different bytes have been read. The last read gets the
        // remaining 19 of 43.
        stream.seek(4); // a block read again counts once
        EXPECT_EQ(stream.read(buffer, 20), 20u);
        EXPECT_EQ(stream.read(buffer, 64), bytes.size() - 24);
        EXPECT_EQ(stream.position(), static_cast<std::int64_t>(bytes.size()));
    }
    EXPECT_EQ(digest->sha256, "d7a8fbb307d7809469ca9abcb0082e4f8d5651e46d3cdb762d02d0bf37c9e592");
    // The three reads returned 10 + 20 + 19 = 49 bytes, but the count must be 43, as the repeated
    // 6 do not add to it.
    EXPECT_EQ(digest->bytesRead, static_cast<std::int64_t>(bytes.size()));
}

TEST(HashingStream, AKnownDigestIsTakenAsItIs)
{
    auto digest = std::make_shared<ServedDigest>();
    {
        // "known" is no possible SHA-256, so finding it unchanged shows that the given text was
        // passed on and not computed. The bytes read are still counted.
        HashingStream stream(std::make_unique<transport::MemoryStream>(std::string(100, 'x')), digest, "known");
        char buffer[100];
        stream.read(buffer, sizeof buffer);
    }
    EXPECT_EQ(digest->sha256, "known");
    EXPECT_EQ(digest->bytesRead, 100);
}

TEST(HashingStream, ABytesGapLeavesNoDigest)
{
    auto digest = std::make_shared<ServedDigest>();
    {
        HashingStream stream(std::make_unique<transport::MemoryStream>(std::string(100, 'x')), digest);
        char buffer[10];
        // Bytes 0 to 49 are never read, so no digest of the whole content can be given. An empty
        // string stands for that, not the digest of the part that was read.
        stream.seek(50);
        stream.read(buffer, sizeof buffer);
    }
    EXPECT_EQ(digest->sha256, "");
}

// A firmware folder with the six files, and the sha256sum line of each.
class FirmwareFolder
{
  public:
    FirmwareFolder()
    {
        // Each file's content includes its name, so the six digests differ and a mix-up between
        // files would show.
        for (const char* name : {"Image", "Firmware.img", "burnin.bin", "armboot.bin", "cod_control.dat", "device_OK"})
            put(name, std::string("bytes of ") + name);
    }
    // Writes the file and remembers its bytes. Tests that write or rename directly in the folder
    // bypass m_bytes, and so leave sums() as it was.
    void put(const std::string& name, const std::string& bytes)
    {
        writeFile(m_dir / name, bytes);
        m_bytes[name] = bytes;
    }
    void remove(const std::string& name)
    {
        // Removed from the map as well, so that a list made afterwards no longer names the file.
        std::filesystem::remove(m_dir / name);
        m_bytes.erase(name);
    }
    // "DIGEST  NAME\n" for each file, or " *" (binary) as the marker.
    std::string sums(const std::string& marker = "  ") const
    {
        std::string text;
        for (const auto& [name, bytes] : m_bytes)
            text += sha256Of(bytes, 64) + marker + name + "\n";
        return text;
    }
    std::string path() const { return m_dir.path().string(); }
    std::string operator/(const std::string& name) const { return m_dir / name; }

  private:
    TempDir m_dir;
    // What sums() hashes, in place of the files on disk. SHA256SUMS is not in it because the tests
    // write that file directly, so the list never names itself.
    std::map<std::string, std::string> m_bytes;
};

TEST(FolderCheck, TheFilesARunCannotStartWithout)
{
    FirmwareFolder folder;
    const FolderCheck complete = checkFolder(folder.path());
    EXPECT_TRUE(complete.ok()) << complete.message;
    EXPECT_FALSE(complete.verified); // no SHA256SUMS: served as it is
    // The digests are computed even when there is no list to compare them with.
    EXPECT_EQ(complete.digests.size(), 6u);
    EXPECT_EQ(complete.digests.at("Image").sha256, sha256Of("bytes of Image", 64));

    // Removed in the opposite order to the one expected in the answer, so the file reported
    // depends on the order of the check and not on that of the removals.
    folder.remove("device_OK");
    folder.remove("Firmware.img");
    const FolderCheck missing = checkFolder(folder.path());
    EXPECT_EQ(missing.problem, FolderCheck::Problem::FileMissing);
    EXPECT_EQ(missing.file, "Firmware.img"); // the first the window names
    EXPECT_EQ(missing.message, "\"Firmware.img\" is missing in the firmware folder " + folder.path());
    // Passing false means the folder is not checked for a run, and the same two missing files are
    // then accepted.
    EXPECT_TRUE(checkFolder(folder.path(), false).ok()); // a server without a run needs neither

    EXPECT_EQ(checkFolder(folder / "nothing").problem, FolderCheck::Problem::NoFolder);
}

TEST(FolderCheck, ASha256SumsFileVouchesForEveryFirmwareFile)
{
    struct Case {
        const char* what;
        std::function<void(FirmwareFolder&)> change; // after the list has been written
        std::function<std::string(const FirmwareFolder&)> list;
        std::string file; // the file that stops the run; empty: verified
        std::string message;
    };
    const auto plain = [](const FirmwareFolder& f) { return f.sums(); };
    // In each row an empty file name means that the folder must pass and be verified. Otherwise it
    // is the file the check must blame, which is SHA256SUMS itself when the list cannot be used.
    const Case cases[] = {
        {"all match, text mode", nullptr, plain, "", ""},
        {"all match, binary mode", nullptr, [](const FirmwareFolder& f) { return f.sums(" *"); }, "", ""},
        {"all match, listed as ./NAME with CRLF and other files", nullptr,
         [](const FirmwareFolder& f) {
             // README is listed but not in the folder, and its digest is made up. The check must
             // pass over entries for files that are not firmware.
             std::string text = std::string(64, 'a') + "  README\r\n";
             for (std::size_t at = 0; at < f.sums().size();) {
                 const std::size_t end = f.sums().find('\n', at);
                 const std::string line = f.sums().substr(at, end - at);
                 // The first 66 characters are the 64 digits and the two-character marker, so "./"
                 // goes in just before the name: "DIGEST  Image" becomes "DIGEST  ./Image", ended
                 // by CR LF.
                 text += line.substr(0, 66) + "./" + line.substr(66) + "\r\n";
                 at = end + 1;
             }
             return text;
         },
         "", ""},
        {"a stage file missing from the folder is no concern of the list",
         [](FirmwareFolder& f) { f.remove("burnin.bin"); }, plain, "", ""},
        {"one byte changed", [](FirmwareFolder& f) { f.put("Image", "bytes of Imagf"); }, plain, "Image",
         "Image differs from its SHA-256 in SHA256SUMS"},
        {"a file not listed", nullptr,
         [](const FirmwareFolder& f) {
             std::string text = f.sums();
             const std::size_t at = text.find("  armboot.bin\n");
             // The match starts at the two spaces, so the digest begins 64 characters earlier. The
             // rest is 14 characters: two spaces, the 11 of the name and the newline. This takes
             // out exactly one whole line.
             return text.erase(at - 64, 64 + 14);
         },
         "armboot.bin", "armboot.bin is not listed in SHA256SUMS"},
        {"a malformed line", nullptr, [](const FirmwareFolder& f) { return f.sums() + "d41d8cd98f00b204  Image\n"; },
         "SHA256SUMS", "SHA256SUMS: line 7 is not \"DIGEST  NAME\""},
        {"a file listed twice with two digests", nullptr,
         [](const FirmwareFolder& f) { return f.sums() + std::string(64, 'b') + "  device_OK\n"; }, "SHA256SUMS",
         "SHA256SUMS: line 7 lists a file again, with another digest"},
        {"a byte-order mark before the first line", nullptr,
         [](const FirmwareFolder& f) { return "\xEF\xBB\xBF" + f.sums(); }, "SHA256SUMS",
         "SHA256SUMS: starts with a UTF-8 byte-order mark (EF BB BF), which sha256sum does not write"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FirmwareFolder folder;
        // Written before the change is made. put() also updates the remembered bytes, so a list
        // made after it would match the changed file and the case would find no difference.
        writeFile(folder / "SHA256SUMS", c.list(folder));
        // Rows with nullptr leave the folder as it was built; calling an empty std::function would
        // throw.
        if (c.change)
            c.change(folder);
        const FolderCheck check = checkFolder(folder.path());
        EXPECT_EQ(check.ok(), c.file.empty()) << check.message;
        EXPECT_EQ(check.verified, c.file.empty());
        EXPECT_EQ(check.file, c.file);
        EXPECT_EQ(check.message, c.message);
    }
}

// The six names are opened beneath the folder: a link that stays in it is followed,
// relative or absolute, and one that leads out stops the run before anything is sent.
TEST(FolderCheck, ALinkIsFollowedOnlyWithinTheFolder)
{
    TempDir outside;
    // The same bytes as the real Image, so its digest would match the list. The refusal can then
    // come only from where the link leads.
    writeFile(outside / "Image", "bytes of Image");
    struct Case {
        const char* what;
        std::function<std::string(const FirmwareFolder&)> target; // of the link "Image"
        bool leadsOut;
    };
    // The first target goes through ".." and yet stays inside, so a check that refused every ".."
    // in a link would fail here.
    const Case cases[] = {
        {"relative, into a subfolder", [](const FirmwareFolder&) { return std::string("v2/../v1/Image-1.2"); }, false},
        {"absolute, into a subfolder", [](const FirmwareFolder& f) { return f / "v1/Image-1.2"; }, false},
        {"absolute, out", [&](const FirmwareFolder&) { return outside / "Image"; }, true},
        {"relative, out", [&](const FirmwareFolder&) { return "../" + outside.path().filename().string() + "/Image"; },
         true},
        {"to nothing outside", [](const FirmwareFolder&) { return std::string("/nonexistent/Image"); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FirmwareFolder folder;
        std::filesystem::create_directories(folder / "v1");
        // v2 stays empty but has to exist, since the system resolves "v2/../v1" by entering v2
        // first.
        std::filesystem::create_directories(folder / "v2");
        // Frees the name for the link, which could not be created over an existing file. The
        // rename does not touch the remembered bytes, so the list still names "Image" with the
        // right digest.
        std::filesystem::rename(folder / "Image", folder / "v1/Image-1.2");
        std::filesystem::create_symlink(c.target(folder), folder / "Image");
        writeFile(folder / "SHA256SUMS", folder.sums());
        // Where links may lead does not depend on whether a run is planned, so both modes must
        // give the same answer.
        for (const bool forRun : {true, false}) {
            const FolderCheck check = checkFolder(folder.path(), forRun);
            if (c.leadsOut) {
                EXPECT_EQ(check.problem, FolderCheck::Problem::LeadsOut);
                EXPECT_EQ(check.file, "Image");
                EXPECT_EQ(check.message, "\"Image\" leads out of the firmware folder " + folder.path());
            } else {
                EXPECT_TRUE(check.ok()) << check.message;
                EXPECT_TRUE(check.verified);
                EXPECT_EQ(check.digests.at("Image").sha256, sha256Of("bytes of Image", 64));
            }
        }
    }
}

TEST(ChecksumList, ReadsWhatSha256sumWrites)
{
    // Upper-case digits go in, and lower-case ones are expected back from digestOf().
    const std::string digest(64, 'A');
    // A backslash before the digest is how sha256sum marks an escaped name. The text holds two
    // backslashes between "back" and "slash", which must be read as one. The first line has a
    // space within the name, which must not end it.
    const ChecksumList list = ChecksumList::parse(digest + "  with space\n\\" + digest + " *back\\\\slash\n");
    EXPECT_EQ(list.digestOf("with space"), std::string(64, 'a'));
    EXPECT_EQ(list.digestOf("back\\slash"), std::string(64, 'a'));
    EXPECT_EQ(list.digestOf("Image"), std::nullopt);
    // In turn: one space where two characters belong, no name, 63 digits with an extra space so
    // that the name keeps its column, an empty line, an unknown escape, and a 64th digit that is
    // not hexadecimal. Each is parsed alone, so one that is accepted cannot hide behind another.
    for (const std::string& bad :
         std::vector<std::string>{digest + " Image", digest + "  ", digest.substr(1) + "   Image", "\n",
                                  "\\" + digest + "  bad\\escape", std::string(63, 'a') + "g  Image"})
        EXPECT_THROW(ChecksumList::parse(bad), MalformedChecksumList) << bad;
}

} // namespace
