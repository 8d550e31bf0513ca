/*
 * Isolates the fuzzed code from the process around it and cleans up what an interrupted run leaves
 * behind. fuzz_setup has to come first, because relative paths resolve against the directory it
 * enters. The wrapped fopen and fclose keep one shared set of open streams current, and
 * fuzz_close_files empties that set. Harness faults and broken properties both end in fuzz_fail.
 */
#include "fuzz/fuzz_common.h"

#include <fcntl.h>
#include <ftw.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#ifndef FUZZ_FIXTURE_DIR
#error "FUZZ_FIXTURE_DIR must name tests/data/fixtures"
#endif

extern "C" FILE* __real_fopen(const char* path, const char* mode);
extern "C" int __real_fclose(FILE* file);

namespace {

std::string work_dir;

// A function-local static is built on first use, so a wrapped fopen made during static
// initialisation still finds a constructed set.
std::set<FILE*>& open_files() {
  static std::set<FILE*> files;
  return files;
}

void throw_fatal(int code) { throw LibFatalExit{code}; }

int remove_entry(const char* path, const struct stat*, int, struct FTW*) {
  return std::remove(path);
}

void remove_work_dir() {
  if (work_dir.empty()) return;
  // Leaves the directory before deleting it. FTW_DEPTH visits contents before their directory,
  // which std::remove could not delete while non-empty; FTW_PHYS keeps the walk from following
  // symbolic links out of the tree.
  if (chdir("/") == 0) nftw(work_dir.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

void redirect(int fd, int flags) {
  int null_fd = open("/dev/null", flags);
  if (null_fd < 0 || dup2(null_fd, fd) < 0) fuzz_fail("cannot redirect to /dev/null, fd", fd);
  close(null_fd);
}

}  // namespace

const std::string& fuzz_setup() {
  if (!work_dir.empty()) return work_dir;
  // Text still buffered must go out before the descriptor is switched, or it would land in
  // /dev/null.
  std::fflush(stdout);
  redirect(STDOUT_FILENO, O_WRONLY);
  redirect(STDIN_FILENO, O_RDONLY);
  con_detect();
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/zarn-fuzz-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr || chdir(pattern.c_str()) != 0)
    fuzz_fail("cannot make a working directory, errno", errno);
  work_dir = pattern;
  // libFuzzer reads and writes corpus directories by the paths it was given.
  std::fprintf(stderr, "fuzz: working directory now %s: give corpus and artifact paths as absolute paths\n",
               work_dir.c_str());
  std::atexit(remove_work_dir);
  lib_set_fatal_hook(throw_fatal);
  return work_dir;
}

extern "C" FILE* __wrap_fopen(const char* path, const char* mode) {
  FILE* file = __real_fopen(path, mode);
  if (file != nullptr) open_files().insert(file);
  return file;
}

extern "C" int __wrap_fclose(FILE* file) {
  // Erased before closing: once closed, the same pointer value may be handed out again by a later
  // fopen.
  open_files().erase(file);
  return __real_fclose(file);
}

void fuzz_close_files() {
  // Calls the real fclose, since the wrapper would erase from the set while this loop iterates
  // over it.
  for (FILE* file : open_files()) __real_fclose(file);
  open_files().clear();
}

void fuzz_write_file(const char* path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path, "wb");
  if (f == nullptr || (size > 0 && std::fwrite(data, 1, size, f) != size) || std::fclose(f) != 0)
    fuzz_fail("cannot write a file of the working directory, errno", errno);
}

void fuzz_write_file(const char* path, const std::string& text) {
  fuzz_write_file(path, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

std::string fuzz_read_file(const char* path) {
  std::string bytes;
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return bytes;
  char chunk[4096];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.append(chunk, got);
  std::fclose(f);
  return bytes;
}

void fuzz_copy_fixture(const char* name) {
  std::string from = std::string(FUZZ_FIXTURE_DIR) + "/" + name;
  std::string bytes = fuzz_read_file(from.c_str());
  // A missing file and an empty one both read as an empty string, so neither gets past this check.
  if (bytes.empty()) fuzz_fail("fixture missing or empty (see tests/data/fixtures)", 0);
  fuzz_write_file(name, bytes);
}

void fuzz_report_status(int status) {
  static const bool verbose = std::getenv("FUZZ_VERBOSE") != nullptr;
  if (verbose) std::fprintf(stderr, "status %d\n", status);
}

void fuzz_fail(const char* what, int value) {
  std::fprintf(stderr, "fuzz property failed: %s %d\n", what, value);
  std::abort();
}

// A fatal exit leaves the blocks that the process would release by ending
// (the registers of the failed step): not a leak of the programs, so the
// leak check is off for the targets and their runners.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
