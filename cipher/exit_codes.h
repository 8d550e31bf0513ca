// Zarn's exit statuses and error codes: the one table of the program.
//
// A fatal error ends the process with its code as exit status; fatal_error
// first prints the message of the code's group (none for the codes whose
// cause prints its own text, such as the allocator or an open failure).
// Every site passes its own code, so the status names the place of a failure.
#pragma once

// Statuses of a run that ends without a fatal error.
inline constexpr int exit_success = 0;
inline constexpr int exit_invalid_or_unverified = 2;  // usage screen; bad signature

// Message file format.
inline constexpr int err_no_begin_line = 89;        // no "-----BEGIN" in 25 lines
inline constexpr int err_no_proc_type = 90;         // next line lacks "Proc-Type"
inline constexpr int err_unknown_algorithm = 92;    // neither "LUC" nor "RSA"
inline constexpr int err_number_line_too_long = 93;
inline constexpr int err_no_empty_line = 94;        // after the recipient line
inline constexpr int err_body_line_too_long = 96;
inline constexpr int err_no_id = 98;                // originator/recipient without "ID:"
// Private key and session key.
inline constexpr int err_session_key_too_big = 95;  // enciphered key not below n
inline constexpr int err_private_check = 99;        // p x q differs from the check value
inline constexpr int err_private_even = 100;        // p or q even
inline constexpr int err_weak_des_key = 101;
// Public key conversion.
inline constexpr int err_not_lux = 102;
// Start-up.
inline constexpr int err_old_processor = 103;
// Key records.
inline constexpr int err_key_length_unread = 104;
inline constexpr int err_key_length_zero = 105;
inline constexpr int err_key_value_short = 106;
inline constexpr int err_path_element = 107;        // a PATH element without an end
inline constexpr int err_public_even = 109;
inline constexpr int err_public_e_longer = 110;
// Allocation (the allocator prints its own message).
inline constexpr int err_alloc_private_value_2 = 111;  // 111..117: q, d1..d4, pi, qi
inline constexpr int err_alloc_modulus = 118;
inline constexpr int err_alloc_exponent = 119;
inline constexpr int err_alloc_transfer = 120;
inline constexpr int err_alloc_private_value_1 = 121;  // p
inline constexpr int err_alloc_io_buffer = 122;
inline constexpr int err_alloc_check_value = 123;
inline constexpr int err_memory_too_small = 124;
// Files (report_open_failure prints the message).
inline constexpr int err_open_message_in = 125;
inline constexpr int err_create_deciphered = 126;
inline constexpr int err_open_private_key = 127;
inline constexpr int err_open_plain_in = 128;
inline constexpr int err_create_message = 129;
inline constexpr int err_open_public_key = 130;
inline constexpr int err_open_lux = 131;
inline constexpr int err_create_luc = 132;
inline constexpr int err_create_lux = 134;
inline constexpr int err_write_luc_number = 136;
inline constexpr int err_session_key_too_long = 137;  // not shorter than n
inline constexpr int err_write_body_length = 138;
inline constexpr int err_read_body_length = 139;
// The input of a binary message ended before the size it had when opened.
inline constexpr int err_input_changed = 210;
// Refusals of what cannot work (each prints its own line naming the file).
inline constexpr int err_key_too_short_to_sign = 211;  // n of 16 bytes or fewer
inline constexpr int err_private_for_public = 212;     // a private key file given as public
inline constexpr int err_name_ambiguous = 213;         // names differing only in case

// The message printed in front of the error line, by code.
struct FatalMessage {
  int first;  // codes first..last share the message
  int last;
  const char* text;
};

inline constexpr FatalMessage fatal_messages[] = {
    {89, 90, " Input file not Zarn format"},
    {92, 94, " Input file not Zarn format"},
    {95, 95, " PIN or private key invalid"},
    {96, 96, " Input file not Zarn format"},
    {98, 98, " Input file not Zarn format"},
    {99, 100, " PIN or private key invalid"},
    {102, 102, " not LUX format"},
    {104, 106, " Invalid key read"},
    {109, 110, " Public key invalid"},
    {124, 124, "  not enough memory"},
};

// The message of a code's group, or nullptr when it has none.
constexpr const char* fatal_message(int code) {
  for (const FatalMessage& m : fatal_messages)
    if (code >= m.first && code <= m.last) return m.text;
  return nullptr;
}
