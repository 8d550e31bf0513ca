// Zarn's global run state, start-up steps and end of run.
#include <cstdlib>

#include "cipher/exit_codes.h"
#include "cipher/flows.h"
#include "cipher/zarn.h"
#include "cryptolib/machine/machine.h"
#include "cryptolib/symmetric/des.h"

RunOptions options;
int exit_status = exit_success;
uint8_t* io_buffer = nullptr;
uint16_t io_buffer_size = 0;
PrivateKey private_key = {};
bnum* modulus = nullptr;
bnum* exponent = nullptr;
bnum* transfer = nullptr;
FILE* input_file = nullptr;
FILE* output_file = nullptr;

// 12240 bytes stay free for the registers, key schedules and library work
// areas; 62028 rounded down to a multiple of 24 is the largest buffer, 62016.
static constexpr long memory_kept_free = 12240;
static constexpr long io_buffer_bound = 62028;
static constexpr long io_buffer_smallest = 240;
static_assert(io_buffer_bound - io_buffer_bound % 24 == io_buffer_largest);

long io_buffer_size_for(uint32_t free_memory) {
  long b0 = static_cast<long>(free_memory) - memory_kept_free;
  if (b0 > io_buffer_bound) b0 = io_buffer_bound;
  return b0 - b0 % 24;
}

void allocate_io_buffer() {
  long size = io_buffer_size_for(lib_free_memory());
  if (size < io_buffer_smallest) fatal_error(err_memory_too_small);
  io_buffer = static_cast<uint8_t*>(
      bn_alloc_pages(static_cast<size_t>(size) + io_buffer_spare, err_alloc_io_buffer));
  io_buffer_size = static_cast<uint16_t>(size);
}

void allocate_registers() {
  private_key.p = static_cast<bnum*>(bn_alloc(sizeof(bnum), err_alloc_private_value_1));
  int code = err_alloc_private_value_2;
  for (bnum** value : {&private_key.q, &private_key.d1, &private_key.d2, &private_key.d3,
                       &private_key.d4, &private_key.pi, &private_key.qi})
    *value = static_cast<bnum*>(bn_alloc(sizeof(bnum), code++));
  modulus = static_cast<bnum*>(bn_alloc(sizeof(bnum), err_alloc_modulus));
  exponent = static_cast<bnum*>(bn_alloc(sizeof(bnum), err_alloc_exponent));
  transfer = static_cast<bnum*>(bn_alloc(sizeof(bnum), err_alloc_transfer));
}

void show_title() {
  con_set_attr(0x34);
  con_printf("\n\r          Zarn      File Cipher & Sign          v%s.%s", "3", "3");
  con_clear_eol();
  con_set_attr(0x70);
}

void check_processor(uint16_t type) {
  if (type >= cpu_80386) return;
  con_printf(" \n\r Zarn contains 80386 code , current chip = %x \n\r", type);
  fatal_error(err_old_processor);
}

void dispatch() {
  if (options.convert == Convert::expand)
    expand_public_key();
  else if (options.convert == Convert::contract)
    contract_public_key();
  else if (options.cipher || options.sign)
    sign_and_cipher();
  else
    decipher_and_verify();
}

// Wipes a register to the value zero (length 1) and releases it.
static void release_register(bnum*& r) {
  if (r == nullptr) return;
  secure_wipe(r, sizeof(bnum));
  r->b[0] = 1;
  lib_free(r);
  r = nullptr;
}

void end_of_run() {
  des_wipe();
  // The private values first; the other registers and the working buffer
  // held the session key and the plain text, so they go the same way.
  for (bnum** value : {&private_key.p, &private_key.q, &private_key.d1, &private_key.d2,
                       &private_key.d3, &private_key.d4, &private_key.pi, &private_key.qi})
    release_register(*value);
  release_register(modulus);
  release_register(exponent);
  release_register(transfer);
  lib_wipe_free_pages(io_buffer, static_cast<size_t>(io_buffer_size) + io_buffer_spare);
  io_buffer = nullptr;
  con_clear_eol();
  if (input_file != nullptr) std::fclose(input_file);
  input_file = nullptr;
  close_output_file(true);  // a message cut short by a full disk is no success
  timer_restore();
  con_clear_eol();
  con_puts("\n\r");
  if (options.wait_at_end) {
    safe_output_commit_release();  // Ctrl-C at the last prompt still ends the run
    con_prompt_begin();  // the mark goes where the key is typed
    con_puts("?\b");
    const int key = con_getch();
    con_prompt_end();
    if (key == key_escape) std::exit(exit_success);
  }
  std::exit(exit_status);
}
