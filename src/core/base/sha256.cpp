/*
 * Computes SHA-256 through OpenSSL's EVP calls, either in one go or through a context that each
 * Sha256 object owns, and renders digests as hexadecimal text. A failing OpenSSL call, or a digest
 * that is not 32 bytes long, ends in the exception thrown by Failed.
 */
#include "core/base/sha256.h"

#include <openssl/evp.h>

#include <algorithm>
#include <stdexcept>

namespace Tarrow::Core {

namespace {

[[noreturn]] void Failed() {
    throw std::runtime_error("SHA-256 digest failed");
}

}  // namespace

std::string HexOf(const Sha256::Digest& digest, size_t digits) {
    static constexpr char kDigits[] = "0123456789abcdef";
    // Caps the count at 64 and rounds an odd one down, since each byte gives two digits: 7 becomes
    // 6.
    digits = std::min<size_t>(digits, 64) & ~size_t(1);
    std::string out(digits, '0');
    for (size_t i = 0; i < digits / 2; ++i) {
        out[2 * i] = kDigits[digest[i] >> 4];
        out[2 * i + 1] = kDigits[digest[i] & 0x0f];
    }
    return out;
}

std::string Sha256Hex(std::string_view data) {
    Sha256::Digest digest{};
    unsigned int size = 0;
    if (EVP_Digest(data.data(), data.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1 || size != 32)
        Failed();
    return HexOf(digest);
}

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
    if (!ctx_ || EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr) != 1) {
        // The destructor does not run when a constructor throws, so the context is released here;
        // freeing null does nothing.
        EVP_MD_CTX_free(ctx_);
        Failed();
    }
}

Sha256::~Sha256() {
    EVP_MD_CTX_free(ctx_);
}

Sha256::Sha256(const Sha256& other) : ctx_(EVP_MD_CTX_new()) {
    if (!ctx_ || EVP_MD_CTX_copy_ex(ctx_, other.ctx_) != 1) {
        EVP_MD_CTX_free(ctx_);
        Failed();
    }
}

Sha256& Sha256::operator=(const Sha256& other) {
    if (this != &other && EVP_MD_CTX_copy_ex(ctx_, other.ctx_) != 1) Failed();
    return *this;
}

void Sha256::Update(const void* data, size_t size) {
    if (size > 0 && EVP_DigestUpdate(ctx_, data, size) != 1) Failed();
}

Sha256::Digest Sha256::Peek() const {
    // Finalising a copy leaves this object's own running state open for more data.
    Sha256 copy(*this);
    return copy.Take();
}

Sha256::Digest Sha256::Take() {
    Digest digest{};
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(ctx_, digest.data(), &size) != 1 || size != 32) Failed();
    // A finalised context takes no more data until it is initialised again.
    if (EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr) != 1) Failed();
    return digest;
}

}  // namespace Tarrow::Core
