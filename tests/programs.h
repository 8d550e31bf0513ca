// The programs that the end-to-end tests run: the built Zarn and Morvet, or,
// when ZARN_PROGRAM_DIR names a folder, the files of the same names in it.
// scripts/valgrind.sh puts launchers there that run the built programs under
// valgrind, so the same tests check the programs' memory use.
#pragma once

#include <cstdlib>
#include <string>

namespace zt_programs {

inline std::string program_path(const char* built) {
  const char* dir = std::getenv("ZARN_PROGRAM_DIR");
  if (dir == nullptr || *dir == '\0') return built;
  std::string name = built;
  name = name.substr(name.rfind('/') + 1);
  return std::string(dir) + "/" + name;
}

// Fixed before main: children forked by the tests only read them.
inline const std::string zarn = program_path(ZARN_BUILT_EXE);
inline const std::string morvet = program_path(MORVET_BUILT_EXE);

}  // namespace zt_programs

#define ZARN_EXE (zt_programs::zarn.c_str())
#define MORVET_EXE (zt_programs::morvet.c_str())
