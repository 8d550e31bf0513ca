// CBC deciphering of 64 blocks at a time with AVX-512 byte permutations.
//
// Plane form: the expanded halves of 64 blocks are transposed so that
// 64-byte vector j holds byte j of every block's expanded half, shifted
// right by two: the six-bit group that meets S-box j+1 in the low six bits
// of each byte, which is exactly the index vpermb reads. A round is then,
// for each S-box s, index = plane s of R ^ key group s, and for each of the
// six planes j of the next expanded half that S-box s reaches through P and
// E, one vpermb of a 64-entry table (byte j of the combined substitution
// entries, in plane form) XORed into plane j of L: 48 permutations, 8 XORs
// and 24 three-way XORs a round for 64 blocks, against about 21 integer
// operations a round for each block on the scalar path. IP and IP^-1 are
// bit-matrix transposes (GFNI) on eight blocks at a time, between which the
// halves are transposed into planes and back.
#include "cryptolib/machine/machine.h"
#include "cryptolib/symmetric/des_core.h"

#if DES_VECTOR_BUILT
// GCC 12 takes the intrinsics' own undefined-value idiom for a use of an
// uninitialised variable once they are inlined here.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include <type_traits>
#include <utility>

namespace {

// Each group of the expanded half is reached by six of the eight S-boxes
// (its six bits come, through E and P, from six different S-box outputs);
// make_reach checks it, and the rounds rely on it.
constexpr int reach_per_plane = 6;
constexpr int reach_total = 8 * reach_per_plane;

struct Reach {
  uint8_t box[reach_total];    // S-box 0..7 of pair p
  uint8_t plane[reach_total];  // plane 0..7 of the half it reaches
};

// Whether S-box s's output reaches group j of E(P(.)): bit i of group j is
// bit E[6j + i] of the P output, which is S output bit P[E[6j + i] - 1].
constexpr bool reaches(int s, int j) {
  for (int i = 0; i < 6; ++i) {
    const int sbit = des_p_table[des_e_table[6 * j + i] - 1];
    if (sbit > 4 * s && sbit <= 4 * s + 4) return true;
  }
  return false;
}

// The pairs ordered by plane: those of plane j are pairs 6j .. 6j + 5.
constexpr Reach make_reach() {
  Reach r{};
  int n = 0;
  for (int j = 0; j < 8; ++j) {
    for (int s = 0; s < 8; ++s)
      if (reaches(s, j)) {
        if (n == reach_per_plane * (j + 1)) throw "a group is reached by more than six S-boxes";
        r.box[n] = static_cast<uint8_t>(s);
        r.plane[n] = static_cast<uint8_t>(j);
        ++n;
      }
    if (n != reach_per_plane * (j + 1)) throw "a group is reached by fewer than six S-boxes";
  }
  return r;
}
constexpr Reach reach = make_reach();

// table[p][x] = byte plane[p] of the combined entry of S-box box[p] for the
// six-bit input x, in plane form; computed at compile time from the same
// derivation as des_sp.
struct alignas(64) PlaneTables {
  uint8_t table[reach_total][64];
};

constexpr PlaneTables make_plane_tables() {
  const des_sp_tables sp = des_make_sp();
  PlaneTables t{};
  for (int p = 0; p < reach_total; ++p)
    for (int x = 0; x < 64; ++x)
      t.table[p][x] = static_cast<uint8_t>((sp.box[reach.box[p]][x] >> (8 * reach.plane[p])) >> 2);
  return t;
}
constinit const PlaneTables plane_tables = make_plane_tables();

// Everything from here to the end of the namespace is compiled for the
// vector instructions; the entry points after it are baseline code, safe to
// call on any processor.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512bw,avx512vbmi,gfni"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512vbmi,gfni")
#endif

// Calls f(std::integral_constant<int, i>) for i = 0..N-1, so that every
// index into the arrays of vectors is a constant the compiler sees before it
// allocates registers (loops unrolled later leave the arrays in memory).
template <class F, int... I>
[[gnu::always_inline]] inline void each(F&& f, std::integer_sequence<int, I...>) {
  (f(std::integral_constant<int, I>{}), ...);
}
template <int N, class F>
[[gnu::always_inline]] inline void each(F&& f) {
  each(f, std::make_integer_sequence<int, N>{});
}

// The eight planes of one half of 64 blocks.
struct Planes {
  __m512i v[8];
};

// One round: out ^= f(in, key) in plane form; `key` holds the eight groups
// of the round key in plane form, each repeated in the four bytes of a word.
[[gnu::always_inline]] inline void round_planes(Planes& out, const Planes& in, const uint32_t* key) {
  Planes index;
  each<8>([&](auto s) { index.v[s] = _mm512_xor_si512(in.v[s], _mm512_set1_epi32(static_cast<int>(key[s]))); });
  each<8>([&](auto j) {
    constexpr int p = reach_per_plane * j;
    const __m512i* t = reinterpret_cast<const __m512i*>(plane_tables.table[p]);
    auto lookup = [&](auto q) {
      return _mm512_permutexvar_epi8(index.v[reach.box[p + q]], _mm512_load_si512(t + q));
    };
    const __m512i a = lookup(std::integral_constant<int, 0>{}), b = lookup(std::integral_constant<int, 1>{}),
                  c = lookup(std::integral_constant<int, 2>{}), d = lookup(std::integral_constant<int, 3>{}),
                  e = lookup(std::integral_constant<int, 4>{}), f = lookup(std::integral_constant<int, 5>{});
    // 0x96 is the three-way XOR.
    const __m512i x = _mm512_ternarylogic_epi64(a, b, c, 0x96);
    const __m512i y = _mm512_ternarylogic_epi64(d, e, f, 0x96);
    out.v[j] = _mm512_ternarylogic_epi64(out.v[j], x, y, 0x96);
  });
}

// Byte order within a 64-byte vector of eight 8-byte words that swaps the
// roles of word and byte: byte 8j + b of the result is byte 8b + j of the
// source (its own inverse).
struct ByteOrder {
  alignas(64) uint8_t index[64];
};

constexpr ByteOrder make_byte_order() {
  ByteOrder t{};
  for (int j = 0; j < 8; ++j)
    for (int b = 0; b < 8; ++b) t.index[8 * j + b] = static_cast<uint8_t>(8 * b + j);
  return t;
}
constexpr ByteOrder byte_order = make_byte_order();

// 8x8 transpose of 64-bit words across the eight vectors (its own inverse):
// word k of v[j] becomes word j of v[k]. Three butterfly stages; the stage
// for bit d exchanges the words whose index has bit d set in the vectors
// where bit d is clear with the words whose index has it clear in the
// vectors where it is set. index[stage][0] gathers the new v[k],
// index[stage][1] the new v[k | d] (indices 8.. select the second source).
struct Butterfly {
  alignas(64) int64_t index[3][2][8];
};

constexpr Butterfly make_butterfly() {
  Butterfly t{};
  for (int stage = 0; stage < 3; ++stage) {
    const int d = 4 >> stage;
    for (int w = 0; w < 8; ++w) {
      const bool high = (w & d) != 0;
      t.index[stage][0][w] = high ? 8 + w - d : w;
      t.index[stage][1][w] = high ? 8 + w : w + d;
    }
  }
  return t;
}
constexpr Butterfly butterfly = make_butterfly();

[[gnu::always_inline]] inline void transpose_words(Planes& v) {
  each<3>([&](auto stage) {
    constexpr int d = 4 >> stage;
    const __m512i lo = _mm512_load_si512(butterfly.index[stage][0]);
    const __m512i hi = _mm512_load_si512(butterfly.index[stage][1]);
    each<8>([&](auto k) {
      if constexpr ((k & d) == 0) {
        const __m512i a = v.v[k], b = v.v[k | d];
        v.v[k] = _mm512_permutex2var_epi64(a, lo, b);
        v.v[k | d] = _mm512_permutex2var_epi64(a, hi, b);
      }
    });
  });
}

// IP and IP^-1 on eight blocks at a time, one block to each 64-bit word,
// through bit-matrix transposes. GF2P8AFFINEQB with a block as its matrix
// operand and the byte 1 << k as its source yields the byte whose bit i is
// bit k of the block's byte 7 - i: a column of the block's 8x8 bit matrix.
// IP's halves are such columns (L: FIPS bit positions 2, 4, 6, 8 of the
// bytes 7..0; R: positions 1, 3, 5, 7), so with the bytes of each block
// reversed first, one transpose gives L (or R) as a 32-bit number, FIPS bit
// 1 most significant, twice over in the word. VPMULTISHIFTQB then cuts the
// eight six-bit groups of E out of it (wrapping around the doubled half),
// which is the plane form straight away. IP^-1 runs the other way: the four
// middle bits of each group are the half's nibbles, gathered back into a
// number by two affine bit moves and two byte permutations, the two halves'
// bytes laid out as the columns again, and one more transpose.
struct BitMoves {
  alignas(64) uint8_t reverse[64];     // the bytes of each word reversed
  alignas(64) uint8_t columns_l[64];   // 1 << k for the columns that make L
  alignas(64) uint8_t columns_r[64];   // and those that make R
  alignas(64) uint8_t groups[64];      // the offset of each group of E in L L
  alignas(64) uint8_t high_from[64];   // group giving the high nibble of byte m
  alignas(64) uint8_t low_from[64];    // group giving the low nibble of byte m
  alignas(64) uint8_t columns[64];     // the halves' bytes in column order
  alignas(64) uint8_t units[64];       // 1 << m for byte m
  alignas(64) uint64_t to_high[8];     // bits 1..4 of a byte to bits 4..7
  alignas(64) uint64_t to_low[8];      // bits 1..4 of a byte to bits 0..3
};

constexpr BitMoves make_bit_moves() {
  BitMoves t{};
  uint64_t high = 0, low = 0;
  for (int i = 0; i < 8; ++i) {
    // Result bit i of the affine map is the parity of matrix byte 7 - i
    // with the source byte.
    if (i >= 4) high |= uint64_t{1} << (8 * (7 - i) + (i - 3));
    if (i < 4) low |= uint64_t{1} << (8 * (7 - i) + (i + 1));
  }
  for (int q = 0; q < 8; ++q) {
    t.to_high[q] = high;
    t.to_low[q] = low;
    for (int m = 0; m < 8; ++m) {
      const int at = 8 * q + m;
      t.reverse[at] = static_cast<uint8_t>(8 * q + 7 - m);
      t.columns_l[at] = static_cast<uint8_t>(1 << (2 * (m & 3)));
      t.columns_r[at] = static_cast<uint8_t>(1 << (2 * (m & 3) + 1));
      // Group m holds half bits 4m .. 4m+5 (bit 0 meaning bit 32), the
      // last of them, as the least significant bit, at number bit 27 - 4m.
      t.groups[at] = static_cast<uint8_t>((27 - 4 * m) & 63);
      t.high_from[at] = static_cast<uint8_t>(8 * q + (m < 4 ? 6 - 2 * m : 0));
      t.low_from[at] = static_cast<uint8_t>(8 * q + (m < 4 ? 7 - 2 * m : 0));
      // Column 7 - m: odd m from the left half of the pre-output (byte
      // 3 - (m - 1) / 2 of its number), even m from the right half.
      t.columns[at] = static_cast<uint8_t>(m & 1 ? 8 * q + 3 - (m - 1) / 2 : 64 + 8 * q + 3 - m / 2);
      t.units[at] = static_cast<uint8_t>(1 << m);
    }
  }
  return t;
}
constexpr BitMoves bit_moves = make_bit_moves();

inline __m512i load_moves(const void* p) { return _mm512_load_si512(p); }

// IP of the eight blocks at p into their expanded halves in plane form, one
// word per block.
[[gnu::always_inline]] inline void ip_eight(const uint8_t* p, __m512i& l, __m512i& r) {
  const __m512i six = _mm512_set1_epi8(0x3F);
  const __m512i x = _mm512_permutexvar_epi8(load_moves(bit_moves.reverse), _mm512_loadu_si512(p));
  const __m512i lh = _mm512_gf2p8affine_epi64_epi8(load_moves(bit_moves.columns_l), x, 0);
  const __m512i rh = _mm512_gf2p8affine_epi64_epi8(load_moves(bit_moves.columns_r), x, 0);
  l = _mm512_and_si512(_mm512_multishift_epi64_epi8(load_moves(bit_moves.groups), lh), six);
  r = _mm512_and_si512(_mm512_multishift_epi64_epi8(load_moves(bit_moves.groups), rh), six);
}

// The half, as a 32-bit number in each word's low bytes, from its
// expanded form in plane form.
[[gnu::always_inline]] inline __m512i half_number(__m512i e) {
  const __m512i high = _mm512_gf2p8affine_epi64_epi8(e, load_moves(bit_moves.to_high), 0);
  const __m512i low = _mm512_gf2p8affine_epi64_epi8(e, load_moves(bit_moves.to_low), 0);
  return _mm512_or_si512(_mm512_permutexvar_epi8(load_moves(bit_moves.high_from), high),
                         _mm512_permutexvar_epi8(load_moves(bit_moves.low_from), low));
}

// The exchange and IP^-1: the eight output blocks of the pre-output R L from
// the expanded halves r and l (plane form, one word per block).
[[gnu::always_inline]] inline __m512i fp_eight(__m512i r, __m512i l) {
  const __m512i cols = _mm512_permutex2var_epi8(half_number(r), load_moves(bit_moves.columns), half_number(l));
  return _mm512_gf2p8affine_epi64_epi8(load_moves(bit_moves.units), cols, 0);
}

// Words of 64 blocks (word b of vector k for block 8k + b) into the eight
// planes, and back; the same exchange both ways.
[[gnu::always_inline]] inline void words_planes(Planes& v, __m512i order) {
  each<8>([&](auto k) { v.v[k] = _mm512_permutexvar_epi8(order, v.v[k]); });
  transpose_words(v);
}

[[gnu::always_inline]] inline void planes_words(Planes& v, __m512i order) {
  transpose_words(v);
  each<8>([&](auto k) { v.v[k] = _mm512_permutexvar_epi8(order, v.v[k]); });
}

[[gnu::noinline]] void decipher_groups(const uint32_t* keys, int rounds, uint8_t* chain, uint8_t*& buf,
                                       size_t& blocks) {
  const __m512i order = _mm512_load_si512(byte_order.index);
  uint64_t c = des_load(chain);
  for (; blocks >= des_vector_blocks; blocks -= des_vector_blocks, buf += 8 * des_vector_blocks) {
    Planes l, r;
    each<8>([&](auto k) { ip_eight(buf + 64 * k, l.v[k], r.v[k]); });
    words_planes(l, order);
    words_planes(r, order);
    for (int i = 0; i < rounds; i += 2) {
      round_planes(l, r, keys + 8 * i);
      round_planes(r, l, keys + 8 * (i + 1));
    }
    planes_words(l, order);
    planes_words(r, order);
    // CBC in place: block b takes cipher block b - 1, so the vectors are
    // written from the last back, each before the one that reads its bytes.
    const uint64_t last = des_load(buf + 8 * (des_vector_blocks - 1));
    each<8>([&](auto n) {
      constexpr int k = 7 - n;
      const __m512i before = k > 0 ? _mm512_loadu_si512(buf + 64 * k - 8)
                                   : _mm512_alignr_epi64(_mm512_loadu_si512(buf),
                                                         _mm512_set1_epi64(static_cast<long long>(c)), 7);
      _mm512_storeu_si512(buf + 64 * k, _mm512_xor_si512(fp_eight(r.v[k], l.v[k]), before));
    });
    c = last;
  }
  des_store(chain, c);
  // Every vector register that held a key group, or an index made from one,
  // is cleared before returning.
  __asm__ volatile(
      "vpxord %%zmm0, %%zmm0, %%zmm0\n\tvpxord %%zmm1, %%zmm1, %%zmm1\n\t"
      "vpxord %%zmm2, %%zmm2, %%zmm2\n\tvpxord %%zmm3, %%zmm3, %%zmm3\n\t"
      "vpxord %%zmm4, %%zmm4, %%zmm4\n\tvpxord %%zmm5, %%zmm5, %%zmm5\n\t"
      "vpxord %%zmm6, %%zmm6, %%zmm6\n\tvpxord %%zmm7, %%zmm7, %%zmm7\n\t"
      "vpxord %%zmm8, %%zmm8, %%zmm8\n\tvpxord %%zmm9, %%zmm9, %%zmm9\n\t"
      "vpxord %%zmm10, %%zmm10, %%zmm10\n\tvpxord %%zmm11, %%zmm11, %%zmm11\n\t"
      "vpxord %%zmm12, %%zmm12, %%zmm12\n\tvpxord %%zmm13, %%zmm13, %%zmm13\n\t"
      "vpxord %%zmm14, %%zmm14, %%zmm14\n\tvpxord %%zmm15, %%zmm15, %%zmm15\n\t"
      "vpxord %%zmm16, %%zmm16, %%zmm16\n\tvpxord %%zmm17, %%zmm17, %%zmm17\n\t"
      "vpxord %%zmm18, %%zmm18, %%zmm18\n\tvpxord %%zmm19, %%zmm19, %%zmm19\n\t"
      "vpxord %%zmm20, %%zmm20, %%zmm20\n\tvpxord %%zmm21, %%zmm21, %%zmm21\n\t"
      "vpxord %%zmm22, %%zmm22, %%zmm22\n\tvpxord %%zmm23, %%zmm23, %%zmm23\n\t"
      "vpxord %%zmm24, %%zmm24, %%zmm24\n\tvpxord %%zmm25, %%zmm25, %%zmm25\n\t"
      "vpxord %%zmm26, %%zmm26, %%zmm26\n\tvpxord %%zmm27, %%zmm27, %%zmm27\n\t"
      "vpxord %%zmm28, %%zmm28, %%zmm28\n\tvpxord %%zmm29, %%zmm29, %%zmm29\n\t"
      "vpxord %%zmm30, %%zmm30, %%zmm30\n\tvpxord %%zmm31, %%zmm31, %%zmm31\n\t"
      "vzeroupper" ::
          : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11",
            "xmm12", "xmm13", "xmm14", "xmm15", "xmm16", "xmm17", "xmm18", "xmm19", "xmm20", "xmm21", "xmm22",
            "xmm23", "xmm24", "xmm25", "xmm26", "xmm27", "xmm28", "xmm29", "xmm30", "xmm31");
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

}  // namespace

bool des_vector_supported() { return cpu_has_avx512_vbmi_gfni(); }

void des_vector_decipher(const uint64_t* keys, int rounds, uint8_t* chain, uint8_t*& buf, size_t& blocks) {
  // Each round key's eight groups in plane form, each repeated over a word
  // for the broadcast; secret, so wiped before returning.
  uint32_t groups[48 * 8];
  for (int i = 0; i < rounds; ++i)
    for (int s = 0; s < 8; ++s) groups[8 * i + s] = static_cast<uint32_t>((keys[i] >> (8 * s + 2)) & 0x3F) * 0x01010101u;
  decipher_groups(groups, rounds, chain, buf, blocks);
  // A tail shorter than a group goes through the same rounds padded to a
  // whole group when that costs less than the scalar rounds would, so that a
  // run cut into slices is not left with a slow end in every slice.
  const size_t tail_min = rounds == 48 ? des_vector_tail_triple : des_vector_tail_single;
  if (blocks >= tail_min && blocks < des_vector_blocks) {
    uint8_t padded[8 * des_vector_blocks] = {};
    std::memcpy(padded, buf, 8 * blocks);
    uint8_t* at = padded;
    size_t whole = des_vector_blocks;
    uint8_t last[8];
    std::memcpy(last, buf + 8 * (blocks - 1), 8);
    decipher_groups(groups, rounds, chain, at, whole);
    std::memcpy(buf, padded, 8 * blocks);
    std::memcpy(chain, last, 8);
    buf += 8 * blocks;
    blocks = 0;
    secure_wipe(padded, sizeof padded);
  }
  secure_wipe(groups, sizeof groups);
}

#else

bool des_vector_supported() { return false; }

void des_vector_decipher(const uint64_t*, int, uint8_t*, uint8_t*&, size_t&) {}

#endif
