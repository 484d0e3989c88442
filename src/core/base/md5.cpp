#include "core/base/md5.h"

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

namespace Tarrow::Core {

namespace {

// Keys are made for millions of events per scan: fetch the algorithm once and keep one
// digest context per thread instead of paying OpenSSL's implicit fetch on every call.
const EVP_MD* Md5Algorithm() {
    static const EVP_MD* md = [] {
        EVP_MD* fetched = EVP_MD_fetch(nullptr, "MD5", nullptr);
        return fetched ? static_cast<const EVP_MD*>(fetched) : EVP_md5();
    }();
    return md;
}

struct CtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

}  // namespace

void Md5HexTo(std::string_view data, char* out) {
    thread_local std::unique_ptr<EVP_MD_CTX, CtxFree> ctx(EVP_MD_CTX_new());
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!ctx || EVP_DigestInit_ex2(ctx.get(), Md5Algorithm(), nullptr) != 1 ||
        EVP_DigestUpdate(ctx.get(), data.data(), data.size()) != 1 ||
        EVP_DigestFinal_ex(ctx.get(), digest, &len) != 1 || len != 16)
        throw std::runtime_error("MD5 digest failed");
    static constexpr char hex[] = "0123456789abcdef";
    for (unsigned i = 0; i < 16; ++i) {
        out[2 * i] = hex[digest[i] >> 4];
        out[2 * i + 1] = hex[digest[i] & 15];
    }
}

std::string Md5Hex(std::string_view data) {
    std::string out(32, '0');
    Md5HexTo(data, out.data());
    return out;
}

}  // namespace Tarrow::Core
