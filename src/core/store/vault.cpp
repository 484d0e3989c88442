#include "core/store/vault.h"

#include "core/base/files.h"
#include "core/base/identity.h"
#include "core/base/text.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Tarrow::Core::Vault {

namespace {

// Fixed for good: every sealed file of every installation was made with it, and a file sealed
// under another salt never opens again.
constexpr std::array<uint8_t, 32> kSalt = {0xaa, 0x5c, 0x91, 0x44, 0x33, 0x80, 0x30, 0xf7, 0x94, 0xb7, 0x9c,
                                           0x40, 0x32, 0x5b, 0x3d, 0x6c, 0x9b, 0x81, 0xec, 0x6a, 0x60, 0xe4,
                                           0x0c, 0x1f, 0xe9, 0x10, 0xcf, 0x63, 0x05, 0xa9, 0xdd, 0xbf};

constexpr size_t kChunk = size_t(1) << 30;  // the cipher takes int lengths

struct CtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using Ctx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

// A cipher context for AES-256-GCM with a 12-byte nonce, keyed, for encryption or decryption.
Ctx Begin(bool encrypt, const SealKey& key, const uint8_t* nonce) {
    Ctx ctx(EVP_CIPHER_CTX_new());
    if (!ctx ||
        EVP_CipherInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr, encrypt ? 1 : 0) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize), nullptr) != 1 ||
        EVP_CipherInit_ex(ctx.get(), nullptr, nullptr, key.Value.data(), nonce, -1) != 1)
        throw VaultError("the cipher could not be set up");
    return ctx;
}

void Update(EVP_CIPHER_CTX* ctx, const uint8_t* in, size_t size, uint8_t* out) {
    for (size_t done = 0; done < size;) {
        const size_t n = std::min(kChunk, size - done);
        int written = 0;
        if (EVP_CipherUpdate(ctx, out + done, &written, in + done, static_cast<int>(n)) != 1 ||
            static_cast<size_t>(written) != n)
            throw VaultError("the cipher failed");
        done += n;
    }
}

// Bytes decoded as UTF-8: valid text as it stands, invalid sequences as U+FFFD.
std::string AsText(std::string bytes) {
    if (Text::IsValidUtf8(bytes)) return bytes;
    return Text::RepairUtf8(bytes);
}

}  // namespace

SealKey::SealKey(SealKey&& other) noexcept : Value(other.Value) {
    OPENSSL_cleanse(other.Value.data(), kSize);
}

SealKey::~SealKey() {
    OPENSSL_cleanse(Value.data(), kSize);
}

SealKey Key() {
    std::string identity = Identity::Machine();
    SealKey key;
    const int ok = PKCS5_PBKDF2_HMAC(identity.data(), static_cast<int>(identity.size()), kSalt.data(),
                                     static_cast<int>(kSalt.size()), kIterations, EVP_sha256(),
                                     static_cast<int>(SealKey::kSize), key.Value.data());
    OPENSSL_cleanse(identity.data(), identity.size());
    if (ok != 1) throw VaultError("the sealing key could not be derived");
    return key;
}

Bytes Seal(std::string_view text) {
    const SealKey key = Key();
    Bytes out(kHeaderSize + text.size());
    std::copy(kMagic.begin(), kMagic.end(), out.begin());
    uint8_t* nonce = out.data() + kMagic.size();
    uint8_t* tag = nonce + kNonceSize;
    uint8_t* cipher = tag + kTagSize;
    if (RAND_bytes(nonce, static_cast<int>(kNonceSize)) != 1) throw VaultError("the random generator failed");
    Ctx ctx = Begin(true, key, nonce);
    Update(ctx.get(), reinterpret_cast<const uint8_t*>(text.data()), text.size(), cipher);
    int written = 0;
    if (EVP_CipherFinal_ex(ctx.get(), cipher + text.size(), &written) != 1 || written != 0 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize), tag) != 1)
        throw VaultError("the cipher failed");
    return out;
}

bool IsSealed(std::span<const uint8_t> bytes) {
    return bytes.size() >= kMagic.size() && std::equal(kMagic.begin(), kMagic.end(), bytes.begin());
}

