// Internal to the word-form division: division steps on 64-bit digits by
// invariant divisors, after N. Moeller and T. Granlund, "Improved division by
// invariant integers" (IEEE Trans. Computers 60, 2011), Algorithms 4-6.
// With B = 2^64 and a normalised divisor (top bit set), the reciprocal of a
// one-digit d is v = floor((B^2 - 1) / d) - B, that of a two-digit <d1, d0>
// is v = floor((B^3 - 1) / <d1, d0>) - B; a quotient digit then costs two
// multiplications and no hardware division.
#pragma once

#include "cryptolib/bignum/word_limbs.h"

inline uint64_t wn_reciprocal_word(uint64_t d) {
  return static_cast<uint64_t>(((static_cast<u128>(~d) << 64) | ~uint64_t{0}) / d);
}

inline uint64_t wn_reciprocal_3by2(uint64_t d1, uint64_t d0) {
  uint64_t v = wn_reciprocal_word(d1);
  uint64_t p = d1 * v + d0;
  if (p < d0) {
    --v;
    if (p >= d1) {
      --v;
      p -= d1;
    }
    p -= d1;
  }
  const u128 t = static_cast<u128>(v) * d0;
  const uint64_t t1 = static_cast<uint64_t>(t >> 64), t0 = static_cast<uint64_t>(t);
  p += t1;
  if (p < t1) {
    --v;
    if (p > d1 || (p == d1 && t0 >= d0)) --v;
  }
  return v;
}

// q := floor(<u1, u0> / d), r := the remainder; u1 < d.
inline uint64_t wn_div_2by1(uint64_t& r, uint64_t u1, uint64_t u0, uint64_t d, uint64_t v) {
  u128 q = static_cast<u128>(v) * u1 + ((static_cast<u128>(u1) << 64) | u0);
  uint64_t q1 = static_cast<uint64_t>(q >> 64) + 1;
  const uint64_t q0 = static_cast<uint64_t>(q);
  uint64_t rem = u0 - q1 * d;
  if (rem > q0) {
    --q1;
    rem += d;
  }
  if (rem >= d) {
    ++q1;
    rem -= d;
  }
  r = rem;
  return q1;
}

// q := floor(<u2, u1, u0> / <d1, d0>), <r1, r0> := the remainder;
// <u2, u1> < <d1, d0>.
inline uint64_t wn_div_3by2(uint64_t& r1, uint64_t& r0, uint64_t u2, uint64_t u1, uint64_t u0,
                            uint64_t d1, uint64_t d0, uint64_t v) {
  const u128 q = static_cast<u128>(v) * u2 + ((static_cast<u128>(u2) << 64) | u1);
  uint64_t q1 = static_cast<uint64_t>(q >> 64);
  const uint64_t q0 = static_cast<uint64_t>(q);
  const uint64_t h = u1 - q1 * d1;
  const u128 d = (static_cast<u128>(d1) << 64) | d0;
  u128 r = ((static_cast<u128>(h) << 64) | u0) - static_cast<u128>(d0) * q1 - d;
  ++q1;
  if (static_cast<uint64_t>(r >> 64) >= q0) {
    --q1;
    r += d;
  }
  if (r >= d) {
    ++q1;
    r -= d;
  }
  r1 = static_cast<uint64_t>(r >> 64);
  r0 = static_cast<uint64_t>(r);
  return q1;
}

// u[0..n-1] -= q * d[0..n-1]; returns the digit still to be subtracted above.
//
// The low half of each product is subtracted before the incoming carry, so
// only one subtract and one add-with-carry wait for the previous limb. The
// carry out is at most B - 1, since q d[i] + carry <= B (B - 1).
inline uint64_t wn_submul(uint64_t* u, const uint64_t* d, int n, uint64_t q) {
  uint64_t carry = 0;
  for (int i = 0; i < n; ++i) {
    uint64_t ui = u[i];
#if WN_X86_64_ASM
    // Written out whole: left to itself the compiler passes the product
    // through the stack on its way to the subtraction.
    __asm__("movq %2, %%rax\n\t"
            "mulq %3\n\t"
            "subq %%rax, %0\n\t"
            "adcq $0, %%rdx\n\t"
            "subq %1, %0\n\t"
            "adcq $0, %%rdx\n\t"
            "movq %%rdx, %1"
            : "+&r"(ui), "+&r"(carry)
            : "r"(q), "m"(d[i])
            : "rax", "rdx", "cc");
#else
    const u128 p = static_cast<u128>(d[i]) * q;
    const uint64_t lo = static_cast<uint64_t>(p);
    uint64_t hi = static_cast<uint64_t>(p >> 64);
    hi += ui < lo;
    ui -= lo;
    hi += ui < carry;
    ui -= carry;
    carry = hi;
#endif
    u[i] = ui;
  }
  return carry;
}

// u[0..n-1] += d[0..n-1]; returns the carry out.
inline uint64_t wn_addback(uint64_t* u, const uint64_t* d, int n) {
  uint64_t carry = 0;
  for (int i = 0; i < n; ++i) {
    const u128 s = static_cast<u128>(u[i]) + d[i] + carry;
    u[i] = static_cast<uint64_t>(s);
    carry = static_cast<uint64_t>(s >> 64);
  }
  return carry;
}

// Knuth's Algorithm D on u[0..nu-1] by d[0..dn-1], dn >= 2, d normalised,
// v = wn_reciprocal_3by2 of its top two digits, and the top dn digits of u
// below d. Leaves the remainder in u[0..dn-1]; the digits above it are left
// as they were (the quotient digits are not kept). Each
// quotient digit comes from the top three digits of the window and the
// top two of d, so it is exact or one too large, and the one add-back
// corrects it; the digits that digit-pair division already settled are not
// multiplied again.
inline void wn_divide_digits(uint64_t* u, int nu, const uint64_t* d, int dn, uint64_t v) {
  if (nu <= dn) return;
  const uint64_t d1 = d[dn - 1], d0 = d[dn - 2];
  // The window's top two digits n2, n1 live in registers from one step to
  // the next; memory holds them only where a step reads them there.
  uint64_t n2 = u[nu - 1], n1 = u[nu - 2];
  for (int j = nu - dn - 1; j >= 0; --j) {
    uint64_t* w = u + j;
    const uint64_t n0 = w[dn - 2];
    if (n2 == d1 && n1 == d0) {
      // The window is below d * B, so its top digits equal d's only when
      // the quotient digit is B - 1; the window then ends below d.
      w[dn] = n2;
      w[dn - 1] = n1;
      wn_submul(w, d, dn, ~uint64_t{0});
      n2 = w[dn - 1];
      n1 = w[dn - 2];
      continue;
    }
    uint64_t r1, r0;
    const uint64_t q = wn_div_3by2(r1, r0, n2, n1, n0, d1, d0, v);
    const uint64_t carry = wn_submul(w, d, dn - 2, q);
    const uint64_t borrow0 = r0 < carry;
    r0 -= carry;
    const uint64_t borrow1 = r1 < borrow0;
    r1 -= borrow0;
    if (borrow1) {
      w[dn - 2] = r0;
      r1 += d1 + wn_addback(w, d, dn - 1);
      r0 = w[dn - 2];
    }
    n2 = r1;
    n1 = r0;
  }
  u[dn - 1] = n2;
  u[dn - 2] = n1;
}
