// How fast a firmware file is hashed: the system's SHA-256 (update::Sha256)
// against the hand-made one it replaced, side by side on the same bytes, fed in
// the pieces a TFTP transfer hands over (1428 bytes) and in the pieces the folder
// check reads (64 KiB). Prints MB/s of each (the median of the runs) and the ratio.
//   folder_hash_bench [--mib N] [--runs R]
#include "HandMadeSha256.h"
#include "update/Sha256.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{

template <typename Hash>
double megabytesPerSecond(const std::vector<char>& bytes, std::size_t piece, std::string& digest)
{
    const auto start = std::chrono::steady_clock::now();
    Hash hash;
    for (std::size_t at = 0; at < bytes.size(); at += piece)
        hash.update(bytes.data() + at, std::min(piece, bytes.size() - at));
    digest = hash.hexDigest();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return static_cast<double>(bytes.size()) / 1e6 / seconds;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

int option(int argc, char* argv[], const char* name, int fallback)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0)
            return std::max(1, std::atoi(argv[i + 1]));
    return fallback;
}

} // namespace

int main(int argc, char* argv[])
{
    const int mib = option(argc, argv, "--mib", 64);
    const int runs = option(argc, argv, "--runs", 5);
    std::vector<char> bytes(static_cast<std::size_t>(mib) << 20);
    std::mt19937 random(1);
    std::generate(bytes.begin(), bytes.end(), [&] { return static_cast<char>(random()); });

    bool same = true;
    for (const std::size_t piece : {std::size_t{1428}, std::size_t{1} << 16}) {
        std::vector<double> library;
        std::vector<double> handMade;
        for (int run = 0; run < runs; ++run) {
            std::string a;
            std::string b;
            library.push_back(megabytesPerSecond<update::Sha256>(bytes, piece, a));
            handMade.push_back(megabytesPerSecond<bench::HandMadeSha256>(bytes, piece, b));
            same = same && a == b;
        }
        std::printf("%d MiB in %zu-byte pieces: OpenSSL %.0f MB/s, hand-made %.0f MB/s, %.1fx\n", mib, piece,
                    median(library), median(handMade), median(library) / median(handMade));
    }
    std::printf("digests %s\n", same ? "agree" : "DIFFER");
    return same ? 0 : 1;
}
