// The DES block transform on halves in expanded form, internal to the
// symmetric module. Blocks are 64-bit words loaded little-endian from the 8
// bytes in memory order; everything is inline so that the chaining loops of
// des_cbc.cpp keep their state in registers.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "cryptolib/symmetric/des.h"
#include "cryptolib/symmetric/des_tables.h"

inline uint64_t des_load(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

inline void des_store(uint8_t* p, uint64_t v) {
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  std::memcpy(p, &v, 8);
}

// The address of a table, hidden from the optimiser. Position-independent
// code cannot add an index register to a symbol's address, so the compiler
// otherwise materialises one base register for every row of a table it
// indexes (eight for the S-boxes, sixteen for IP) and spills most of them;
// from one opaque base every row is a constant displacement.
template <class T>
[[gnu::always_inline]] inline const char* des_table_base(const T& table) {
  const char* p = reinterpret_cast<const char*>(&table);
  __asm__("" : "+r"(p));
  return p;
}

// Entry of S-box `s` for the round-key-form byte b (its entry lies at byte
// offset 2b of the row), with sp = des_table_base(des_sp).
[[gnu::always_inline]] inline uint64_t des_sp_at(const char* sp, int s, uint64_t b) {
  uint64_t v;
  std::memcpy(&v, sp + sizeof des_sp.box[0] * s + 2 * b, 8);
  return v;
}

// Keeps the compiler from re-associating a XOR tree into one long chain
// (which it otherwise does, costing five serial XORs a round).
[[gnu::always_inline]] inline uint64_t des_keep(uint64_t v) {
  __asm__("" : "+r"(v));
  return v;
}

// S(E(R) ^ K) through P and E in expanded form, from t = E(R) ^ K, XORed
// with `early` (a value ready before the lookups). The eight entries are
// combined as they can arrive, two loads a cycle: pairs first, `early`
// folded into the first pair, so a round waits on four XORs after its last
// loads rather than on a balanced tree and one more XOR.
[[gnu::always_inline]] inline uint64_t des_sbox_with(const char* sp, uint64_t t, uint64_t early) {
  uint64_t a = des_keep(des_sp_at(sp, 0, t & 0xFF) ^ des_sp_at(sp, 1, (t >> 8) & 0xFF));
  uint64_t b = des_keep(des_sp_at(sp, 2, (t >> 16) & 0xFF) ^ des_sp_at(sp, 3, (t >> 24) & 0xFF));
  uint64_t c = des_keep(des_sp_at(sp, 4, (t >> 32) & 0xFF) ^ des_sp_at(sp, 5, (t >> 40) & 0xFF));
  uint64_t d = des_keep(des_sp_at(sp, 6, (t >> 48) & 0xFF) ^ des_sp_at(sp, 7, t >> 56));
  return des_keep(des_keep(des_keep(a ^ early) ^ b) ^ c) ^ d;
}

// S(E(R) ^ K) alone, for the interleaved rounds where two blocks share the
// processor and the order of the XORs matters less.
[[gnu::always_inline]] inline uint64_t des_sbox(const char* sp, uint64_t t) {
  uint64_t a = des_keep(des_sp_at(sp, 0, t & 0xFF) ^ des_sp_at(sp, 1, (t >> 8) & 0xFF));
  uint64_t b = des_keep(des_sp_at(sp, 2, (t >> 16) & 0xFF) ^ des_sp_at(sp, 3, (t >> 24) & 0xFF));
  uint64_t c = des_keep(des_sp_at(sp, 4, (t >> 32) & 0xFF) ^ des_sp_at(sp, 5, (t >> 40) & 0xFF));
  uint64_t d = des_keep(des_sp_at(sp, 6, (t >> 48) & 0xFF) ^ des_sp_at(sp, 7, t >> 56));
  return des_keep(a ^ b) ^ des_keep(c ^ d);
}

// Round key i of the schedule, i = 0..15 counted in the direction of travel.
template <bool Forward>
[[gnu::always_inline]] inline uint64_t des_round_key(const des_schedule* s, int i) {
  return des_load(s->k[Forward ? i : 15 - i]);
}

// Rounds First..Last-1 (counted from 0 in the direction of travel) of a
// pass of sixteen rounds L' = R, R' = L ^ f(R, K) with the schedule's keys in
// order K1..K16 (Forward) or K16..K1; on entry and on exit l and r hold L and
// R of the same round index. t carries the next round's S-box input R ^ K
// from call to call: r ^ des_round_key(s, 0) before round 0; it is spent
// after round 15. sp = des_table_base(des_sp). A caller runs a pass in
// pieces to put other work between them.
//
// The next round's input R' ^ K' is formed as f ^ (L ^ K'), with L ^ K'
// ready early, so that only one XOR separates the lookups of one round from
// the index of the next; R' itself is formed beside it.
template <bool Forward, int First, int Last>
[[gnu::always_inline]] inline void des_round_range(const char* sp, const des_schedule* s, uint64_t& l,
                                                   uint64_t& r, uint64_t& t) {
#pragma GCC unroll 16
  for (int i = First; i < Last; ++i) {
    // R' = L ^ f and the next index R' ^ K' = f ^ (L ^ K'), both from f.
    const uint64_t lk = i < 15 ? des_keep(l ^ des_round_key<Forward>(s, i + 1)) : l;
    const uint64_t next = des_sbox_with(sp, t, lk);
    t = next;
    l = r;
    r = i < 15 ? next ^ des_round_key<Forward>(s, i + 1) : next;
  }
}

// The whole pass of sixteen rounds.
template <bool Forward>
[[gnu::always_inline]] inline void des_rounds16(const des_schedule* s, uint64_t& l, uint64_t& r) {
  uint64_t t = r ^ des_round_key<Forward>(s, 0);
  des_round_range<Forward, 0, 16>(des_table_base(des_sp), s, l, r, t);
}

// The same on two independent blocks at once, interleaved round by round so
// that the processor overlaps their lookups (used where no chain links the
// blocks: CBC deciphering).
template <bool Forward>
[[gnu::always_inline]] inline void des_rounds16_x2(const des_schedule* s, uint64_t& l0, uint64_t& r0,
                                                   uint64_t& l1, uint64_t& r1) {
  const char* sp = des_table_base(des_sp);
  uint64_t k = des_round_key<Forward>(s, 0);
  uint64_t t0 = r0 ^ k, t1 = r1 ^ k;
#pragma GCC unroll 16
  for (int i = 0; i < 16; ++i) {
    uint64_t f0 = des_sbox(sp, t0), f1 = des_sbox(sp, t1);
    if (i < 15) {
      k = des_round_key<Forward>(s, i + 1);
      t0 = f0 ^ des_keep(l0 ^ k);
      t1 = f1 ^ des_keep(l1 ^ k);
    }
    uint64_t next0 = l0 ^ f0, next1 = l1 ^ f1;
    l0 = r0;
    r0 = next0;
    l1 = r1;
    r1 = next1;
  }
}

// acc ^= S(E(R) ^ K) through P and E in expanded form, for the expanded
// half R and its round key K: des_sbox of R ^ K folded into the
// accumulator. On x86-64 the eight indices of t = R ^ K are taken two at a
// time as the low and the high byte of t's low 16 bits (one movzx each; the
// scaled address does the doubling), t shifting on by 16 between pairs:
// eleven integer operations for the eight indices, about half of what the
// compiler makes of the shifts and masks, and the key is read from memory
// so that it holds no register. The high-byte form needs t in one of a, b,
// c, d and the index taken from it in a register encodable without a REX
// prefix. Elsewhere it is the portable des_sbox.
[[gnu::always_inline]] inline void des_sbox_xor_into(uint64_t& acc, uint64_t half, const uint64_t* key) {
#if defined(__x86_64__) && defined(__GNUC__)
  uint64_t t, lo, hi;
  __asm__(
      "movq %[half], %[t]\n\t"
      "xorq %[key], %[t]\n\t"
      "movzbl %b[t], %k[lo]\n\t"
      "movzbl %h[t], %k[hi]\n\t"
      "shrq $16, %[t]\n\t"
      "xorq (%[base],%[lo],2), %[acc]\n\t"
      "xorq 512(%[base],%[hi],2), %[acc]\n\t"
      "movzbl %b[t], %k[lo]\n\t"
      "movzbl %h[t], %k[hi]\n\t"
      "shrq $16, %[t]\n\t"
      "xorq 1024(%[base],%[lo],2), %[acc]\n\t"
      "xorq 1536(%[base],%[hi],2), %[acc]\n\t"
      "movzbl %b[t], %k[lo]\n\t"
      "movzbl %h[t], %k[hi]\n\t"
      "shrq $16, %[t]\n\t"
      "xorq 2048(%[base],%[lo],2), %[acc]\n\t"
      "xorq 2560(%[base],%[hi],2), %[acc]\n\t"
      "movzbl %b[t], %k[lo]\n\t"
      "movzbl %h[t], %k[hi]\n\t"
      "xorq 3072(%[base],%[lo],2), %[acc]\n\t"
      "xorq 3584(%[base],%[hi],2), %[acc]"
      : [acc] "+r"(acc), [t] "=&Q"(t), [lo] "=&r"(lo), [hi] "=&R"(hi)
      : [half] "r"(half), [key] "m"(*key), [base] "r"(des_sp.box), "m"(des_sp));
#else
  acc ^= des_sbox(des_table_base(des_sp), half ^ *key);
#endif
}

// IP of the block x, straight into expanded halves. Nibble q's entry lies at
// byte offset 256q + 16v, and 16v is the nibble shifted to bits 4..7.
[[gnu::always_inline]] inline void des_ip(uint64_t x, uint64_t& l, uint64_t& r) {
  const char* base = des_table_base(des_ip_expand);
  uint64_t el[4] = {}, er[4] = {};
#pragma GCC unroll 16
  for (int q = 0; q < 16; ++q) {
    uint64_t off = 256 * q + (q == 0 ? (x << 4) & 0xF0 : (x >> (4 * q - 4)) & 0xF0);
    uint64_t a, b;
    std::memcpy(&a, base + off, 8);
    std::memcpy(&b, base + off + 8, 8);
    el[q & 3] ^= a;
    er[q & 3] ^= b;
  }
  l = des_keep(el[0] ^ el[1]) ^ des_keep(el[2] ^ el[3]);
  r = des_keep(er[0] ^ er[1]) ^ des_keep(er[2] ^ er[3]);
}

// The exchange and IP^-1: the output block of the pre-output R L, from the
// expanded halves r (left half of the pre-output) and l. Nibble m's entry
// lies at byte offset 128m + 8v, and 8v is byte m masked to its bits 6..3.
[[gnu::always_inline]] inline uint64_t des_fp(uint64_t r, uint64_t l) {
  const char* base = des_table_base(des_fp_expand);
  uint64_t out[4] = {};
#pragma GCC unroll 8
  for (int m = 0; m < 8; ++m) {
    uint64_t a, b;
    std::memcpy(&a, base + 128 * m + ((r >> (8 * m)) & 0x78), 8);
    std::memcpy(&b, base + 128 * (m + 8) + ((l >> (8 * m)) & 0x78), 8);
    out[m & 1] ^= a;
    out[2 + (m & 1)] ^= b;
  }
  return des_keep(out[0] ^ out[1]) ^ des_keep(out[2] ^ out[3]);
}

// FIPS 46 under schedule 1.
inline uint64_t des_encrypt_block(uint64_t x) {
  uint64_t l, r;
  des_ip(x, l, r);
  des_rounds16<true>(&des_schedule_1, l, r);
  return des_fp(r, l);
}

inline uint64_t des_decrypt_block(uint64_t x) {
  uint64_t l, r;
  des_ip(x, l, r);
  des_rounds16<false>(&des_schedule_1, l, r);
  return des_fp(r, l);
}

// The triple composition T and its inverse (see des.h).
inline uint64_t des3_encrypt_block(uint64_t x) {
  uint64_t l, r;
  des_ip(x, l, r);
  des_rounds16<true>(&des_schedule_1, l, r);
  des_rounds16<false>(&des_schedule_2, l, r);
  des_rounds16<true>(&des_schedule_3, l, r);
  return des_fp(r, l);
}

inline uint64_t des3_decrypt_block(uint64_t x) {
  uint64_t l, r;
  des_ip(x, l, r);
  des_rounds16<false>(&des_schedule_3, l, r);
  des_rounds16<true>(&des_schedule_2, l, r);
  des_rounds16<false>(&des_schedule_1, l, r);
  return des_fp(r, l);
}

// CBC over `blocks` consecutive 8-byte blocks at `buf`, in place, through the
// 8-byte chaining register `chain` (held in a register across the run and
// stored back at the end); single DES under schedule 1, or T when `triple`.
// Same contracts per block as des_encipher_cbc / des3_encipher_cbc and the
// decipher routines.
void des_cbc_encipher_run(uint8_t* chain, uint8_t* buf, size_t blocks, bool triple);
void des_cbc_decipher_run(uint8_t* chain, uint8_t* buf, size_t blocks, bool triple);

// Two blocks at once: x[0], x[1] := DES_1^-1 or T^-1 of them.
inline void des_decrypt_block_x2(uint64_t* x) {
  uint64_t l0, r0, l1, r1;
  des_ip(x[0], l0, r0);
  des_ip(x[1], l1, r1);
  des_rounds16_x2<false>(&des_schedule_1, l0, r0, l1, r1);
  x[0] = des_fp(r0, l0);
  x[1] = des_fp(r1, l1);
}

inline void des3_decrypt_block_x2(uint64_t* x) {
  uint64_t l0, r0, l1, r1;
  des_ip(x[0], l0, r0);
  des_ip(x[1], l1, r1);
  des_rounds16_x2<false>(&des_schedule_3, l0, r0, l1, r1);
  des_rounds16_x2<true>(&des_schedule_2, l0, r0, l1, r1);
  des_rounds16_x2<false>(&des_schedule_1, l0, r0, l1, r1);
  x[0] = des_fp(r0, l0);
  x[1] = des_fp(r1, l1);
}

// The wide deciphering path (des_vector.cpp): 64 blocks at a time, their
// expanded halves transposed into byte planes so that a round is a few dozen
// AVX-512 byte permutations for all 64. It is built on x86-64 with GCC or
// Clang (functions compiled for the instructions they use, the rest of the
// build staying baseline) and used only where des_vector_supported().
#if defined(__x86_64__) && defined(__GNUC__)
#define DES_VECTOR_BUILT 1
#else
#define DES_VECTOR_BUILT 0
#endif
inline constexpr size_t des_vector_blocks = 64;
// The shortest runs worth the wide path: a padded group of 64 costs about as
// much as this many blocks through the scalar rounds (measured on x86-64
// with AVX-512: 6 blocks of triple DES, 9 of single DES).
inline constexpr size_t des_vector_tail_triple = 6;
inline constexpr size_t des_vector_tail_single = 9;

// True when the processor has AVX-512 F, BW and VBMI and GFNI, and the
// operating system saves the AVX-512 registers.
bool des_vector_supported();

// Whether des_decipher_blocks takes the wide path: des_vector_supported(),
// decided once when the program starts. Tests clear it to run the scalar
// path on the same machine; nothing else writes it.
extern bool des_vector_enabled;

// CBC deciphering of the whole groups of des_vector_blocks blocks at the
// start of the run, and of a tail long enough to be worth a padded group,
// through `rounds` (16 or 48) rounds with the round keys keys[0..rounds-1]
// in the order used (des_load form); advances buf and blocks past the
// blocks done and leaves `chain` holding the last ciphertext block of them.
// The same bytes as the scalar routines. Only where des_vector_supported().
void des_vector_decipher(const uint64_t* keys, int rounds, uint8_t* chain, uint8_t*& buf, size_t& blocks);
