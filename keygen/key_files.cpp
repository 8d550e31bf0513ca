// Writing a key pair: the records of both files, and their replacement of a
// former pair only once both are complete.
//
// Each file is written under a temporary name in its own directory and then
// renamed over its final name (safe_output_open, machine.h), so an Esc, an
// error, a signal or a kill before the end leaves an existing pair as it
// was. The check at the start of a run creates and removes such a temporary
// at once, so nothing is left behind during the long search. Before a new
// pair replaces a former one, the former files are copied to NAME.LUC~ and
// NAME.LUV~ (mode 0600). The renames of the copies and of the new pair are
// one step for SIGINT, SIGTERM, SIGHUP and SIGQUIT (held back meanwhile,
// safe_output_rename_all), so such a signal leaves either the former pair
// or the whole new one. Against a kill between two renames they are
// ordered: the copies, then the private file, then the public file, so the
// new private key may stand beside the former public key, but only with
// both former files kept beside them, never a public key whose private key
// is lost.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "cryptolib/machine/machine.h"
#include "keygen/key_pair.h"
#include "keygen/morvet.h"

namespace {

// One file under construction: its temporary and the stream on it.
struct PendingFile {
  SafeOutput out;
  FILE* file = nullptr;
};

PendingFile pending_private;
PendingFile pending_public;
std::string private_path;

// Creates the temporary of `path`; 0 or the errno (after the line that
// says so when the folder takes no new file beside a writable former file).
int create_temporary(PendingFile& f, const std::string& path, bool private_file) {
  int err = safe_output_open(&f.out, path.c_str(), private_file);
  if (err != 0) {
    if (safe_output_blocked(path.c_str(), err)) con_printf(msg_folder_refuses, path.c_str());
    return err;
  }
  f.file = ::fdopen(f.out.fd, "wb");
  if (f.file == nullptr) {
    err = errno;
    ::close(f.out.fd);
    safe_output_discard(&f.out);
  }
  return err;
}

[[noreturn]] void write_failed(const char* name) {
  con_printf(msg_write, errno, name);
  morvet_exit(morvet_failed);
}

// Flushes the temporary to the disk, gives it its mode and closes it;
// failure is a write error.
void finish_temporary(PendingFile& f, const char* name) {
  int err = 0;
  if (std::fflush(f.file) != 0) err = errno;
  if (err == 0) err = safe_output_finish(&f.out);
  if (std::fclose(f.file) != 0 && err == 0) err = errno;
  f.file = nullptr;
  if (err != 0) {
    con_printf(msg_write, err, name);
    morvet_exit(morvet_failed);
  }
}

// The former file at `path`, when it is a regular file, copied whole into
// a finished temporary of `path` + "~" (mode 0600), to be renamed with the
// new pair. False when there is none; a failure to copy it ends the run
// with the former pair as it was.
bool copy_former(const std::string& path, PendingFile& copy) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const std::string kept = path + "~";
  const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (in < 0) {
    con_printf(msg_read, errno, path.c_str());
    morvet_exit(morvet_failed);
  }
  if (int err = create_temporary(copy, kept, true)) {
    con_printf(msg_create_public, err, kept.c_str());
    morvet_exit(morvet_failed);
  }
  char buf[4096];
  for (;;) {
    const ssize_t got = ::read(in, buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      con_printf(msg_read, errno, path.c_str());
      morvet_exit(morvet_failed);
    }
    if (got == 0) break;
    if (std::fwrite(buf, 1, static_cast<size_t>(got), copy.file) != static_cast<size_t>(got)) {
      con_printf(msg_write, errno, kept.c_str());
      morvet_exit(morvet_failed);
    }
  }
  ::close(in);
  finish_temporary(copy, kept.c_str());
  return true;
}

}  // namespace

std::string key_file_path(const std::string& name, const char* extension, bool existing) {
  const std::string formed = name + extension;
  return existing ? resolve_existing_path(formed.c_str()) : resolve_new_path(formed.c_str());
}

void open_private_key_file(const std::string& path) {
  private_path = path;
  if (int err = create_temporary(pending_private, path, true)) {
    con_printf(msg_create_private, err, path.c_str());
    morvet_exit(morvet_failed);
  }
  std::fclose(pending_private.file);
  pending_private.file = nullptr;
  safe_output_discard(&pending_private.out);
}

void write_key_files(const KeyPair* key, const std::string& public_path) {
  const char* private_name = private_path.c_str();
  if (int err = create_temporary(pending_private, private_path, true)) {
    con_printf(msg_create_private, err, private_name);
    morvet_exit(morvet_failed);
  }
  if (!put_private_key_file(pending_private.file, private_key_of(const_cast<KeyPair*>(key)), &key->n,
                             key->comment))
    write_failed(private_name);
  finish_temporary(pending_private, private_name);

  const char* public_name = public_path.c_str();
  if (int err = create_temporary(pending_public, public_path, false)) {
    con_printf(msg_create_public, err, public_name);
    morvet_exit(morvet_failed);
  }
  if (!put_public_key_file(pending_public.file, &key->e, &key->n, key->comment)) write_failed(public_name);
  finish_temporary(pending_public, public_name);

  // Both complete. The copies of the former pair and the new pair are
  // renamed as one step that no guarded signal can divide: the copies
  // first, then the private file, so that even a kill between two renames
  // never leaves keys of two pairs without the former pair kept beside
  // them.
  PendingFile copy_public, copy_private;
  const bool kept_public = copy_former(public_path, copy_public);
  const bool kept_private = copy_former(private_path, copy_private);
  SafeOutput* renames[4];
  int count = 0;
  if (kept_public) renames[count++] = &copy_public.out;
  if (kept_private) renames[count++] = &copy_private.out;
  const int copies = count;
  renames[count++] = &pending_private.out;
  renames[count++] = &pending_public.out;
  int failed = count;
  const int err = safe_output_rename_all(renames, count, &failed);
  if (failed >= copies) {
    if (kept_public && kept_private)
      con_printf(msg_kept_pair, (public_path + "~").c_str(), (private_path + "~").c_str());
    else if (kept_public || kept_private)
      con_printf(msg_kept_file, ((kept_public ? public_path : private_path) + "~").c_str());
  }
  if (err != 0) {
    const SafeOutput* f = renames[failed];
    if (failed < copies)
      con_printf(msg_write, err, f->path.c_str());
    else
      con_printf(f == &pending_private.out ? msg_create_private : msg_create_public, err, f->path.c_str());
    morvet_exit(morvet_failed);
  }
}
