/*
 * Checks that text sealed by Vault opens only under the identity that sealed it, and pins the key
 * and layout that stored files depend on. AsIdentity installs a fixed identity for a scope, and
 * sealing and opening inside that scope work from it. The file tests write bytes with
 * Files::WriteWhole and read them through ReadMaybeSealed, which answers a sealed file it cannot
 * open with an empty string, where Vault::Open throws.
 */
#include "core/store/vault.h"

#include "core/base/files.h"
#include "core/base/identity.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>
#include <system_error>

using namespace Tarrow::Core;
using Tarrow::Test::TempDir;

namespace {

// Seals and opens under the given identity while it lives.
class AsIdentity {
  public:
    // SetSource returns the source it replaces, so installing and remembering are one step. Nested
    // objects must end in reverse order for the right source to come back.
    explicit AsIdentity(std::string id)
        : previous_(Identity::SetSource([id = std::move(id)] { return id; })) {}
    ~AsIdentity() { Identity::SetSource(previous_); }

  private:
    std::function<std::string()> previous_;
};

std::string Hex(const uint8_t* p, size_t n) {
    std::string out;
    char b[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02x", p[i]);
        out += b;
    }
    return out;
}

std::string AsString(const Vault::Bytes& b) {
    return std::string(b.begin(), b.end());
}

// The fixture was sealed by a separate implementation of the layout under this identity.
constexpr const char* kFixtureIdentity = "0123456789abcdef0123456789abcdef:1000";
// The literal is split after \x9F because a hex escape takes in every hex digit that follows, and
// the next letter, e, is one.
constexpr const char* kFixtureText =
    "{\"version\":2,\"note\":\"sealed at rest \xE2\x80\x94 Gr\xC3\xBC\xC3\x9F"
    "e\"}";

}  // namespace

TEST(Vault, CommittedSealedFileStillOpens) {
    // Changing the salt, the iteration count or the layout would read every user's store as blank.
    AsIdentity id(kFixtureIdentity);
    const Vault::SealKey key = Vault::Key();
    // Checking the key on its own tells a change in its derivation from a change in the layout,
    // which the read below would not separate.
    EXPECT_EQ(Hex(key.Value.data(), key.Value.size()),
              "152c3f282faf73a1e3604beae73c4ee465c9f74b38e07b5c3f8f29ca6bb07587");
    EXPECT_EQ(Vault::ReadMaybeSealed(Tarrow::Test::Fixture("vault/sealed-v1.bin")), kFixtureText);
}

TEST(Vault, SealedLayout) {
    AsIdentity id("machine-a:1000");
    // Sealing no text leaves just the 32 bytes of the header: 4 of magic, 12 of nonce and 16 more.
    const Vault::Bytes empty = Vault::Seal("");
    ASSERT_EQ(empty.size(), 32u);
    EXPECT_EQ(AsString(empty).substr(0, 4), "QMV1");
    EXPECT_EQ(Vault::Open(empty), "");

    const std::string text = "{\"a\":\"\xC3\xA9t\xC3\xA9\"}";
    const Vault::Bytes one = Vault::Seal(text), two = Vault::Seal(text);
    ASSERT_EQ(one.size(), 32 + text.size());
    EXPECT_TRUE(Vault::IsSealed(one));
    EXPECT_NE(AsString(one).substr(4, 12), AsString(two).substr(4, 12)) << "a new nonce every time";
    EXPECT_NE(one, two);
    EXPECT_EQ(AsString(one).find("\"a\""), std::string::npos) << "the text is encrypted";
    EXPECT_EQ(Vault::Open(one), text);
    EXPECT_EQ(Vault::Open(two), text);
}

