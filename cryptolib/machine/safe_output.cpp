// Outputs written through a temporary, and the process guards that keep a
// run from writing where it must not (closed standard descriptors, core
// files, signals that would leave a temporary behind).
//
// The temporaries still pending are kept in a small fixed table that the
// signal handler reads: it only calls unlink(2), which is async-signal-safe,
// and then hands the signal on to the handler it replaced (the terminal's),
// which ends the process with the signal's default action.
#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "cryptolib/machine/machine.h"
#include "cryptolib/machine/terminal.h"

namespace {

inline constexpr size_t temp_path_capacity = 4096;
inline constexpr char temp_suffix[] = ".tmp";

// The pending temporaries: which slots hold one, and their paths. A path is
// complete before its slot is marked active, and the mark is cleared before
// the path is touched again, so the handler never reads a half-written path.
// The marks lie together, apart from the paths: looking for a free slot or
// for what to remove at the exit reads one page, not one per slot.
volatile sig_atomic_t pending_active[safe_output_slots];
char pending_path[safe_output_slots][temp_path_capacity];
bool exit_cleanup_installed = false;
// A directory whose listing, read by the caller, held no temporary of
// another process: the next safe_output_open there need not read it again.
std::string listed_clean;

// SIGXFSZ too: a file-size limit reached by a write ends the run by default,
// and its temporary goes with it like that of any other ending.
const int guarded_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXFSZ};
constexpr size_t guarded_count = sizeof guarded_signals / sizeof guarded_signals[0];
struct sigaction replaced_actions[guarded_count];

std::string directory_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string base_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool all_digits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// The process id in a temporary's name ".BASE.PID-SERIAL.tmp", or 0 when
// the name is not one of ours.
long temporary_owner(const char* name) {
  const std::string s = name;
  const size_t suffix = sizeof temp_suffix - 1;
  if (s.size() < 2 + suffix || s[0] != '.' || s.compare(s.size() - suffix, suffix, temp_suffix) != 0)
    return 0;
  const std::string stem = s.substr(0, s.size() - suffix);
  const size_t dot = stem.rfind('.');
  if (dot == std::string::npos || dot == 0) return 0;
  const std::string id = stem.substr(dot + 1);
  const size_t dash = id.find('-');
  if (dash == std::string::npos) return 0;
  const std::string pid = id.substr(0, dash);
  if (!all_digits(pid) || !all_digits(id.substr(dash + 1)) || pid.size() > 9) return 0;
  return std::atol(pid.c_str());
}

// Removes, in `directory`, the temporaries of this user whose process has
// ended (killed before it could clean up). Live processes keep theirs.
void remove_stale_temporaries(const std::string& directory) {
  DIR* d = ::opendir(directory.c_str());
  if (d == nullptr) return;
  while (const dirent* entry = ::readdir(d)) {
    const long owner = temporary_owner(entry->d_name);
    if (owner <= 0 || owner == ::getpid()) continue;
    if (::kill(static_cast<pid_t>(owner), 0) == 0 || errno != ESRCH) continue;
    const std::string path = directory + "/" + entry->d_name;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
    ::unlink(path.c_str());
  }
  ::closedir(d);
}

void discard_at_exit() { safe_output_discard_all(); }

// The temporaries still pending are removed at any exit (once registered).
void install_exit_cleanup() {
  if (exit_cleanup_installed) return;
  exit_cleanup_installed = true;
  std::atexit(discard_at_exit);
}

void on_guarded_signal(int sig) {
  safe_output_discard_all();
  for (size_t i = 0; i < guarded_count; ++i) {
    if (guarded_signals[i] != sig) continue;
    const struct sigaction& before = replaced_actions[i];
    if (!(before.sa_flags & SA_SIGINFO) && before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN) {
      before.sa_handler(sig);
      return;
    }
  }
  terminal_restore();
  signal(sig, SIG_DFL);
  raise(sig);
}

