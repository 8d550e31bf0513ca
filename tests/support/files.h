// Whole files, the test data folder and temporary folders.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/bytes.h"

namespace support {

namespace fs = std::filesystem;

inline Bytes read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The same bytes as text, for files compared with strings.
inline std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_file(const fs::path& p, const Bytes& data) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

inline void write_file(const fs::path& p, std::string_view data) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

inline bool file_exists(const fs::path& p) { return ::access(p.c_str(), F_OK) == 0; }

// The names in a folder, sorted.
inline std::vector<std::string> folder_entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

inline fs::path fixture_dir() { return fs::path(TEST_DATA_DIR) / "fixtures"; }

// A fresh folder under the system's temporary folder, removed with all it
// holds when the object ends.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "zarn-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

  // Creates a file (and no folders) with the given content; its path.
  std::string file(const std::string& relative, std::string_view content = "x") const {
    const fs::path p = path_ / relative;
    write_file(p, content);
    if (!fs::exists(p)) std::abort();
    return p.string();
  }
  // Creates a folder; its path.
  std::string dir(const std::string& relative) const {
    const fs::path p = path_ / relative;
    ::mkdir(p.c_str(), 0755);
    return p.string();
  }
  // Copies a file of the test data's fixtures into the folder.
  void copy_fixture(const std::string& name) const {
    fs::copy_file(fixture_dir() / name, path_ / name, fs::copy_options::overwrite_existing);
  }

 private:
  fs::path path_;
};

}  // namespace support
