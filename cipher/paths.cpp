// Zarn's file helpers: name surgery, the key search along PATH, opening.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cipher/exit_codes.h"
#include "cipher/zarn.h"
#include "cryptolib/machine/machine.h"

namespace {

struct NameParts {
  std::string directory;  // up to and including the last "/"
  std::string base;
  std::string extension;  // from the last "." after the directory, dot included
};

NameParts split(const char* name) {
  std::string s = name;
  NameParts parts;
  size_t slash = s.rfind('/');
  size_t start = slash == std::string::npos ? 0 : slash + 1;
  parts.directory = s.substr(0, start);
  size_t dot = s.rfind('.');
  if (dot == std::string::npos || dot < start) dot = s.size();
  parts.base = s.substr(start, dot - start);
  parts.extension = s.substr(dot);
  return parts;
}

void store(NameBuffer& name, const std::string& value) {
  size_t n = value.size() < name_capacity - 1 ? value.size() : name_capacity - 1;
  std::memcpy(name, value.data(), n);
  name[n] = '\0';
}

std::string upper_cased(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// The names as they were typed on the command line, before upper-casing.
std::vector<std::string> typed_names;

// How the user spelt the last component `component` of a name: the last
// component of a typed name that upper-cases to it, with the extension the
// program added kept as added. Empty when no typed name gives it.
std::string typed_spelling(const std::string& component) {
  for (const std::string& typed : typed_names) {
    size_t slash = typed.rfind('/');
    std::string last = slash == std::string::npos ? typed : typed.substr(slash + 1);
    std::string up = upper_cased(last);
    if (up == component) return last;
    if (last.find('.') == std::string::npos && component.size() > up.size() &&
        component.compare(0, up.size(), up) == 0 && component[up.size()] == '.' &&
        component.find('.', up.size() + 1) == std::string::npos) {
      return last + component.substr(up.size());
    }
  }
  return {};
}

// The path to open for an existing file `name`, its directories and its last
// component matched without regard to case. When several files of the
// directory match the last component, the one spelt as typed wins, then the
// one spelt as the name stands, then the one spelt in upper case; with none
// of these the run ends: "\n\r  %s matches more than one file ", the
// candidates on the next line, fatal 213.
std::string resolve_input_path(const char* name) {
  std::string path = name;
  size_t slash = path.rfind('/');
  std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
  if (last.empty() || last == "." || last == "..") return resolve_existing_path(name);
  // Spelt as typed and there as a file: whatever else the folder holds, this
  // is the file chosen, so the folder need not be read.
  struct stat st;
  if (typed_spelling(last) == last && stat(name, &st) == 0 && !S_ISDIR(st.st_mode)) return path;
  std::string resolved = resolve_new_path(name);  // directories resolved, last as given
  std::string dir = resolved.substr(0, resolved.size() - last.size());
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return resolve_existing_path(name);
  std::vector<std::string> matches;  // the files (not folders) among the entries below
  std::string first;                 // the first in byte order of every entry equal but for case
  const std::string wanted = upper_cased(last);
  bool foreign_temporary = false;  // the output guard's sweep reads the same listing
  while (dirent* e = readdir(d)) {
    if (!foreign_temporary && safe_output_foreign_temporary(e->d_name)) foreign_temporary = true;
    if (upper_cased(e->d_name) != wanted) continue;
    if (first.empty() || std::strcmp(e->d_name, first.c_str()) < 0) first = e->d_name;
    if (stat((dir + e->d_name).c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) matches.push_back(e->d_name);
  }
  closedir(d);
  safe_output_listed(dir.c_str(), foreign_temporary);
  if (matches.size() < 2) {
    // The name as resolve_existing_path resolves it, from this listing: the
    // exact spelling if it exists, else the first entry equal but for case.
    if (lstat((dir + last).c_str(), &st) == 0) return dir + last;
    return first.empty() ? path : dir + first;
  }
  for (const std::string& want : {typed_spelling(last), last, wanted}) {
    if (!want.empty() && std::find(matches.begin(), matches.end(), want) != matches.end()) return dir + want;
  }
  std::sort(matches.begin(), matches.end());
  con_printf("\n\r  %s matches more than one file ", name);
  con_puts("\n\r ");
  for (const std::string& m : matches) con_printf(" %s%s ", dir.c_str(), m.c_str());
  fatal_error(err_name_ambiguous);
}

// The path of the file (not a directory) found under that name, or empty.
std::string existing_file(const char* name) {
  std::string path = resolve_input_path(name);
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) return path;
  return {};
}

// find_on_path's search; returns the path of the file found, or empty.
std::string locate(NameBuffer& name) {
  std::string found = existing_file(name);
  if (!found.empty()) return found;
  if (std::strchr(name, '/') != nullptr) return {};
  const char* path = std::getenv("PATH");
  if (path == nullptr || *path == '\0') return {};
  for (const char* element = path;;) {
    const char* end = std::strchr(element, ':');
    size_t length = end ? static_cast<size_t>(end - element) : std::strlen(element);
    // The separator goes in even after an element that ends with one; an
    // empty element thus names the root directory.
    std::string candidate(element, length);
    candidate += '/';
    candidate += name;
    if (candidate.size() >= name_capacity) fatal_error(err_path_element);
    found = existing_file(candidate.c_str());
    if (!found.empty()) {
      store(name, candidate);
      return found;
    }
    if (end == nullptr) return {};
    element = end + 1;
  }
}

}  // namespace

void remember_typed_name(const char* typed) { typed_names.emplace_back(typed); }

void forget_typed_names() { typed_names.clear(); }

void replace_extension(NameBuffer& name, const char* ext) {
  NameParts parts = split(name);
  store(name, parts.directory + parts.base + ext);
}

void base_name(NameBuffer& name) { store(name, split(name).base); }

void add_extension(NameBuffer& name, const char* ext) {
  if (split(name).extension.empty()) replace_extension(name, ext);
}

bool find_on_path(NameBuffer& name) { return !locate(name).empty(); }

FILE* open_input(NameBuffer& name, int code, uint32_t& size) {
  // A name that is found is opened as found; one that is not is opened as it
  // resolves, so that the failure reports the system's reason.
  std::string path = locate(name);
  if (path.empty()) path = resolve_input_path(name);
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) report_open_failure(name, code);
  struct stat st;
  int status = fstat(fileno(f), &st);
  if (status != 0 || S_ISDIR(st.st_mode)) {
    int error_number = status != 0 ? errno : EISDIR;
    std::fclose(f);
    errno = error_number;
    report_open_failure(name, code);
  }
  size = static_cast<uint32_t>(st.st_size);
  return f;
}