// The set of the guarded signals.
sigset_t guarded_set() {
  sigset_t guarded;
  sigemptyset(&guarded);
  for (int sig : guarded_signals) sigaddset(&guarded, sig);
  return guarded;
}

// Blocks the guarded signals; the mask they replaced goes to `before`.
void hold_guarded_signals(sigset_t* before) {
  const sigset_t guarded = guarded_set();
  ::sigprocmask(SIG_BLOCK, &guarded, before);
}

// Whether a commit holds the guarded signals, and the mask it replaced.
bool commit_holding = false;
sigset_t commit_mask_before;

mode_t current_umask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

}  // namespace

void process_guard_start() {
  // A closed standard descriptor would be taken by the first file opened,
  // which would then be read as keys or written as console text.
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
  // Private values and PINs live in memory: no core file may hold them.
  const rlimit no_core{0, 0};
  ::setrlimit(RLIMIT_CORE, &no_core);
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);

  install_exit_cleanup();
  // One handler serves both: it removes the temporaries, then restores the
  // terminal (or hands on to a handler it replaced) and lets the signal take
  // its default course. The terminal's atexit reset still goes in after the
  // clean-up above, so that it runs first.
  terminal_signals_guarded();
  terminal_install_exit_handlers();
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = on_guarded_signal;
  sigemptyset(&action.sa_mask);
  for (int other : guarded_signals) sigaddset(&action.sa_mask, other);
  // Installed in one exchange per signal while the signals are held: one
  // the parent ignores gets its SIG_IGN back before it could be delivered,
  // and setting SIG_IGN discards it if it came meanwhile.
  sigset_t before_mask;
  hold_guarded_signals(&before_mask);
  for (size_t i = 0; i < guarded_count; ++i) {
    struct sigaction before;
    std::memset(&before, 0, sizeof before);
    if (::sigaction(guarded_signals[i], &action, &before) != 0) continue;
    if (!(before.sa_flags & SA_SIGINFO) && before.sa_handler == SIG_IGN) {
      ::sigaction(guarded_signals[i], &before, nullptr);  // keep what the parent asked
      continue;
    }
    if (!(before.sa_flags & SA_SIGINFO) && before.sa_handler == on_guarded_signal) continue;
    replaced_actions[i] = before;
  }
  ::sigprocmask(SIG_SETMASK, &before_mask, nullptr);
}

int safe_output_open(SafeOutput* out, const char* path, bool private_file) {
  static unsigned serial = 0;
  install_exit_cleanup();
  out->fd = -1;
  out->slot = -1;
  out->path = path;
  // The final name as a direct open would meet it: a folder or a file that
  // may not be written is refused; a symbolic link is replaced, never
  // followed. A device, pipe or socket under the name is refused too
  // (EEXIST): renaming over it would put a file in its place.
  struct stat st;
  bool replaces_file = false;
  if (::lstat(path, &st) == 0) {
    if (S_ISDIR(st.st_mode)) return EISDIR;
    if (S_ISREG(st.st_mode)) {
      if (::access(path, W_OK) != 0) return errno;
      replaces_file = true;
    } else if (!S_ISLNK(st.st_mode)) {
      return EEXIST;
    }
  } else if (errno != ENOENT) {
    return errno;
  }
  if (private_file)
    out->mode = 0600;
  else if (replaces_file)
    out->mode = st.st_mode & 07777;
  else
    out->mode = 0666 & ~current_umask();

  int slot = -1;
  for (int i = 0; i < safe_output_slots; ++i)
    if (!pending_active[i]) {
      slot = i;
      break;
    }
  if (slot < 0) return EMFILE;

  const std::string directory = directory_of(path);
  if (directory == listed_clean)
    listed_clean.clear();  // seen clean a moment ago; one open per listing
  else
    remove_stale_temporaries(directory);
  // Room for ".", the id and the suffix within a file name's 255 bytes.
  const std::string stem = directory + "/." + base_of(path).substr(0, 200) + ".";
  // No guarded signal may come between the creation and the entry in the
  // table, or the temporary would outlive the run.
  sigset_t before;
  int result = EEXIST;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name =
        stem + std::to_string(::getpid()) + "-" + std::to_string(serial++) + temp_suffix;
    if (name.size() >= temp_path_capacity) {
      result = ENAMETOOLONG;
      break;
    }
    hold_guarded_signals(&before);
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
      std::memcpy(pending_path[slot], name.c_str(), name.size() + 1);
      pending_active[slot] = 1;
      out->fd = fd;
      out->slot = slot;
    }
    const int open_error = errno;
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    if (fd >= 0) return 0;
    result = open_error;
    if (open_error != EEXIST) break;
  }
  return result;
}

