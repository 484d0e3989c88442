#include "core/base/sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace Tarrow::Core {
namespace {

TEST(Sha256, KnownDigests) {
    EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Two blocks, and bytes that are not text: a NUL and a high byte must be hashed as they are.
    EXPECT_EQ(Sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(Sha256Hex(std::string("a\0b", 3)),
              "59b271ae1bbcb1d31d41929817f4b16fb439eb4f31520b5ad1d5ce98920a7138");
    EXPECT_EQ(Sha256Hex("\xff"), "a8100ae6aa1940d0b663bb31cd466142ebbdbd5187131b92d93818987832eb89");
}

// Fed piece by piece, the digest is that of the whole; a peek at a prefix leaves it going on.
TEST(Sha256, PiecesGiveTheDigestOfTheWholeAndPeeksDoNotEndIt) {
    const std::string text(200000, 'x');
    Sha256 d;
    d.Update(text.data(), 7);
    EXPECT_EQ(HexOf(d.Peek()), Sha256Hex(text.substr(0, 7)));
    const Sha256 atSeven = d;
    d.Update(text.data() + 7, text.size() - 7);
    EXPECT_EQ(HexOf(d.Peek()), Sha256Hex(text));
    EXPECT_EQ(HexOf(d.Peek(), 32), Sha256Hex(text).substr(0, 32));
    EXPECT_EQ(HexOf(atSeven.Peek()), Sha256Hex(text.substr(0, 7)));
    Sha256 again;
    again = atSeven;
    again.Update("y", 1);
    EXPECT_EQ(HexOf(again.Peek()), Sha256Hex(text.substr(0, 7) + "y"));
    // Taken, it starts again from nothing.
    EXPECT_EQ(HexOf(again.Take()), Sha256Hex(text.substr(0, 7) + "y"));
    again.Update("abc", 3);
    EXPECT_EQ(HexOf(again.Peek()), Sha256Hex("abc"));
}

}  // namespace
}  // namespace Tarrow::Core