std::string Open(std::span<const uint8_t> bytes) {
    if (bytes.size() < kHeaderSize) throw VaultError("the sealed data is too short");
    const uint8_t* nonce = bytes.data() + kMagic.size();
    std::array<uint8_t, kTagSize> tag;
    std::copy_n(nonce + kNonceSize, kTagSize, tag.begin());
    const uint8_t* cipher = bytes.data() + kHeaderSize;
    const size_t size = bytes.size() - kHeaderSize;

    const SealKey key = Key();
    Ctx ctx = Begin(false, key, nonce);
    // Spare room behind the text lets the JSON reader parse it in place instead of copying it.
    std::string plain;
    plain.reserve(size + 64);
    plain.resize(size);
    uint8_t* out = reinterpret_cast<uint8_t*>(plain.data());
    Update(ctx.get(), cipher, size, out);
    int written = 0;
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), tag.data()) != 1 ||
        EVP_CipherFinal_ex(ctx.get(), out + size, &written) != 1) {
        // Unauthenticated plain bytes are never handed out, nor left in memory.
        OPENSSL_cleanse(plain.data(), plain.size());
        throw VaultError("the sealed data does not open");
    }
    return AsText(std::move(plain));
}

namespace {

// Closes a descriptor on every path out.
struct FdCloser {
    int fd;
    ~FdCloser() {
        if (fd >= 0) ::close(fd);
    }
};

// Reads up to `size` bytes; fewer only at the end of the file.
size_t ReadSome(int fd, uint8_t* to, size_t size, const std::string& path) {
    size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, to + got, size - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "cannot read " + path);
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return got;
}

// The text of a sealed file whose header has been read, deciphered as it is read: the sealed
// bytes are never held whole beside the text. Nothing when it does not open.
std::optional<std::string> OpenStream(int fd, const uint8_t* header, size_t expected,
                                      const std::string& path) {
    const uint8_t* nonce = header + kMagic.size();
    std::array<uint8_t, kTagSize> tag;
    std::copy_n(nonce + kNonceSize, kTagSize, tag.begin());
    Ctx ctx;
    try {
        const SealKey key = Key();
        ctx = Begin(false, key, nonce);
    } catch (...) {
        return std::nullopt;  // no key or no cipher: it reads as a file that does not open
    }
    std::string plain;
    plain.reserve(expected + 64);  // spare room for the JSON reader, as Open leaves
    plain.resize(expected);
    std::vector<uint8_t> chunk(size_t(1) << 20);
    size_t done = 0;
    try {
        for (;;) {
            const size_t n = ReadSome(fd, chunk.data(), chunk.size(), path);
            if (n == 0) break;
            if (done + n > plain.size()) plain.resize(done + n);  // the file grew meanwhile
            Update(ctx.get(), chunk.data(), n, reinterpret_cast<uint8_t*>(plain.data()) + done);
            done += n;
        }
        plain.resize(done);
        int written = 0;
        if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), tag.data()) !=
                1 ||
            EVP_CipherFinal_ex(ctx.get(), reinterpret_cast<uint8_t*>(plain.data()) + done, &written) != 1)
            throw VaultError("the sealed data does not open");
    } catch (const std::system_error&) {
        OPENSSL_cleanse(plain.data(), plain.size());
        throw;
    } catch (...) {
        // Unauthenticated plain bytes are never handed out, nor left in memory.
        OPENSSL_cleanse(plain.data(), plain.size());
        return std::nullopt;
    }
    return AsText(std::move(plain));
}

}  // namespace

std::string ReadMaybeSealed(const std::string& path) {
    FdCloser file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    struct stat st {};
    if (file.fd < 0 || ::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode))
        return AsText(Files::ReadAll(path));
    std::array<uint8_t, kHeaderSize> header;
    const size_t got = ReadSome(file.fd, header.data(), header.size(), path);
    if (!IsSealed(std::span<const uint8_t>(header.data(), got))) {
        std::string raw(reinterpret_cast<const char*>(header.data()), got);
        if (got == header.size()) {
            const size_t rest =
                st.st_size > static_cast<off_t>(got) ? static_cast<size_t>(st.st_size) - got : 0;
            raw.resize(got + rest + 1);
            for (size_t at = got;;) {
                at += ReadSome(file.fd, reinterpret_cast<uint8_t*>(raw.data()) + at, raw.size() - at, path);
                if (at < raw.size()) {
                    raw.resize(at);
                    break;
                }
                raw.resize(raw.size() * 2);  // the file grew meanwhile
            }
        }
        return AsText(std::move(raw));
    }
    if (got < kHeaderSize) return {};
    const size_t expected =
        st.st_size > static_cast<off_t>(kHeaderSize) ? static_cast<size_t>(st.st_size) - kHeaderSize : 0;
    std::optional<std::string> text = OpenStream(file.fd, header.data(), expected, path);
    return text ? std::move(*text) : std::string();
}

}  // namespace Tarrow::Core::Vault
