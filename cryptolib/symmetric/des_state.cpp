// All DES state of the module: the three key schedules, the programs'
// chaining state, the choice of the deciphering path, and the wipe that
// clears the secret part of it.
#include "cryptolib/machine/machine.h"
#include "cryptolib/symmetric/des_core.h"

des_schedule des_schedule_1;
des_schedule des_schedule_2;
des_schedule des_schedule_3;

bool des_triple = false;
uint8_t des_iv[8];
uint8_t des_chain[8];

bool des_vector_enabled = des_vector_supported();

bool des_decipher_is_wide() { return des_vector_enabled; }

void des_wipe() {
  secure_wipe(des_chain, sizeof des_chain);
  secure_wipe(&des_schedule_1, sizeof des_schedule_1);
  secure_wipe(&des_schedule_2, sizeof des_schedule_2);
  secure_wipe(&des_schedule_3, sizeof des_schedule_3);
}