// The name and code of the last output opened, for close_output_file, and
// the temporary it is written to until the run has succeeded.
static std::string output_name;
static int output_code = 0;
static SafeOutput output_temporary;

FILE* open_output(const char* name, int code) {
  std::string path = resolve_new_path(name);
  // Creating the output must never replace the input it is made from (a
  // message file signed again under its own name).
  struct stat out, in;
  if (input_file != nullptr && stat(path.c_str(), &out) == 0 &&
      fstat(fileno(input_file), &in) == 0 && out.st_dev == in.st_dev && out.st_ino == in.st_ino) {
    errno = EEXIST;
    report_open_failure(name, code);
  }
  if (int error_number = safe_output_open(&output_temporary, path.c_str(), false)) {
    if (safe_output_blocked(path.c_str(), error_number))
      con_printf("\n\r  No new file can be made beside %s : it is left as it was ", name);
    errno = error_number;
    report_open_failure(name, code);
  }
  FILE* f = fdopen(output_temporary.fd, "wb");
  if (f == nullptr) report_open_failure(name, code);
  output_name = name;
  output_code = code;
  return f;
}

void close_output_file(bool run_ends) {
  if (output_file == nullptr) return;
  int error_number = 0;
  if (std::fflush(output_file) != 0) error_number = errno;
  if (error_number == 0) error_number = safe_output_finish(&output_temporary);
  if (std::fclose(output_file) != 0 && error_number == 0) error_number = errno;
  output_file = nullptr;
  if (error_number == 0)
    error_number = run_ends ? safe_output_commit(&output_temporary) : safe_output_rename(&output_temporary);
  if (error_number != 0) {
    errno = error_number;
    report_open_failure(output_name.c_str(), output_code);
  }
}
