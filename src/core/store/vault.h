#pragma once
// Sealing at rest: a file's text encrypted and authenticated with AES-256-GCM under a key
// derived from the identity of this machine and user. A sealed file is the magic "QMV1", a
// 12-byte nonce, the 16-byte tag and the ciphertext, which is as long as the UTF-8 text.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace Tarrow::Core::Vault {

using Bytes = std::vector<uint8_t>;

inline constexpr std::array<uint8_t, 4> kMagic = {'Q', 'M', 'V', '1'};
inline constexpr size_t kNonceSize = 12;
inline constexpr size_t kTagSize = 16;
inline constexpr size_t kHeaderSize = kMagic.size() + kNonceSize + kTagSize;
inline constexpr int kIterations = 100000;

// Sealing fails (identity, random generator, cipher) or a sealed form does not open.
class VaultError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The 32-byte sealing key, overwritten with zeros when it goes out of scope.
class SealKey {
  public:
    static constexpr size_t kSize = 32;
    SealKey() = default;
    SealKey(SealKey&& other) noexcept;
    SealKey(const SealKey&) = delete;
    SealKey& operator=(const SealKey&) = delete;
    SealKey& operator=(SealKey&&) = delete;
    ~SealKey();
    std::array<uint8_t, kSize> Value{};
};

// Derives the key from the machine identity (PBKDF2-HMAC-SHA-256, the built-in salt,
// 100,000 iterations). Derived afresh at every call; throws VaultError or the identity's error.
SealKey Key();

// The sealed form of the text. Throws when the identity, the random generator or the cipher fails.
Bytes Seal(std::string_view text);

// Whether the bytes begin with the magic; nothing else is checked.
bool IsSealed(std::span<const uint8_t> bytes);

// The text of a sealed form. Throws VaultError when it is too short or does not authenticate
// (altered, or sealed under another identity).
std::string Open(std::span<const uint8_t> bytes);

// The text of a file that is sealed or plain: a sealed file that does not open reads as the
// empty text; a plain one is returned as its UTF-8 text, a byte-order mark kept, invalid bytes
// as U+FFFD. Throws std::system_error when the file cannot be read.
std::string ReadMaybeSealed(const std::string& path);

}  // namespace Tarrow::Core::Vault
