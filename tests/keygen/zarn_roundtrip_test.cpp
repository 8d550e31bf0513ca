// Pairs made by Morvet used by Zarn: sign and encipher with one pair,
// decipher and verify with the other, LUC and RSA, without a PIN and with
// PINs for single and triple DES, on both sides of the byte/word-form
// boundary and at the largest size.
#include <gtest/gtest.h>

#include "keygen/morvet_runner.h"

using namespace morvet_test;

namespace {

// Runs the built Zarn in `cwd` with standard input closed.
RunResult run_zarn(const std::vector<std::string>& args, const std::string& cwd,
                   const std::vector<std::string>& env) {
  int out_pipe[2];
  if (::pipe(out_pipe) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int devnull = ::open("/dev/null", O_RDONLY);
    ::dup2(devnull, 0);
    ::dup2(out_pipe[1], 1);
    ::dup2(out_pipe[1], 2);
    ::close(out_pipe[0]);
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::unsetenv("PIN");
    ::unsetenv("SENDER");
    for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> argv{const_cast<char*>(ZARN_EXE)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(ZARN_EXE, argv.data());
    ::_exit(127);
  }
  ::close(out_pipe[1]);
  RunResult r;
  char buf[4096];
  ssize_t got;
  while ((got = ::read(out_pipe[0], buf, sizeof buf)) > 0) r.output.append(buf, static_cast<size_t>(got));
  ::close(out_pipe[0]);
  int ws = 0;
  ::waitpid(pid, &ws, 0);
  r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
  return r;
}

struct RoundTrip {
  int bits;
  std::string sender_pin, receiver_pin;  // empty: no PIN
  std::string switches;                  // added to -sct: "r" for RSA, "b" for binary
};

TEST(MorvetWithZarn, SignEncipherDecipherVerify) {
  const RoundTrip cases[] = {
      {512, "", "", ""},
      {512, "", "", "r"},
      {512, "bobpin12", "alice-pin-12", ""},
      {512, "alice-pin-12", "bobpin12", "r"},
      {944, "", "nine-char", ""},
      {952, "nine-char", "", "r"},
      {1024, "carol-pin-12", "", ""},
      // The largest key, in the binary form: an armoured message carries a
      // session key of at most 135 bytes.
      {1120, "", "a-pin-of-thirty-three-characters!", "rb"},
      {1120, "thirty-three-characters-long-pin!", "", "b"},
  };
  Bytes text;
  for (int i = 0; i < 3000; ++i) text.push_back(static_cast<uint8_t>(i * 7 + (i >> 5)));
  int seed = 0xA11CE;
  for (const RoundTrip& c : cases) {
    SCOPED_TRACE(std::to_string(c.bits) + " bits, pins [" + c.sender_pin + "] [" + c.receiver_pin + "] " +
                 "-sct" + c.switches);
    TempDir dir;
    auto make_pair = [&](const std::string& name, const std::string& pin) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "%X", seed++);
      std::vector<std::string> args = {"g", name, "/k" + std::to_string(c.bits), "/s", "/h"};
      if (!pin.empty()) args.push_back("/p");
      const RunResult r = run_morvet(args, dir.path(), std::string(hex) + "\r", {"PIN=" + pin});
      ASSERT_EQ(r.status, 0) << r.output;
    };
    make_pair("sender", c.sender_pin);
    make_pair("receiver", c.receiver_pin);
    write_file(dir / "MSG.TXT", text);

    // A key without a PIN is opened with the no-PIN marker.
    const std::string sign_pin = "PIN=" + (c.sender_pin.empty() ? std::string("7316") : c.sender_pin);
    RunResult r = run_zarn({"-sct" + c.switches, "msg.txt", "receiver", "sender"}, dir.path(), {sign_pin});
    ASSERT_EQ(r.status, 0) << r.output;
    ASSERT_TRUE(file_exists(dir / "MSG.ZAR"));
    std::filesystem::rename(dir / "MSG.TXT", dir / "ORIG.TXT");

    const std::string open_pin = "PIN=" + (c.receiver_pin.empty() ? std::string("7316") : c.receiver_pin);
    r = run_zarn({"msg.zar"}, dir.path(), {open_pin});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(read_file(dir / "MSG.ZAD"), text);

    // The wrong PIN for the receiver's key is refused.
    if (!c.receiver_pin.empty()) {
      r = run_zarn({"msg.zar"}, dir.path(), {"PIN=wrong-pin"});
      EXPECT_EQ(r.status, 99) << r.output;
    }
  }
}

}  // namespace
