// The library's exit codes: the one table of the statuses its routines end
// the program with, through lib_fatal or a checked allocation (machine.h).
//
// Every allocation site passes its own code, so the status names the place
// of a failure; a routine that allocates several work registers names the
// first and gives the others the codes that follow, in the order it takes
// them. The programs' own codes are in cipher/exit_codes.h and
// keygen/morvet.h; the values of both tables and this one may coincide,
// since a run of either program meets only its own sites.
#pragma once

// Lucas sequences: an argument the ladder cannot take, reported with the
// numbers involved.
inline constexpr int lib_lucas_p_above_n = 1;     // P larger than the (scaled) modulus
inline constexpr int lib_lucas_exponent_zero = 2; // exponent with a zero top limb

// LUC in word form (luc_wn.cpp): each register its own code.
inline constexpr int lib_luc_crt_wn_registers = 140;  // 140-148, then 150-152
inline constexpr int lib_luc_crt_wn_last_three = 150;
inline constexpr int lib_luc_private_wn_exponent = 170;
inline constexpr int lib_luc_private_wn_halves = 171;   // 171-173: p, q, x
inline constexpr int lib_luc_private_wn_values = 174;   // 174-177: n, pi, qi, result
inline constexpr int lib_luc_public_wn_registers = 178; // 178-181: P, e, n, result
inline constexpr int lib_lucas_wn_first_register = 188;
inline constexpr int lib_lucas_wn_other_registers = 189;
inline constexpr int lib_jacobi_wn_first_register = 190;
inline constexpr int lib_jacobi_wn_other_registers = 191;
inline constexpr int lib_luc_case_wn_register = 192;

// The operating system's random source failed (os_random15).
inline constexpr int lib_random_source_failed = 1;

// Word-form register checks (wn_check): the length word and the zero tail.
inline constexpr int lib_wn_length_zero = 157;
inline constexpr int lib_wn_length_too_large = 158;
inline constexpr int lib_wn_tail_not_zero = 159;
inline constexpr int lib_wn_top_limb_zero = 160;
