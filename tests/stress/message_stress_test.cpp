// Damaged messages through the built Zarn: valid messages cut at every byte
// offset (armoured and binary) and thousands of random byte flips. Every run
// must end by itself within a few seconds, by exit and not by a signal, with
// 0, 2 or one of Zarn's error codes. Runs go side by side, each in its own
// folder holding the test keys.
//
// Under a slow launcher (scripts/valgrind.sh) the environment scales the
// test down: ZARN_STRESS_RUNS=N takes N runs per message (N cut offsets
// spread over the message, N flipped copies), ZARN_STRESS_SECONDS the time
// a run may take.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cipher/exit_codes.h"
#include "programs.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;

// A positive number from the environment, or `otherwise`.
size_t from_environment(const char* name, size_t otherwise) {
  const char* text = std::getenv(name);
  if (text == nullptr) return otherwise;
  unsigned long value = std::strtoul(text, nullptr, 10);
  return value > 0 ? static_cast<size_t>(value) : otherwise;
}

const int run_seconds = static_cast<int>(from_environment("ZARN_STRESS_SECONDS", 5));

using support::write_file;

fs::path fixtures() { return support::fixture_dir(); }

// Zarn's documented statuses: success, usage or a failed signature, and the
// error codes of its table.
bool documented(int status) {
  if (status == exit_success || status == exit_invalid_or_unverified) return true;
  return status >= err_no_begin_line && status <= err_read_body_length && status != 91 && status != 97 &&
         status != 108 && status != 133 && status != 135;
}

struct Outcome {
  bool exited = false;
  int status = -1;     // exit status, or the signal
  bool timed_out = false;
};

// One folder per slot with the test keys; a run deciphers M.ZAR there.
struct Slot {
  fs::path dir;
  pid_t pid = -1;
  std::chrono::steady_clock::time_point started;
  size_t job = 0;
  bool killed = false;
};

class Runner {
 public:
  explicit Runner(const fs::path& root) {
    unsigned n = std::thread::hardware_concurrency();
    slots_.resize(n < 2 ? 2 : (n > 16 ? 16 : n));
    for (size_t i = 0; i < slots_.size(); ++i) {
      slots_[i].dir = root / ("slot" + std::to_string(i));
      fs::create_directories(slots_[i].dir);
      for (const char* k : {"ALICE.LUC", "ALICE.LUV", "BOB.LUC", "BOB.LUV", "CAROL.LUC", "CAROL.LUV"})
        fs::copy_file(fixtures() / k, slots_[i].dir / k);
    }
  }

  // Deciphers every message with the PIN given; outcomes in job order.
  std::vector<Outcome> run(const std::vector<std::string>& messages, const char* pin) {
    std::vector<Outcome> out(messages.size());
    size_t next = 0, done = 0;
    while (done < messages.size()) {
      for (Slot& s : slots_) {
        if (s.pid < 0 && next < messages.size()) start(s, next++, messages, pin);
      }
      reap(out, done);
    }
    return out;
  }

 private:
  void start(Slot& s, size_t job, const std::vector<std::string>& messages, const char* pin) {
    write_file(s.dir / "M.ZAR", messages[job]);
    std::error_code ec;
    fs::remove(s.dir / "M.ZAD", ec);
    s.job = job;
    s.killed = false;
    s.started = std::chrono::steady_clock::now();
    s.pid = fork();
    if (s.pid == 0) {
      if (chdir(s.dir.c_str()) != 0) _exit(250);
      int null_fd = open("/dev/null", O_RDWR);
      dup2(null_fd, 0);
      dup2(null_fd, 1);
      dup2(null_fd, 2);
      setenv("PATH", s.dir.c_str(), 1);
      setenv("PIN", pin, 1);
      unsetenv("SENDER");
      unsetenv("NO_PIN_MARKER");
      execl(ZARN_EXE, "Zarn", "M.ZAR", static_cast<char*>(nullptr));
      _exit(251);
    }
  }

  void reap(std::vector<Outcome>& out, size_t& done) {
    bool any = false;
    for (Slot& s : slots_) {
      if (s.pid < 0) continue;
      int st = 0;
      pid_t got = waitpid(s.pid, &st, WNOHANG);
      if (got == s.pid) {
        Outcome& o = out[s.job];
        o.timed_out = s.killed;
        o.exited = WIFEXITED(st);
        o.status = o.exited ? WEXITSTATUS(st) : WTERMSIG(st);
        s.pid = -1;
        ++done;
        any = true;
      } else if (!s.killed && std::chrono::steady_clock::now() - s.started > std::chrono::seconds(run_seconds)) {
        kill(s.pid, SIGKILL);
        s.killed = true;
      }
    }
    if (!any) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }

