#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace bench
{

// The SHA-256 (FIPS 180-4) the program computed by hand before it used
// OpenSSL: kept here only as the baseline the folder hash is measured against.
class HandMadeSha256
{
  public:
    HandMadeSha256();
    void update(const void* data, std::size_t size);
    // The digest as 64 lower-case hex digits; the object is spent afterwards.
    std::string hexDigest();

  private:
    void compress(const unsigned char* block);

    std::array<std::uint32_t, 8> m_state;
    std::array<unsigned char, 64> m_block{};
    std::size_t m_blockFill = 0;
    std::uint64_t m_length = 0; // bytes fed so far
};

} // namespace bench
