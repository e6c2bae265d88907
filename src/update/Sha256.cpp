/*
 * Computes a SHA-256 through one OpenSSL digest context: the constructor starts it, update feeds
 * it, hexDigest finishes it, and require turns a failed step into an exception.
 */
#include "update/Sha256.h"

#include <openssl/evp.h>

#include <array>
#include <stdexcept>

namespace update
{

namespace
{
void require(int ok, const char* step)
{
    // The EVP calls checked here return 1 for success, so every other value counts as a failure.
    if (ok != 1)
        throw std::runtime_error(std::string("SHA-256: ") + step + " failed");
}
} // namespace

void Sha256::Free::operator()(evp_md_ctx_st* context) const
{
    EVP_MD_CTX_free(context);
}

Sha256::Sha256() : m_context(EVP_MD_CTX_new())
{
    if (!m_context)
        throw std::runtime_error("SHA-256: no digest context");
    // If this throws, m_context is already constructed and still frees its context.
    require(EVP_DigestInit_ex(m_context.get(), EVP_sha256(), nullptr), "start");
}

Sha256::~Sha256() = default;

void Sha256::update(const void* data, std::size_t size)
{
    require(EVP_DigestUpdate(m_context.get(), data, size), "update");
}

std::string Sha256::hexDigest()
{
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    require(EVP_DigestFinal_ex(m_context.get(), digest.data(), &length), "final");
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        // High half first: byte 0x3A gives "3a".
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 0xF];
    }
    return hex;
}

} // namespace update
