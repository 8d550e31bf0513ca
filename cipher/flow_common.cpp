/*
 * Opens a flow's two files and ties each to its global message stream, then drains and wipes those
 * streams at the end. The input comes first, because the identity taken from its descriptor is
 * what the output name is compared with. Both files stay open after finish_flow_output; end_of_run
 * closes them.
 */
#include "cipher/flow_common.h"

#include <sys/stat.h>

#include "cipher/message_format.h"
#include "cryptolib/machine/machine.h"
#include "cryptolib/pubkey/pubkey.h"

void public_key_op(bnum* out, const bnum* in, const bnum* e, const bnum* n) {
  if (options.algorithm[0] == 'L') {
    luc_public(out, in, e, n);
  } else {
    rsa_public(out, in, e, n);
  }
}

uint64_t open_flow_input(NameBuffer& name, int code) {
  uint32_t size32 = 0;
  input_file = open_input(name, code, size32);
  int fd = fileno(input_file);
  in_attach(&message_in, fd, name, code);
  struct stat st {};
  // Without fstat the 32-bit size from open_input is the best answer left.
  if (fstat(fd, &st) != 0) return size32;
  return S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : input_size_unknown;
}

FileIdentity identity_of(int fd) {
  FileIdentity id;
  struct stat st {};
  if (fstat(fd, &st) == 0) {
    id.known = true;
    id.device = st.st_dev;
    id.inode = st.st_ino;
  }
  return id;
}

void open_flow_output(const char* name, int code, const FileIdentity& input) {
  struct stat out_st {};
  // A name that does not exist yet fails stat and passes, as does any name when the input's
  // identity is unknown.
  if (input.known && stat(name, &out_st) == 0 && out_st.st_dev == input.device &&
      out_st.st_ino == input.inode) {
    con_printf("\n\r  %s is the input file, not overwritten ", name);
    fatal_error(code);
  }
  output_file = open_output(name, code);
  out_attach(&message_out, fileno(output_file), name, code);
}

void finish_flow_output() {
  // The flush must precede the wipe, or output still waiting in the buffer would be lost.
  out_flush(&message_out);
  // The stream buffers held plain text, as the working buffer did.
  lib_wipe_touched_pages(message_in.buf, sizeof message_in.buf);
  lib_wipe_touched_pages(message_out.buf, sizeof message_out.buf);
}