TEST(Vault, AlteredOrForeignSealedFilesReadEmpty) {
    TempDir dir;
    const std::string path = dir / "tarrow.json";
    Vault::Bytes sealed;
    {
        AsIdentity id("machine-a:1000");
        sealed = Vault::Seal("{\"k\":1}");
        Files::WriteWhole(path, sealed);
        ASSERT_EQ(Vault::ReadMaybeSealed(path), "{\"k\":1}");

        // Every byte of the nonce, the tag and the ciphertext is covered by the authentication.
        for (size_t i = 4; i < sealed.size(); ++i) {
            Vault::Bytes altered = sealed;
            altered[i] ^= 0x01;
            Files::WriteWhole(path, altered);
            EXPECT_EQ(Vault::ReadMaybeSealed(path), "") << "byte " << i;
        }
        // The sealed form is 39 bytes, so 38 and 40 both still hold a full header and test the
        // opening itself.
        Vault::Bytes shorter(sealed.begin(), sealed.end() - 1), longer = sealed;
        longer.push_back('x');
        for (const Vault::Bytes& b : {shorter, longer}) {
            Files::WriteWhole(path, b);
            EXPECT_EQ(Vault::ReadMaybeSealed(path), "");
        }
        // Shorter than the header.
        for (size_t n : {4u, 16u, 31u}) {
            Files::WriteWhole(path, Vault::Bytes(sealed.begin(), sealed.begin() + n));
            EXPECT_EQ(Vault::ReadMaybeSealed(path), "") << n << " bytes";
        }
        EXPECT_THROW(Vault::Open(Vault::Bytes(sealed.begin(), sealed.begin() + 31)), Vault::VaultError);
    }
    // The file was left holding 31 bytes, so the intact seal is put back; otherwise the checks
    // below would read empty whatever the identity.
    Files::WriteWhole(path, sealed);
    {
        AsIdentity id("machine-b:1000");
        EXPECT_EQ(Vault::ReadMaybeSealed(path), "");
        EXPECT_THROW(Vault::Open(sealed), Vault::VaultError);
    }
    {
        AsIdentity id("machine-a:1001");
        EXPECT_EQ(Vault::ReadMaybeSealed(path), "") << "another user of the same machine";
    }
}

TEST(Vault, PlainFilesAreReturnedAsText) {
    TempDir dir;
    AsIdentity id("machine-a:1000");
    struct Case {
        std::string bytes, text;
    };
    // Only the exact bytes QMV1 mark a sealed file, so the three-byte QMV and the lower-case qmv1
    // stay plain. The invalid byte FF comes back as U+FFFD, so plain text is not always returned
    // byte for byte.
    const Case cases[] = {
        {"", ""},
        {"{}", "{}"},
        {"QMV", "QMV"},
        {"qmv1{\"a\":1}", "qmv1{\"a\":1}"},
        {"{\"version\":2}", "{\"version\":2}"},
        {"\xEF\xBB\xBF{\"a\":1}", "\xEF\xBB\xBF{\"a\":1}"},  // the byte-order mark stays, as U+FEFF
        {"{\"a\":\"\xFF\"}", "{\"a\":\"\xEF\xBF\xBD\"}"},
        {"QMV1", ""},  // a plain file that begins with the magic is taken for a sealed one
        {"QMV1{\"plain\":\"but begins with the magic\"}", ""},
    };
    for (const Case& c : cases) {
        const std::string path = dir / "plain.json";
        Files::WriteWhole(path, c.bytes);
        EXPECT_EQ(Vault::ReadMaybeSealed(path), c.text) << c.bytes;
    }
}

TEST(Vault, FailuresThatReachTheCaller) {
    TempDir dir;
    // A missing file and a folder raise errors, so a caller can tell them from a store that reads
    // empty.
    EXPECT_THROW(Vault::ReadMaybeSealed(dir / "missing.json"), std::system_error);
    EXPECT_THROW(Vault::ReadMaybeSealed(dir.Path()), std::system_error);

    Vault::Bytes sealed;
    {
        AsIdentity id("machine-a:1000");
        sealed = Vault::Seal("x");
    }
    const auto previous =
        Identity::SetSource([]() -> std::string { throw std::runtime_error("no identity"); });
    // Seal lets the source's exception through, while the read below turns the same failure into
    // an empty string.
    EXPECT_THROW(Vault::Seal("x"), std::runtime_error);
    Files::WriteWhole(dir / "s", sealed);
    EXPECT_EQ(Vault::ReadMaybeSealed(dir / "s"), "") << "an open that fails for any reason reads empty";
    Identity::SetSource(previous);
}

TEST(Vault, FilesOfManyMegabytesReadWhole) {
    TempDir dir;
    AsIdentity id("machine-a:1000");
    std::string text;
    for (int i = 0; text.size() < 2'600'000; ++i)
        text += "{\"k" + std::to_string(i) + "\":\"\xC3\xA9t\xC3\xA9\"},";
    const std::string path = dir / "big.json";
    const Vault::Bytes sealed = Vault::Seal(text);
    Files::WriteWhole(path, sealed);
    // EXPECT_TRUE keeps a failure from printing megabytes of both strings, as EXPECT_EQ would.
    EXPECT_TRUE(Vault::ReadMaybeSealed(path) == text);
    // Damage in the middle or at the last byte must void the whole text, with none of the earlier
    // part returned.
    for (size_t at : {sealed.size() / 2, sealed.size() - 1}) {
        Vault::Bytes altered = sealed;
        altered[at] ^= 0x40;
        Files::WriteWhole(path, altered);
        EXPECT_EQ(Vault::ReadMaybeSealed(path), "") << "byte " << at;
    }
    Files::WriteWhole(path, text);
    EXPECT_TRUE(Vault::ReadMaybeSealed(path) == text);
}
