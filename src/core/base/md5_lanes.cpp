// MD5 of many short texts side by side: each lane of a 16-wide vector of 32-bit words carries
// one digest through the same rounds. A scan makes a key for most of its lines, and one digest
// at a time leaves most of the processor idle. Texts of more than kMaxBlocks blocks, and
// batches of one, go through Md5HexTo.

#include "core/base/md5.h"

#include <cstdint>
#include <cstring>

namespace Tarrow::Core {

namespace {

constexpr size_t kLanes = 16;
constexpr size_t kMaxBlocks = 4;  // texts of up to 247 bytes

typedef uint32_t Vec __attribute__((vector_size(kLanes * 4)));

// A macro, not a function: a function taking these vectors would change its calling convention
// between the targets it is built for.
#define TARROW_ROTL(x, s) (((x) << (s)) | ((x) >> (32 - (s))))

constexpr uint32_t kK[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
constexpr int kS[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                        5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                        4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                        6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

struct Lanes {
    alignas(64) unsigned char text[kLanes][kMaxBlocks * 64];
    uint32_t blocks[kLanes];
};

inline uint32_t LoadLe(const unsigned char* p) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
#else
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
#endif
}

// The rounds over every lane's blocks; a lane whose text has fewer blocks keeps its state.
// Under ThreadSanitizer the clones' resolver would run, instrumented, before its runtime is up.
#if defined(__x86_64__) && defined(__linux__) && defined(__GNUC__) && !defined(__clang__) && \
    !defined(__SANITIZE_THREAD__)
__attribute__((target_clones("avx512f", "avx2", "default")))
#endif
void Rounds(const Lanes& in, uint32_t maxBlocks, Vec state[4]) {
    Vec a0 = state[0], b0 = state[1], c0 = state[2], d0 = state[3];
    for (uint32_t blk = 0; blk < maxBlocks; ++blk) {
        alignas(64) uint32_t words[16][kLanes];
        alignas(64) uint32_t live[kLanes];
        for (size_t l = 0; l < kLanes; ++l) {
            for (int w = 0; w < 16; ++w) words[w][l] = LoadLe(in.text[l] + blk * 64 + w * 4);
            live[l] = blk < in.blocks[l] ? ~0u : 0u;
        }
        Vec m[16], active;
        for (int w = 0; w < 16; ++w) std::memcpy(&m[w], words[w], sizeof(Vec));
        std::memcpy(&active, live, sizeof(Vec));
        Vec a = a0, b = b0, c = c0, d = d0;
#pragma GCC unroll 64
        for (int i = 0; i < 64; ++i) {
            Vec f;
            int g;
            if (i < 16) {
                f = d ^ (b & (c ^ d));
                g = i;
            } else if (i < 32) {
                f = c ^ (d & (b ^ c));
                g = (5 * i + 1) % 16;
            } else if (i < 48) {
                f = b ^ c ^ d;
                g = (3 * i + 5) % 16;
            } else {
                f = c ^ (b | ~d);
                g = (7 * i) % 16;
            }
            const Vec t = d;
            d = c;
            c = b;
            const Vec sum = a + f + kK[i] + m[g];
            b = b + TARROW_ROTL(sum, kS[i]);
            a = t;
        }
        a0 = ((a0 + a) & active) | (a0 & ~active);
        b0 = ((b0 + b) & active) | (b0 & ~active);
        c0 = ((c0 + c) & active) | (c0 & ~active);
        d0 = ((d0 + d) & active) | (d0 & ~active);
    }
    state[0] = a0;
    state[1] = b0;
    state[2] = c0;
    state[3] = d0;
}

// The two digits of every byte value.
struct HexPairs {
    char pair[256][2];
    constexpr HexPairs() : pair() {
        constexpr char hex[] = "0123456789abcdef";
        for (int b = 0; b < 256; ++b) {
            pair[b][0] = hex[b >> 4];
            pair[b][1] = hex[b & 15];
        }
    }
};
constexpr HexPairs kHex;

// The first `digits` (even) hexadecimal digits of a lane's digest.
void Hex(const Vec state[4], size_t lane, char* out, size_t digits) {
    for (size_t d = 0; d < digits; d += 2) {
        const uint32_t v = state[d / 8][lane];
        std::memcpy(out + d, kHex.pair[(v >> (4 * (d % 8))) & 0xff], 2);
    }
}

}  // namespace

void Md5HexMany(const std::string_view* texts, size_t n, char (*out)[32], size_t digits) {
    Lanes lanes;
    size_t idx[kLanes];
    size_t used = 0;
    uint32_t maxBlocks = 0;
    auto run = [&] {
        if (used == 1) {
            Md5HexTo(texts[idx[0]], out[idx[0]]);
        } else if (used > 1) {
            for (size_t l = used; l < kLanes; ++l) lanes.blocks[l] = 0;
            Vec state[4];
            for (size_t l = 0; l < kLanes; ++l) {
                state[0][l] = 0x67452301;
                state[1][l] = 0xefcdab89;
                state[2][l] = 0x98badcfe;
                state[3][l] = 0x10325476;
            }
            Rounds(lanes, maxBlocks, state);
            for (size_t l = 0; l < used; ++l) Hex(state, l, out[idx[l]], digits);
        }
        used = 0;
        maxBlocks = 0;
    };
    for (size_t i = 0; i < n; ++i) {
        const std::string_view t = texts[i];
        const size_t blocks = (t.size() + 8) / 64 + 1;  // text, 0x80, length
        if (blocks > kMaxBlocks) {
            Md5HexTo(t, out[i]);
            continue;
        }
        unsigned char* p = lanes.text[used];
        std::memcpy(p, t.data(), t.size());
        std::memset(p + t.size(), 0, blocks * 64 - t.size());
        p[t.size()] = 0x80;
        const uint64_t bits = static_cast<uint64_t>(t.size()) * 8;
        for (int k = 0; k < 8; ++k) p[blocks * 64 - 8 + k] = static_cast<unsigned char>(bits >> (8 * k));
        lanes.blocks[used] = static_cast<uint32_t>(blocks);
        if (blocks > maxBlocks) maxBlocks = static_cast<uint32_t>(blocks);
        idx[used++] = i;
        if (used == kLanes) run();
    }
    run();
}

#undef TARROW_ROTL

}  // namespace Tarrow::Core
