#include "cryptolib/machine/machine.h"

int main() {
  con_puts("\n\r          Zarn      File Cipher & Sign          v3.3");
  con_puts("\n\r");
  return 0;
}
