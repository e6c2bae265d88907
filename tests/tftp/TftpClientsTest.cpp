// Real TFTP clients that nobody here wrote, against the engine on loopback, with the
// options each can ask for: every file must arrive byte for byte, and the server
// must report success with the block size asked for.
#include "TftpTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <ostream>
#include <tuple>

using namespace tftptest;

namespace
{

enum class Client { Curl, Atftp, TftpHpa, Busybox };

const char* nameOf(Client c)
{
    switch (c) {
    case Client::Curl:
        return "curl";
    case Client::Atftp:
        return "atftp";
    case Client::TftpHpa:
        return "tftphpa";
    case Client::Busybox:
        return "busybox";
    }
    return "?";
}

void PrintTo(Client c, std::ostream* os) // NOLINT(readability-identifier-naming): gtest looks for this name
{
    *os << nameOf(c);
}

// The boundary files: empty, one exact block, 195 blocks and a short one, and 5 MiB
// (a multiple of every block size but 1428, so it mostly ends on an empty block).
const std::vector<std::size_t> kFileSizes = {0, 512, 195 * 512 + 160, 5u << 20};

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
        for (std::size_t size : kFileSizes) {
            m_bytes[size] = patternBytes(size, static_cast<std::uint32_t>(size));
            writeFile(m_dir / name(size), m_bytes[size]);
        }
    }
    TempDir m_dir;
    std::map<std::size_t, std::string> m_bytes;
};

// The options a client is told to ask for, each a name and a value, in order.
using Options = std::vector<std::pair<std::string, int>>;

int blockSizeIn(const Options& options)
{
    for (const auto& [name, value] : options)
        if (name == "blksize")
            return value;
    return 0;
}

std::vector<std::string> getCommand(Client client, const Options& options, int port, const std::string& name,
                                    const std::string& out)
{
    const std::string p = std::to_string(port);
    const int blockSize = blockSizeIn(options);
    switch (client) {
    case Client::Curl: {
        // curl asks for "tsize" and then "blksize".
        std::vector<std::string> cmd = {"curl", "-s", "-S", "--max-time",
                                        "120",  "-o", out,  "tftp://127.0.0.1:" + p + "/" + name};
        if (blockSize)
            cmd.insert(cmd.begin() + 1, {"--tftp-blksize", std::to_string(blockSize)});
        return cmd;
    }
    case Client::Atftp: {
        std::vector<std::string> cmd = {"atftp", "-g", "-r", name, "-l", out, "127.0.0.1", p};
        for (auto option = options.rbegin(); option != options.rend(); ++option)
            cmd.insert(cmd.begin() + 1, {"--option", option->first + " " + std::to_string(option->second)});
        return cmd;
    }
    case Client::TftpHpa:
        return {"tftp", "127.0.0.1", p, "-m", "binary", "-c", "get", name, out};
    case Client::Busybox: {
        std::vector<std::string> cmd = {"busybox", "tftp", "-g", "-r", name, "-l", out, "127.0.0.1", p};
        if (blockSize)
            cmd.insert(cmd.begin() + 2, {"-b", std::to_string(blockSize)});
        return cmd;
    }
    }
    return {};
}

using GetCase = std::tuple<Client, Options, std::size_t>;

class RealClientGet : public ::testing::TestWithParam<GetCase>
{
};

TEST_P(RealClientGet, FetchesTheFileByteForByte)
{
    const auto& [client, options, size] = GetParam();
    SharedFiles& files = SharedFiles::get();
    ServerHarness h(nullptr, files.dir().path().string());
    h.start();
    TempDir out;
    const std::string target = out / "got";
    const int status = runProgram(getCommand(client, options, h.port(), files.name(size), target));
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(readFile(target) == files.bytes(size)) << "received " << readFile(target).size() << " bytes";
    ASSERT_TRUE(h.waitCompletions(1, std::chrono::seconds(15)));
    const tftp::TransferResult result = h.completions()[0].result;
    EXPECT_TRUE(result.complete());
    EXPECT_FALSE(result.request.write);
    // The block size asked for is the one in use, wherever the client names it.
    const int asked = blockSizeIn(options);
    EXPECT_EQ(result.blockSize, asked == 0 ? 512 : std::min(asked, 65464));
}

std::vector<GetCase> getCases()
{
    std::vector<GetCase> cases;
    for (std::size_t size : kFileSizes) {
        for (int b : {0, 512, 1024, 1428, 8192}) {
            const Options blksize = b ? Options{{"blksize", b}} : Options{};
            cases.emplace_back(Client::Curl, blksize, size);
            cases.emplace_back(Client::Atftp, blksize, size);
        }
        for (int b : {65535, 100000}) // answered with 65464, the largest block size there is
            cases.emplace_back(Client::Atftp, Options{{"blksize", b}}, size);
        // As U-Boot asks, a "timeout" first; windows of RFC 7440.
        for (const Options& options : {Options{{"timeout", 5}, {"blksize", 1468}}, Options{{"windowsize", 16}},
                                       Options{{"windowsize", 16}, {"blksize", 1428}},
                                       Options{{"windowsize", 8}, {"tsize", 0}, {"blksize", 8192}}})
            cases.emplace_back(Client::Atftp, options, size);
        cases.emplace_back(Client::TftpHpa, Options{}, size); // its client knows no options
        for (int b : {0, 1428, 8192})
            cases.emplace_back(Client::Busybox, b ? Options{{"blksize", b}} : Options{}, size);
    }
    return cases;
}

std::string getCaseName(const ::testing::TestParamInfo<GetCase>& info)
{
    const auto& [client, options, size] = info.param;
    std::string name = nameOf(client);
    for (const auto& [option, value] : options)
        name += "_" + option + std::to_string(value);
    return name + "_" + std::to_string(size) + "bytes";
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
    h.handlers.write = [&](const tftp::FileRequest&) {
        asked = true;
        return tftp::ServeFromRoot{}; // the engine creates the file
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
                                            ::testing::ValuesIn(kFileSizes)),
                         [](const auto& info) {
                             return std::string(nameOf(std::get<0>(info.param))) + "_" +
                                    std::to_string(std::get<1>(info.param)) + "bytes";
                         });

} // namespace
