// Case-insensitive path resolution: names are matched as a case-blind file
// system matches them, since key and message names are upper-cased on input.
#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "cryptolib/machine/machine.h"

namespace {

bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

bool same_ignoring_case(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    unsigned char ca = static_cast<unsigned char>(*a), cb = static_cast<unsigned char>(*b);
    if (ca >= 'a' && ca <= 'z') ca = static_cast<unsigned char>(ca - 32);
    if (cb >= 'a' && cb <= 'z') cb = static_cast<unsigned char>(cb - 32);
    if (ca != cb) return false;
  }
  return *a == *b;
}

// The entry of `dir` named `component`: the exact spelling if it exists,
// else the first in byte order of those equal but for case; empty if none.
std::string match_entry(const std::string& dir, const std::string& component) {
  std::string exact = dir + component;
  if (exists(exact)) return component;
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return {};
  std::string best;
  while (dirent* e = readdir(d)) {
    if (!same_ignoring_case(e->d_name, component.c_str())) continue;
    if (best.empty() || std::strcmp(e->d_name, best.c_str()) < 0) best = e->d_name;
  }
  closedir(d);
  return best;
}

// Resolves every component of `path` up to (not including) position `end`.
// Returns false when a component matches nothing.
bool resolve_prefix(const std::string& path, size_t end, std::string& out) {
  size_t i = 0;
  out.clear();
  while (i < end && path[i] == '/') out += path[i++];
  while (i < end) {
    size_t slash = path.find('/', i);
    if (slash == std::string::npos || slash > end) slash = end;
    std::string component = path.substr(i, slash - i);
    if (component == "." || component == "..") {
      out += component;
    } else {
      std::string found = match_entry(out, component);
      if (found.empty()) return false;
      out += found;
    }
    i = slash;
    while (i < end && path[i] == '/') out += path[i++];
  }
  return true;
}

}  // namespace

std::string resolve_existing_path(const char* path) {
  std::string p = path;
  if (p.empty() || exists(p)) return p;
  std::string out;
  return resolve_prefix(p, p.size(), out) ? out : p;
}

std::string resolve_new_path(const char* path) {
  std::string p = path;
  size_t slash = p.rfind('/');
  if (slash == std::string::npos) return p;
  std::string dir;
  if (!resolve_prefix(p, slash + 1, dir)) return p;
  return dir + p.substr(slash + 1);
}
