// Case-insensitive resolution of existing and new paths.
#include <gtest/gtest.h>

#include "cryptolib/machine/machine.h"
#include "machine/child_process.h"

// Builds small directory trees on disk and compares the resolvers' returned strings exactly, so
// separators and "." components count too. For an existing path each component may take its
// on-disk spelling; for a new path only the directory part does.
TEST(ResolvePaths, MatchesEachComponentIgnoringCase) {
  TempDir t;
  t.dir("Keys");
  t.dir("Keys/Sub");
  t.file("Keys/Sub/alice.luc");
  t.file("Plain.Txt");
  // Several spellings of one name: the exact one wins, else the first in
  // byte order ("B" < "b").
  t.file("bob.luv");
  // Needs a case-sensitive file system, or these spellings collapse into one file. BOB.LUV has no
  // exact match, and BoB.LUV sorts before Bob.luv at the third byte.
  t.file("BoB.LUV");
  t.file("Bob.luv");
  t.file("Exact.TXT");
  t.file("EXACT.TXT");
  const std::string p = t.path().string() + "/";
  struct {
    std::string in, out;
  } cases[] = {
      {p + "PLAIN.TXT", p + "Plain.Txt"},
      {p + "KEYS/SUB/ALICE.LUC", p + "Keys/Sub/alice.luc"},
      {p + "keys//sub/./ALICE.luc", p + "Keys//Sub/./alice.luc"},
      {p + "BOB.LUV", p + "BoB.LUV"},
      {p + "bob.luv", p + "bob.luv"},
      {p + "EXACT.TXT", p + "EXACT.TXT"},
      {p + "exact.txt", p + "EXACT.TXT"},
      // Nothing matches: unchanged, so that opening fails with ENOENT.
      {p + "KEYS/NONE/ALICE.LUC", p + "KEYS/NONE/ALICE.LUC"},
      {p + "MISSING", p + "MISSING"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve_existing_path(c.in.c_str()), c.out) << c.in;
}

TEST(ResolvePaths, RelativeNamesResolveInTheCurrentDirectory) {
  TempDir t;
  t.dir("Dir");
  t.file("Dir/key.luc");
  // The working directory belongs to the whole process, so changing it in a child leaves the other
  // tests' relative paths alone.
  ChildResult r = run_in_child([&] {
    if (chdir(t.path().c_str()) != 0) _exit(9);
    con_puts((resolve_existing_path("DIR/KEY.LUC") + "|" + resolve_new_path("DIR/PLAIN.ZAR") + "|" +
              resolve_new_path("PLAIN.ZAR"))
                 .c_str());
  });
  EXPECT_EQ(r.output, "Dir/key.luc|Dir/PLAIN.ZAR|PLAIN.ZAR");
}

TEST(ResolvePaths, NewFilesKeepTheirNameInTheResolvedDirectory) {
  TempDir t;
  t.dir("Out");
  // Differs from the requested name only in case, proving that an existing file's spelling is not
  // adopted.
  t.file("Out/plain.zar");
  const std::string p = t.path().string() + "/";
  EXPECT_EQ(resolve_new_path((p + "OUT/PLAIN.ZAR").c_str()), p + "Out/PLAIN.ZAR");
  EXPECT_EQ(resolve_new_path((p + "NODIR/PLAIN.ZAR").c_str()), p + "NODIR/PLAIN.ZAR");
}
