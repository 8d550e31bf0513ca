// Console number helpers: printing through the console, and the hexadecimal
// entry fed through a pipe on standard input of a child process.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "cryptolib/bignum/bignum.h"
#include "cryptolib/machine/machine.h"

namespace {

// Runs each console helper in a forked child, because the helpers use the process's own standard
// input and output and one of them can end the program. run_child feeds keys through one pipe,
// captures the printed text through a second and gets the final register back through a third. The
// tests then compare text, register and exit status with hand-made values. Registers hold their
// byte count in b[0] and the value from b[1] up, low byte first.
bnum from_bytes(std::initializer_list<uint8_t> low_first) {
  bnum x;
  std::memset(&x, 0, sizeof x);
  int i = 1;
  for (uint8_t b : low_first) x.b[i++] = b;
  x.b[0] = static_cast<uint8_t>(low_first.size());
  return x;
}

struct ChildRun {
  int status = -1;     // exit status of the child
  std::string output;  // what it wrote on standard output
  bnum result{};       // the register it ended with (read_hex_number only)
  // Stays false when the child exits before sending a whole register, as on Escape.
  bool have_result = false;
};

std::string read_all(int fd) {
  std::string s;
  char buf[4096];
  // Ends at end of file, which comes only once every write end of the pipe is closed, or at an
  // error.
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
  return s;
}

// Runs `body` in a child whose standard input is `input` through a pipe and
// whose standard output is captured; the child sends back the register.
template <class Body>
ChildRun run_child(const std::string& input, Body body) {
  int in[2], out[2], res[2];
  EXPECT_EQ(pipe(in), 0);
  EXPECT_EQ(pipe(out), 0);
  EXPECT_EQ(pipe(res), 0);
  // Text still buffered here would be copied by fork and could come out a second time, in the
  // captured output.
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    // The child must drop its own copy of in[1], or its standard input would never reach end of
    // file.
    close(in[0]), close(in[1]), close(out[0]), close(out[1]), close(res[0]);
    bnum x;
    std::memset(&x, 0x5A, sizeof x);  // stale content that must not survive
    body(&x);
    // _exit does not flush buffers, so pending console text has to go out first.
    con_flush();
    if (write(res[1], &x, sizeof x) != static_cast<ssize_t>(sizeof x)) _exit(99);
    _exit(0);
  }
  // While the parent held these write ends, read_all would wait forever.
  close(in[0]), close(out[1]), close(res[1]);
  if (!input.empty()) {
    EXPECT_EQ(write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  }
  close(in[1]);
  ChildRun run;
  // Output is drained until the child exits; the small register meanwhile waits in its own pipe.
  run.output = read_all(out[0]);
  const std::string result = read_all(res[0]);
  close(out[0]), close(res[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (result.size() == sizeof(bnum)) {
    std::memcpy(&run.result, result.data(), sizeof(bnum));
    run.have_result = true;
  }
  return run;
}

ChildRun print_in_child(void (*print)(const bnum*), const bnum& x) {
  // The child's scratch register is ignored here; fork gives the child its own copy of x.
  return run_child("", [&](bnum*) { print(&x); });
}

TEST(ConsoleNumbers, PrintNumberHexSuppressesLeadingZeroDigits) {
  struct Case {
    bnum x;
    const char* want;
  };
  const Case cases[] = {
      {from_bytes({0xBC, 0x0A}), "ABC"},
      {from_bytes({0}), "0"},
      {from_bytes({0x05, 0x01}), "105"},
      {from_bytes({0x00, 0x00, 0xF0}), "F00000"},
      {from_bytes({0x0F}), "F"},
      {from_bytes({0x00, 0x00}), "0"},  // not normal: still at least one digit
  };
  for (const Case& c : cases) {
    EXPECT_EQ(print_in_child(print_number_hex, c.x).output, c.want);
  }
}

TEST(ConsoleNumbers, DumpRegisterPrintsAll255Bytes) {
  const bnum one = from_bytes({1});
  // The count is 1, yet all 255 bytes appear, highest first: 254 zero bytes make 508 digits, then
  // 01.
  EXPECT_EQ(print_in_child(dump_register, one).output, std::string(508, '0') + "01");

  bnum full;
  for (int i = 0; i < 256; ++i) full.b[i] = static_cast<uint8_t>(i);
  const std::string out = print_in_child(dump_register, full).output;
  ASSERT_EQ(out.size(), 510u);
  EXPECT_EQ(out.substr(0, 6), "FFFEFD");
  EXPECT_EQ(out.substr(504), "030201");
}

TEST(ConsoleNumbers, ReadHexNumberTakesDigitsAndEchoesThem) {
  struct Case {
    const char* what;
    std::string keys;
    bnum want;
    const char* echo;
  };
  // The row with a zero byte passes its length, 5, since a plain C string would stop after the 1.
  const Case cases[] = {
      {"digits, an ignored key, Enter", "1xF\r", from_bytes({0x1F}), "1F"},
      {"lower case and a line feed", "abc\n", from_bytes({0xBC, 0x0A}), "ABC"},
      {"end of input ends the entry", "12345", from_bytes({0x45, 0x23, 0x01}), "12345"},
      {"no digits give zero", "\r", from_bytes({0}), ""},
      {"leading zeros", "000\r", from_bytes({0}), "000"},
      {"leading zeros before a digit", "0010\r", from_bytes({0x10}), "0010"},
      {"keys after Enter are not read", "7\r8", from_bytes({0x07}), "7"},
      {"an extended key's scan code is no digit", std::string("1\0A2\r", 5), from_bytes({0x12}), "12"},
      {"G and punctuation ignored", "G-9 .\r", from_bytes({0x09}), "9"},
  };
  for (const Case& c : cases) {
    const ChildRun run = run_child(c.keys, [](bnum* x) { EXPECT_EQ(read_hex_number(x), 1); });
    EXPECT_EQ(run.status, 0) << c.what;
    ASSERT_TRUE(run.have_result) << c.what;
    // Comparing the whole register also proves that the 0x5A fill beyond the count was cleared.
    EXPECT_EQ(std::memcmp(&run.result, &c.want, sizeof(bnum)), 0) << c.what;
    EXPECT_EQ(run.output, c.echo) << c.what;
  }
}

TEST(ConsoleNumbers, ReadHexNumberNeverGrowsPast255Bytes) {
  // 510 digits fill the register; every digit after them is ignored.
  std::string keys(1, '1');
  // The leading 1 is the high digit of byte 255, giving 0x1F there and 0xFF in the 254 bytes
  // below.
  keys.append(509, 'F').append("ABCDEF\r");
  const ChildRun run = run_child(keys, [](bnum* x) { read_hex_number(x); });
  ASSERT_TRUE(run.have_result);
  EXPECT_EQ(run.result.b[0], 255);
  EXPECT_EQ(run.result.b[255], 0x1F);
  for (int i = 1; i < 255; ++i) ASSERT_EQ(run.result.b[i], 0xFF) << i;
  EXPECT_EQ(run.output, keys.substr(0, 510));

  // Leading zeros do not count against the limit.
  keys.assign(600, '0').append(510, '8').append("9\r");
  // The echo is 600 zeros plus 510 eights, 1110 characters; the final 9 is neither stored nor
  // echoed.
  const ChildRun zeros = run_child(keys, [](bnum* x) { read_hex_number(x); });
  ASSERT_TRUE(zeros.have_result);
  EXPECT_EQ(zeros.result.b[0], 255);
  for (int i = 1; i <= 255; ++i) ASSERT_EQ(zeros.result.b[i], 0x88) << i;
  EXPECT_EQ(zeros.output.size(), 1110u);
}

TEST(ConsoleNumbers, ReadHexNumberEndsTheProgramOnEscape) {
  // The literal is split so that the hexadecimal escape does not swallow the digits 34. A return
  // from read_hex_number would show as status 42.
  const ChildRun run = run_child("12\x1b" "34\r", [](bnum* x) {
    read_hex_number(x);
    _exit(42);  // not reached
  });
  EXPECT_EQ(run.status, 0);
  EXPECT_FALSE(run.have_result);
  EXPECT_EQ(run.output, "12\n");
}

}  // namespace
