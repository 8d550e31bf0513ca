// The program run of Morvet: start-up, dispatch, and the straight sequence
// of a generation (announce, private file, PIN, seed, key pair, protection,
// writing, wipe).
#include <cstdlib>
#include <cstring>

#include "cryptolib/machine/machine.h"
#include "keygen/key_pair.h"
#include "keygen/morvet.h"
#include "keygen/prime_search.h"

namespace {

// The key of the run; its private values are wiped at every normal end.
KeyPair key;

void wipe_private_values() { wipe_private_key(private_key_of(&key)); }

// The window first covers the whole screen for the title row, then starts at row 2, so that the
// second clear leaves the title standing. The empty strings printed with a width are padding.
void show_title() {
  con_window(1, 1, 80, 25);
  set_colours(0x70);
  con_clear_screen();
  set_colours(0x31);
  con_printf("%24sMorvet%3sC%22s", "", "", "");
  con_printf("v%c.%s", '3', "11");
  con_clear_eol();
  con_window(1, 2, 80, 25);
  set_colours(0x70);
  con_clear_screen();
}

}  // namespace

// Does not return, so what follows a call needs no else branch. Output still buffered is flushed
// first, or the last message could be lost.
void morvet_exit(int status) {
  con_flush();
  std::exit(status);
}

// The checks up to the announcement leave through morvet_exit; a completed generation is the one
// path that returns.
int morvet_run(int argc, const char* const* argv) {
  tables_pending = true;
  set_border_colour(2);
  timer_start();
  timer_calibrate();
  con_normal_video();
  show_title();

  const uint16_t cpu = cpu_type();
  if (cpu < cpu_80386) {
    con_printf(msg_old_processor, static_cast<unsigned>(cpu));
    morvet_exit(morvet_failed);
  }

  // The result is tested only after the version and 'D' requests, so these two are served even
  // when parsing reports a failure.
  const bool ok = parse_keygen_arguments(argc, argv);
  const KeygenOptions& o = keygen_options;
  if (o.request == KeygenRequest::version) morvet_exit(morvet_ok);  // the title shows it
  if (o.command == 'D') {
    show_keys();
    morvet_exit(morvet_ok);
  }
  // show_progress reads this global, so it has to be set before the search starts.
  progress_hidden = o.hide;
  if (!ok) {
    show_usage();
    morvet_exit(morvet_ok);
  }
  if (o.key_size_not_a_number) {
    con_printf(msg_key_size_not_a_number, o.key_size_text.c_str());
    morvet_exit(morvet_failed);
  }
  // A size equal to keygen_max_bits is accepted.
  if (o.key_bits > keygen_max_bits) {
    con_printf(msg_key_too_large, static_cast<unsigned>(o.key_bits),
               static_cast<unsigned>(keygen_max_bits));
    morvet_exit(morvet_failed);
  }

  con_printf("\n\r                  LUC key generation keysize %u bits ",
             static_cast<unsigned>(o.key_bits));
  const std::string public_name = o.key_name + ".LUC";
  con_printf("\n\r                  Public  Key File = %s", public_name.c_str());
  const std::string private_name = o.key_name + ".LUV";
  con_printf("\n\r                  Private Key File = %s", private_name.c_str());
  if (const char* limits = small_key_limits(o.key_bits))
    con_printf(msg_small_key, static_cast<unsigned>(o.key_bits), limits);
  open_private_key_file(key_file_path(o.key_name, ".LUV", false));
  if (!o.comment.empty()) con_printf("\n\r     Comments %s ", o.comment.c_str());
  // The whole field is cleared first, so that a shorter comment is followed by zero bytes.
  std::memset(key.comment, 0, sizeof key.comment);
  std::memcpy(key.comment, o.comment.data(), o.comment.size());

  con_window(1, 7, 80, 16);
  if (o.use_pin) enter_keygen_pin();
  // Has to come before generate_key_pair, because random_number takes its bytes from this pool.
  // The entry wipes the pool first, so its initial value plays no part.
  enter_secret_seed(&seed_pool);
  generate_key_pair(&key, o.key_bits, o.hide);
  // The product is taken before protect_private_values receives the key, and the files are written
  // after it, so they are made from the key as protection leaves it.
  bn_mul(&key.n, &key.p, &key.q);
  if (o.use_pin) protect_private_values(&key);
  write_key_files(&key, key_file_path(o.key_name, ".LUC", false));

  timer_restore();
  con_puts("\n\r");
  set_border_colour(0);
  // Must follow write_key_files, which still needs the private values.
  wipe_private_values();
  con_flush();
  return morvet_ok;
}
