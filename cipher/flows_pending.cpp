// Placeholders for the flows until they are built; this file goes when they land.
#include "cipher/flows.h"
#include "cryptolib/machine/machine.h"

static void not_yet(const char* what) {
  con_printf("\n\r %s: not yet available", what);
  con_clear_eol();
}

void sign_and_cipher() { not_yet("Sign and cipher"); }
void decipher_and_verify() { not_yet("Decipher and verify"); }
void expand_public_key() { not_yet("Expand a public key"); }
void contract_public_key() { not_yet("Contract a public key"); }
