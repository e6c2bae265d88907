#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace update
{

// SHA-256 (FIPS 180-4), fed in pieces.
class Sha256
{
  public:
    Sha256();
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

} // namespace update
