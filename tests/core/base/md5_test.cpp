/*
 * Checks Md5Hex against known digests, then uses it as the reference for Md5HexMany, which hashes
 * a batch of texts in one call.
 */
#include "core/base/md5.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <vector>

namespace Tarrow::Core {
namespace {

TEST(Md5, KnownDigests) {
    EXPECT_EQ(Md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(Md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(Md5Hex("The quick brown fox jumps over the lazy dog"), "9e107d9d372bb6826bd81d3542a419d6");
}

// Batches mix lengths around every block boundary, texts too long for a lane, and batch sizes
// that leave lanes empty; each digest must equal the one-at-a-time digest.
TEST(Md5, ManyEqualsOneAtATime) {
    std::mt19937 rng(7);
    for (size_t batch : {1u, 2u, 15u, 16u, 17u, 40u}) {
        std::vector<std::string> texts;
        // Eight batches of random bytes, NULs included, with lengths from 0 to 299.
        for (size_t i = 0; i < batch * 8; ++i) {
            std::string t(rng() % 300, '\0');
            for (char& c : t) c = static_cast<char>(rng());
            texts.push_back(std::move(t));
        }
        // MD5 padding adds at least nine bytes, so 55 is the longest text that fits one 64-byte
        // block and 56 needs a second; 119 and 247 are the same edge for two and four blocks.
        for (size_t len : {0u, 55u, 56u, 63u, 64u, 119u, 120u, 247u, 248u})
            texts.push_back(std::string(len, 'k'));
        // Nine fixed texts follow the random ones, so at batch size 16 the last call gets only 9
        // of 137.
        for (size_t at = 0; at < texts.size(); at += batch) {
            const size_t n = std::min(batch, texts.size() - at);
            std::vector<std::string_view> views(texts.begin() + at, texts.begin() + at + n);
            std::vector<std::array<char, 32>> out(n), prefix(n);
            Md5HexMany(views.data(), n, reinterpret_cast<char(*)[32]>(out.data()));
            // With a length of 14 only the first 14 hex digits are compared; the rest of each
            // entry is not looked at.
            Md5HexMany(views.data(), n, reinterpret_cast<char(*)[32]>(prefix.data()), 14);
            for (size_t i = 0; i < n; ++i) {
                EXPECT_EQ(std::string(out[i].data(), 32), Md5Hex(views[i])) << "length " << views[i].size();
                EXPECT_EQ(std::string(prefix[i].data(), 14), Md5Hex(views[i]).substr(0, 14));
            }
        }
    }
}

}  // namespace
}  // namespace Tarrow::Core
