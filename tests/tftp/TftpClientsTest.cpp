// Real TFTP clients that nobody here wrote, against the engine on loopback:
// every file must arrive byte for byte, and the server must report success.
#include "TftpTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <tuple>

using namespace tftptest;

namespace
{

enum class Client { Curl, Atftp, TftpHpa };

const char* nameOf(Client c)
{
    switch (c) {
    case Client::Curl:
        return "curl";
    case Client::Atftp:
        return "atftp";
    case Client::TftpHpa:
        return "tftphpa";
    }
    return "?";
}

void PrintTo(Client c, std::ostream* os)
{
    *os << nameOf(c);
}

// The boundary files: empty, one exact block, 195 blocks and a short one, and 5 MiB
// (a multiple of every block size but 1428, so it mostly ends on an empty block).
const std::vector<std::size_t> FileSizes = {0, 512, 195 * 512 + 160, 5u << 20};

// Files are shared by all cases of the suite.
class SharedFiles
{
  public:
    static SharedFiles& get()
    {
        static SharedFiles files;
        return files;
    }
    const TempDir& dir() const { return m_dir; }
    std::string name(std::size_t size) const { return "file" + std::to_string(size); }
    const std::string& bytes(std::size_t size) const { return m_bytes.at(size); }

  private:
    SharedFiles()
    {
        for (std::size_t size : FileSizes) {
            m_bytes[size] = patternBytes(size, static_cast<std::uint32_t>(size));
            writeFile(m_dir / name(size), m_bytes[size]);
        }
    }
    TempDir m_dir;
    std::map<std::size_t, std::string> m_bytes;
};

std::vector<std::string> getCommand(Client client, int blockSize, int port, const std::string& name,
                                    const std::string& out)
{
    const std::string p = std::to_string(port);
    switch (client) {
    case Client::Curl: {
        // curl names "tsize" before "blksize", so this engine (which reads only a first
        // "blksize") answers without an OACK and curl falls back to 512-byte blocks.
        std::vector<std::string> cmd = {"curl", "-s", "-S", "--max-time",
                                        "120",  "-o", out,  "tftp://127.0.0.1:" + p + "/" + name};
        if (blockSize)
            cmd.insert(cmd.begin() + 1, {"--tftp-blksize", std::to_string(blockSize)});
        return cmd;
    }
    case Client::Atftp: {
        std::vector<std::string> cmd = {"atftp", "-g", "-r", name, "-l", out, "127.0.0.1", p};
        if (blockSize)
            cmd.insert(cmd.begin() + 1, {"--option", "blksize " + std::to_string(blockSize)});
        return cmd;
    }
    case Client::TftpHpa:
        return {"tftp", "127.0.0.1", p, "-m", "binary", "-c", "get", name, out};
    }
    return {};
}

using GetCase = std::tuple<Client, int, std::size_t>;

class RealClientGet : public ::testing::TestWithParam<GetCase>
{
};

TEST_P(RealClientGet, FetchesTheFileByteForByte)
{
    const auto [client, blockSize, size] = GetParam();
    SharedFiles& files = SharedFiles::get();
    ServerHarness h(nullptr, files.dir().path().string());
    h.start();
    TempDir out;
    const std::string target = out / "got";
    const int status = runProgram(getCommand(client, blockSize, h.port(), files.name(size), target));
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(readFile(target) == files.bytes(size)) << "received " << readFile(target).size() << " bytes";
    ASSERT_TRUE(h.waitCompletions(1, std::chrono::seconds(15)));
    EXPECT_TRUE(h.completions()[0].success);
    EXPECT_FALSE(h.completions()[0].write);
}

std::vector<GetCase> getCases()
{
    std::vector<GetCase> cases;
    for (std::size_t size : FileSizes) {
        for (int b : {0, 512, 1024, 1428, 8192}) {
            cases.emplace_back(Client::Curl, b, size);
            cases.emplace_back(Client::Atftp, b, size);
        }
        for (int b : {65535, 100000}) // answered with 65464, the largest block size there is
            cases.emplace_back(Client::Atftp, b, size);
        cases.emplace_back(Client::TftpHpa, 0, size); // its client knows no options
    }
    return cases;
}

std::string getCaseName(const ::testing::TestParamInfo<GetCase>& info)
{
    const auto& [client, blockSize, size] = info.param;
    return std::string(nameOf(client)) + "_blksize" + std::to_string(blockSize) + "_" + std::to_string(size) + "bytes";
}

INSTANTIATE_TEST_SUITE_P(Clients, RealClientGet, ::testing::ValuesIn(getCases()), getCaseName);

using PutCase = std::tuple<Client, std::size_t>;

class RealClientPut : public ::testing::TestWithParam<PutCase>
{
};

TEST_P(RealClientPut, StoresTheFileWhenTheHandlerAllowsWrites)
{
    const auto [client, size] = GetParam();
    SharedFiles& files = SharedFiles::get();
    ServerHarness h;
    bool asked = false;
    h.handlers.write = [&](const FileRequest&) {
        asked = true;
        return ServeFromRoot{}; // the engine creates the file
    };
    h.start();
    const std::string source = files.dir() / files.name(size);
    const std::string p = std::to_string(h.port());
    const std::vector<std::string> cmd =
        client == Client::Atftp
            ? std::vector<std::string>{"atftp", "-p", "-l", source, "-r", "put.bin", "127.0.0.1", p}
            : std::vector<std::string>{"tftp", "127.0.0.1", p, "-m", "binary", "-c", "put", source, "put.bin"};
    EXPECT_EQ(runProgram(cmd), 0);
    ASSERT_TRUE(h.waitCompletions(1, std::chrono::seconds(15)));
    EXPECT_TRUE(asked);
    EXPECT_TRUE(h.completions()[0].success);
    EXPECT_TRUE(h.completions()[0].write);
    EXPECT_TRUE(readFile(h.dir() / "put.bin") == files.bytes(size));
}

INSTANTIATE_TEST_SUITE_P(Clients, RealClientPut,
                         ::testing::Combine(::testing::Values(Client::Atftp, Client::TftpHpa),
                                            ::testing::ValuesIn(FileSizes)),
                         [](const auto& info) {
                             return std::string(nameOf(std::get<0>(info.param))) + "_" +
                                    std::to_string(std::get<1>(info.param)) + "bytes";
                         });

} // namespace
