#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

typedef struct evp_md_ctx_st EVP_MD_CTX;

namespace Tarrow::Core {

// SHA-256 digest of the bytes, as 64 lower-case hexadecimal digits. Throws std::runtime_error
// when the digest cannot be computed.
std::string Sha256Hex(std::string_view data);

// A SHA-256 digest taken piece by piece. A copy goes on from the same point on its own, so the
// digest of a prefix can be read without ending the whole. Throws std::runtime_error when the
// digest cannot be computed.
class Sha256 {
public:
    using Digest = std::array<unsigned char, 32>;

    Sha256();
    ~Sha256();
    Sha256(const Sha256& other);
    Sha256& operator=(const Sha256& other);

    void Update(const void* data, size_t size);
    // The digest of everything given so far; the digest can still be fed afterwards.
    Digest Peek() const;
    // The digest of everything given so far; the digest then starts again from nothing.
    Digest Take();

private:
    EVP_MD_CTX* ctx_ = nullptr;
};

// The first `digits` (even, at most 64) lower-case hexadecimal digits of a digest.
std::string HexOf(const Sha256::Digest& digest, size_t digits = 64);

}  // namespace Tarrow::Core
