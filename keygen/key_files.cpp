// Writing a key pair: the records of both files, and their replacement of a
// former pair only once both are complete.
//
// Each file is written under a temporary name in its own directory and then
// renamed over its final name, so an Esc, an error or a kill before the end
// leaves an existing pair as it was. The check at the start of a run creates
// and removes such a temporary at once, so nothing is left behind during the
// long search; the temporaries of the writing itself are removed by every
// exit that runs the exit handlers (a normal end, lib_fatal, morvet_exit).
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

// One file under construction: its final path and the temporary it is
// written to.
struct PendingFile {
  std::string path;
  std::string temp;
  FILE* file = nullptr;
};

PendingFile pending_private;
PendingFile pending_public;

void remove_pending_files() {
  for (PendingFile* f : {&pending_private, &pending_public}) {
    if (!f->temp.empty()) ::unlink(f->temp.c_str());
    f->temp.clear();
  }
}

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

// Whether `path` could be opened for writing as the design's direct open
// would: 0 when it is absent or a writable file, else the errno of the refusal.
int creation_refused(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (::access(path.c_str(), W_OK) != 0) return errno;
  return 0;
}

// Creates a fresh temporary file beside `f.path`; 0 or the errno.
int create_temporary(PendingFile& f, mode_t mode) {
  static unsigned serial = 0;
  static bool handler_installed = false;
  if (!handler_installed) {
    std::atexit(remove_pending_files);
    handler_installed = true;
  }
  if (int refused = creation_refused(f.path)) return refused;
  const std::string stem = directory_of(f.path) + "/." + base_of(f.path) + ".";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = stem + std::to_string(::getpid()) + "-" + std::to_string(serial++);
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return errno;
    }
    f.temp = std::move(name);
    f.file = ::fdopen(fd, "wb");
    if (f.file == nullptr) {
      const int err = errno;
      ::close(fd);
      return err;
    }
    return 0;
  }
  return EEXIST;
}

// Flushes the temporary to the disk and closes it; failure is a write error.
void finish_temporary(PendingFile& f, const char* name) {
  int err = 0;
  if (std::fflush(f.file) != 0 || ::fsync(::fileno(f.file)) != 0) err = errno;
  if (std::fclose(f.file) != 0 && err == 0) err = errno;
  f.file = nullptr;
  if (err != 0) {
    con_printf(msg_write, err, name);
    morvet_exit(morvet_failed);
  }
}

}  // namespace

void write_key_record(const uint8_t* record, FILE* file, const char* name) {
  const size_t size = static_cast<size_t>(record[0]) + 1;
  if (std::fwrite(record, 1, size, file) != size) {
    con_printf(msg_write, errno, name);
    morvet_exit(morvet_failed);
  }
}

std::string key_file_path(const std::string& name, const char* extension, bool existing) {
  const std::string formed = name + extension;
  return existing ? resolve_existing_path(formed.c_str()) : resolve_new_path(formed.c_str());
}

void form_ns(bnum* ns, const bnum* n) {
  std::memset(ns->b, 0, sizeof ns->b);
  ns->b[0] = 5;
  const int len = n->b[0] < 5 ? n->b[0] : 5;
  std::memcpy(ns->b + 1, n->b + 1, static_cast<size_t>(len));
}

void form_comment_record(uint8_t record[256], const std::string& comment) {
  const size_t len = comment.size() < 255 ? comment.size() : 255;
  std::memset(record, 0, 256);
  record[0] = static_cast<uint8_t>(len);
  std::memcpy(record + 1, comment.data(), len);
}

void open_private_key_file(const std::string& path) {
  pending_private.path = path;
  if (int err = create_temporary(pending_private, 0600)) {
    con_printf(msg_create_private, err, path.c_str());
    morvet_exit(morvet_failed);
  }
  std::fclose(pending_private.file);
  pending_private.file = nullptr;
  remove_pending_files();
}

void write_key_files(const KeyPair* key, const std::string& public_path) {
  uint8_t comment[256];
  form_comment_record(comment, key->comment);
  bnum ns;
  form_ns(&ns, &key->n);

  const char* private_name = pending_private.path.c_str();
  if (int err = create_temporary(pending_private, 0600)) {
    con_printf(msg_create_private, err, private_name);
    morvet_exit(morvet_failed);
  }
  for (const bnum* value : {&key->p, &key->q, &key->d1, &key->d2, &key->d3, &key->d4,
                            &key->pi, &key->qi, static_cast<const bnum*>(&ns)})
    write_key_record(value->b, pending_private.file, private_name);
  write_key_record(comment, pending_private.file, private_name);
  finish_temporary(pending_private, private_name);

  pending_public.path = public_path;
  if (int err = create_temporary(pending_public, 0666)) {
    con_printf(msg_create_public, err, public_path.c_str());
    morvet_exit(morvet_failed);
  }
  const char* public_name = public_path.c_str();
  write_key_record(key->e.b, pending_public.file, public_name);
  write_key_record(key->n.b, pending_public.file, public_name);
  write_key_record(comment, pending_public.file, public_name);
  finish_temporary(pending_public, public_name);

  // Both complete: the new pair replaces the former one.
  for (PendingFile* f : {&pending_private, &pending_public}) {
    if (::rename(f->temp.c_str(), f->path.c_str()) != 0) {
      con_printf(f == &pending_private ? msg_create_private : msg_create_public, errno,
                 f->path.c_str());
      morvet_exit(morvet_failed);
    }
    f->temp.clear();
  }
}
