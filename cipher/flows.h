// The flows to which Zarn's start-up hands control; exactly one runs per
// process. Each uses the global run state of zarn.h, returns normally to the
// end of the run, or ends the process through fatal_error.
#pragma once

// Signs and/or enciphers options.input_name into a .ZAR message.
void sign_and_cipher();
// Deciphers the message options.input_name into a .ZAD file and verifies its
// signature (exit_status 2 when it does not verify).
void decipher_and_verify();
// Converts the public key options.input_name from .LUC to .LUX.
void expand_public_key();
// Converts the public key options.input_name from .LUX to .LUC.
void contract_public_key();