  std::vector<Slot> slots_;
};

struct Message {
  const char* file;
  const char* pin;  // of its recipient
  bool armoured;
};

// Checks every outcome; returns the number of runs.
size_t expect_documented(const std::vector<Outcome>& outcomes, const std::string& what) {
  for (size_t i = 0; i < outcomes.size(); ++i) {
    const Outcome& o = outcomes[i];
    EXPECT_FALSE(o.timed_out) << what << " case " << i << " ran over " << run_seconds << " s";
    EXPECT_TRUE(o.exited) << what << " case " << i << " ended by signal " << o.status;
    if (o.exited) {
      EXPECT_TRUE(documented(o.status)) << what << " case " << i << " ended with " << o.status;
    }
  }
  return outcomes.size();
}

class MessageStress : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zarn-stress-XXXXXX";
    root_ = mkdtemp(pattern);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  fs::path root_;
};

// MSG1: armoured, signed and enciphered, LUC; MSG2: binary, RSA, triple DES.
// Both for ALICE (no PIN), signed by BOB.
const Message small_messages[] = {{"MSG1.ZAR", "7316", true}, {"MSG2.ZAR", "7316", false}};

TEST_F(MessageStress, EveryTruncationEndsWithADocumentedStatus) {
  Runner runner(root_);
  size_t total = 0;
  for (const Message& m : small_messages) {
    const std::string whole = support::read_text(fixtures() / m.file);
    ASSERT_FALSE(whole.empty());
    // Every offset, or as many as asked spread evenly over the message.
    const size_t count = std::min(whole.size(), from_environment("ZARN_STRESS_RUNS", whole.size()));
    std::vector<size_t> offsets;
    std::vector<std::string> cut;
    for (size_t i = 0; i < count; ++i) {
      offsets.push_back(i * whole.size() / count);
      cut.push_back(whole.substr(0, offsets.back()));
    }
    std::vector<Outcome> outcomes = runner.run(cut, m.pin);
    total += expect_documented(outcomes, std::string(m.file) + " cut at");
    // A cut message verifies only when what was cut carries nothing: the
    // end line (never read), the line feed before it, and "a" characters at
    // the end of the last armoured line (zero bits, which the decoder adds
    // back). Any other cut loses a byte of the body or the signature.
    size_t harmless = whole.find("-----END");
    ASSERT_NE(harmless, std::string::npos);
    if (whole[harmless - 1] == '\n' && m.armoured) {
      --harmless;
      while (whole[harmless - 1] == 'a') --harmless;
    }
    for (size_t i = 0; i < count && offsets[i] < harmless; ++i)
      EXPECT_NE(outcomes[i].status, exit_success) << m.file << " cut at " << offsets[i] << " reported success";
    // The whole message still deciphers and verifies.
    EXPECT_EQ(runner.run({whole}, m.pin)[0].status, exit_success) << m.file;
  }
  std::printf("truncated messages tried: %zu\n", total);
}

TEST_F(MessageStress, RandomByteFlipsEndWithADocumentedStatus) {
  const char* env = std::getenv("ZARN_STRESS_SEED");
  const unsigned seed = env != nullptr ? static_cast<unsigned>(std::strtoul(env, nullptr, 10)) : 20261222u;
  SCOPED_TRACE("ZARN_STRESS_SEED=" + std::to_string(seed));
  std::mt19937 rng(seed);
  Runner runner(root_);
  const Message messages[] = {{"MSG1.ZAR", "7316", true}, {"MSG2.ZAR", "7316", false},
                              {"MSG3.ZAR", "7316", true}, {"MSG4.ZAR", "carol-pin-12", true}};
  size_t total = 0;
  for (const Message& m : messages) {
    const std::string whole = support::read_text(fixtures() / m.file);
    std::vector<std::string> flipped;
    const size_t count = from_environment("ZARN_STRESS_RUNS", 750);
    for (size_t i = 0; i < count; ++i) {
      std::string bytes = whole;
      int flips = 1 + static_cast<int>(rng() % 4);
      for (int f = 0; f < flips; ++f) {
        size_t at = rng() % bytes.size();
        // Half the flips are single bits, half whole random bytes.
        bytes[at] = static_cast<char>(rng() % 2 ? bytes[at] ^ (1 << (rng() % 8)) : rng() % 256);
      }
      flipped.push_back(bytes);
    }
    total += expect_documented(runner.run(flipped, m.pin), std::string(m.file) + " flipped");
  }
  std::printf("messages with flipped bytes tried: %zu (seed %u)\n", total, seed);
}

}  // namespace