bool safe_output_foreign_temporary(const char* name) {
  const long owner = temporary_owner(name);
  return owner > 0 && owner != ::getpid();
}

void safe_output_listed(const char* directory, bool foreign_temporary_seen) {
  size_t n = std::strlen(directory);
  while (n > 1 && directory[n - 1] == '/') --n;
  const std::string d = n == 0 ? std::string(".") : std::string(directory, n);
  if (!foreign_temporary_seen)
    listed_clean = d;
  else if (listed_clean == d)
    listed_clean.clear();
}

bool safe_output_blocked(const char* path, int error) {
  if (error != EACCES && error != EPERM && error != EROFS) return false;
  struct stat st;
  return ::lstat(path, &st) == 0 && S_ISREG(st.st_mode) && ::access(path, W_OK) == 0;
}

int safe_output_finish(SafeOutput* out) {
  if (out->fd < 0) return EBADF;
  if (::fsync(out->fd) != 0) return errno;
  if (::fchmod(out->fd, out->mode) != 0) return errno;
  return 0;
}

int safe_output_rename(SafeOutput* out) {
  if (out->slot < 0) return EBADF;
  if (::rename(pending_path[out->slot], out->path.c_str()) != 0) return errno;
  pending_active[out->slot] = 0;
  out->slot = -1;
  out->fd = -1;
  // The new name must reach the disk too, or a crash could bring back the
  // former file after the run reported success.
  const int dir = ::open(directory_of(out->path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return 0;
}

int safe_output_rename_all(SafeOutput* const* outs, int count, int* failed) {
  sigset_t before;
  hold_guarded_signals(&before);
  int err = 0;
  for (int i = 0; i < count && err == 0; ++i) {
    err = safe_output_rename(outs[i]);
    if (err != 0) *failed = i;
  }
  // A signal that came meanwhile is delivered here, after the last rename.
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  return err;
}

int safe_output_commit(SafeOutput* out) {
  if (!commit_holding) {
    hold_guarded_signals(&commit_mask_before);
    commit_holding = true;
  }
  const int err = safe_output_rename(out);
  if (err != 0) {
    commit_holding = false;
    ::sigprocmask(SIG_SETMASK, &commit_mask_before, nullptr);
  }
  return err;
}

void safe_output_commit_release() {
  if (!commit_holding) return;
  commit_holding = false;
  const sigset_t guarded = guarded_set();
  const timespec at_once{0, 0};
  while (::sigtimedwait(&guarded, nullptr, &at_once) > 0) {
  }
  ::sigprocmask(SIG_SETMASK, &commit_mask_before, nullptr);
}

void safe_output_discard(SafeOutput* out) {
  if (out->slot >= 0) {
    if (pending_active[out->slot]) {
      pending_active[out->slot] = 0;
      ::unlink(pending_path[out->slot]);
    }
  }
  out->slot = -1;
}

void safe_output_discard_all() {
  for (int i = 0; i < safe_output_slots; ++i) {
    if (!pending_active[i]) continue;
    pending_active[i] = 0;
    ::unlink(pending_path[i]);
  }
}
