// Public key conversion between the compact .LUC and the printable .LUX:
// expand_public_key() and contract_public_key() of flows.h.
//
// The .LUX: "-----BEGIN Zarn Public Key-----", e in the 3-to-4 encoding
// (48 bytes per line, no leading space), a line " ", n the same way, " ",
// "-----END Zarn Public Key-----". A contracted .LUC holds e and n as key
// records and no comment.
//
// Both directions always use the printable form; switch B does not apply to
// them (a binary .LUX could not be read back).
//
// A .LUX that ends early ends with 102 before its begin line and with 93
// inside e or n (a number without the " " line that closes it). A number
// longer than a record carries (more lines after it has passed 135 bytes)
// also ends with 93 instead of being cut short.
#pragma once
