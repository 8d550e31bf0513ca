// Zarn's failure routines and file helpers.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "cipher/exit_codes.h"
#include "cipher/zarn.h"
#include "machine/child_process.h"

namespace {

// Checks how file names are rewritten, searched for and opened, and what a failing run prints.
// Plain name helpers are called in the test process and change a static buffer in place. Whatever
// may end the process, or depends on the current directory, PATH or the global file handles, goes
// through run_in_child, and the test compares the child's exit code and captured output. A child
// sets its directory and environment before it calls the helper, and exit code 9 marks a failed
// chdir.
std::string after(void (*helper)(NameBuffer&), const char* name) {
  static NameBuffer buffer;
  std::strcpy(buffer, name);
  helper(buffer);
  return buffer;
}

// The copy is unchecked, so a name must fit a NameBuffer with its terminator. Returning a
// std::string copies the result before the next call reuses the static buffer.
std::string with_extension(const char* name, const char* ext) {
  static NameBuffer buffer;
  std::strcpy(buffer, name);
  replace_extension(buffer, ext);
  return buffer;
}

}  // namespace

TEST(ZarnNames, ReplaceExtensionAndBaseName) {
  struct {
    const char *name, *ext, *replaced, *base;
  } cases[] = {
      {"PLAIN", ".ZAR", "PLAIN.ZAR", "PLAIN"},
      {"PLAIN.TXT", ".ZAR", "PLAIN.ZAR", "PLAIN"},
      {"/DOC/PLAIN.TXT", ".ZAR", "/DOC/PLAIN.ZAR", "PLAIN"},
      {"DIR.X/PLAIN", ".ZAD", "DIR.X/PLAIN.ZAD", "PLAIN"},  // a dot in the directory
      {"A.B.C", ".LUC", "A.B.LUC", "A.B"},
      {"KEYS/", ".LUC", "KEYS/.LUC", ""},
      {"", ".ZAR", ".ZAR", ""},
      // No cut to short names: long base names and extensions stay.
      {"LONGBASENAME.LONGEXT", ".LUX", "LONGBASENAME.LUX", "LONGBASENAME"},
  };
  // Only a dot after the last slash starts an extension, and the last such dot counts: A.B.C
  // becomes A.B.LUC, while DIR.X/PLAIN has nothing to replace and gets .ZAD appended.
  for (const auto& c : cases) {
    EXPECT_EQ(with_extension(c.name, c.ext), c.replaced) << c.name;
    EXPECT_EQ(after(base_name, c.name), c.base) << c.name;
  }
  std::string longest(66, 'N');
  EXPECT_EQ(with_extension(longest.c_str(), ".ZAR"), longest + ".ZAR");
}

TEST(ZarnNames, ResultsNeverLeaveTheBuffer) {
  static NameBuffer buffer;
  // The name takes name_capacity - 2 bytes and its terminator one more, which leaves one byte
  // free. Of the four characters of .LUX only one fits, hence the expected length of name_capacity
  // - 1.
  std::memset(buffer, 'D', name_capacity - 2);
  buffer[name_capacity - 2] = '\0';
  replace_extension(buffer, ".LUX");
  EXPECT_EQ(std::strlen(buffer), static_cast<size_t>(name_capacity - 1));
}

namespace {

// find_on_path run in a child inside `cwd` with the given PATH (nullptr:
// unset); prints "found|name" or "not|name".
ChildResult find(const std::string& cwd, const char* path, const std::string& name) {
  // A child keeps the changed directory and PATH away from later tests, and turns a search that
  // ends the run into an exit code.
  return run_in_child([&] {
    if (chdir(cwd.c_str()) != 0) _exit(9);
    if (path) setenv("PATH", path, 1);
    else unsetenv("PATH");
    static NameBuffer buffer;
    std::strcpy(buffer, name.c_str());
    bool found = find_on_path(buffer);
    con_printf("%s|%s", found ? "found" : "not", buffer);
  });
}

}  // namespace

TEST(ZarnFindOnPath, SearchesPathElementsInOrder) {
  TempDir t;
  std::string here = t.dir("here"), d1 = t.dir("one"), d2 = t.dir("two"), d3 = t.dir("three");
  t.file("three/alice.luc");
  t.file("two/bob.luv");
  // The exact-case copy lies in the later element, so finding BOB.LUV in "two" shows that PATH
  // order outweighs an exact match of case.
  t.file("three/BOB.LUV");
  t.file("here/CAROL.LUC");
  t.file("three/CAROL.LUC");
  t.dir("three/SUB");
  // This file exists below a PATH element, so the miss expected for SUB/DAVE.LUC comes from its
  // directory part and not from absence.
  t.file("three/SUB/DAVE.LUC");
  t.dir("one/EVE.LUC");  // a directory is not a key file
  t.file("three/EVE.LUC");
  std::string path = d1 + ":" + d2 + "/:" + d3;
  struct {
    const char* name;
    std::string expected;
  } cases[] = {
      {"ALICE.LUC", "found|" + d3 + "/ALICE.LUC"},   // third element, matched ignoring case
      {"BOB.LUV", "found|" + d2 + "//BOB.LUV"},      // the first element that has it; "/" added
      {"CAROL.LUC", "found|CAROL.LUC"},              // the current directory first, name kept
      {"SUB/DAVE.LUC", "not|SUB/DAVE.LUC"},          // a directory part: never on PATH
      {"EVE.LUC", "found|" + d3 + "/EVE.LUC"},
      {"NOBODY.LUC", "not|NOBODY.LUC"},
  };
  for (const auto& c : cases) EXPECT_EQ(find(here, path.c_str(), c.name).output, c.expected) << c.name;
  // three/alice.luc still exists, but with PATH unset or empty only the current directory is
  // searched, and it holds no such name.
  EXPECT_EQ(find(here, nullptr, "ALICE.LUC").output, "not|ALICE.LUC");
  EXPECT_EQ(find(here, "", "ALICE.LUC").output, "not|ALICE.LUC");
  // A name with a directory part is found where it is, not on PATH.
  EXPECT_EQ(find(d3, path.c_str(), "SUB/DAVE.LUC").output, "found|SUB/DAVE.LUC");
}

TEST(ZarnFindOnPath, AnElementTooLongForANameEndsTheRun) {
  TempDir t;
  std::string path = "/" + std::string(name_capacity, 'p') + ":" + t.path().string();
  ChildResult r = find(t.path(), path.c_str(), "ALICE.LUC");
  EXPECT_EQ(r.code(), err_path_element);
  // The output holds no "not|" line, so find_on_path did not return: an oversized element ends the
  // run instead of being skipped.
  EXPECT_EQ(r.output, "\n error 107 \n");
}

TEST(ZarnOpen, MissingFileReportsErrnoAndNotFound) {
  TempDir t;
  ChildResult r = run_in_child([&] {
    if (chdir(t.path().c_str()) != 0) _exit(9);
    unsetenv("PATH");
    static NameBuffer name = "PLAIN.ZAR";
    uint32_t size;
    open_input(name, err_open_message_in, size);
  });
  EXPECT_EQ(r.code(), 125);
  EXPECT_EQ(r.output, "\n  Cannot open PLAIN.ZAR  errno  2   Not Found  \n error 125 \n");
}

TEST(ZarnOpen, OtherFailuresShowTheirErrnoOnly) {
  TempDir t;
  t.dir("DIR.LUC");
  ChildResult r = run_in_child([&] {
    if (chdir(t.path().c_str()) != 0) _exit(9);
    static NameBuffer name = "DIR.LUC";
    uint32_t size;
    FILE* f = std::fopen("DIR.LUC", "rb");  // a directory opens on this system
    if (f) std::fclose(f);
    open_input(name, err_open_public_key, size);
  });
  EXPECT_EQ(r.code(), 130);
  EXPECT_EQ(r.output, "\n  Cannot open DIR.LUC  errno  " + std::to_string(EISDIR) + " \n error 130 \n");

  r = run_in_child([&] { open_output((t.path().string() + "/NO/SUCH/DIR.ZAR").c_str(), err_create_message); });
  EXPECT_EQ(r.code(), 129);
  EXPECT_NE(r.output.find("  errno  2   Not Found  \n error 129 "), std::string::npos);
}

TEST(ZarnOpen, InputFoundOnPathWithItsSize) {
  TempDir t;
  t.dir("Keys");
  t.file("Keys/Alice.Luc", std::string(1000, 'k'));
  t.dir("Work");
  ChildResult r = run_in_child([&] {
    if (chdir((t.path().string() + "/Work").c_str()) != 0) _exit(9);
    // The first element does not exist and the second is spelled "keys" while the folder is
    // "Keys", so both the folder and Alice.Luc must be matched ignoring case. The name left in the
    // buffer keeps the spelling of PATH and of the request.
    setenv("PATH", (t.path().string() + "/nothing:" + t.path().string() + "/keys").c_str(), 1);
    static NameBuffer name = "ALICE.LUC";
    uint32_t size = 0;
    FILE* f = open_input(name, err_open_public_key, size);
    con_printf("%s %u %c", name, size, std::fgetc(f));
  });
  EXPECT_EQ(r.code(), 0);
  EXPECT_EQ(r.output, t.path().string() + "/keys/ALICE.LUC 1000 k");
}

TEST(ZarnOpen, OutputIsCreatedAsNamedInTheResolvedDirectory) {
  TempDir t;
  t.dir("Out");
  t.file("Out/plain.zar", "old");
  ChildResult r = run_in_child([&] {
    // The handle must go into the global output_file, because close_output_file is not passed a
    // file.
    output_file = open_output((t.path().string() + "/OUT/PLAIN.ZAR").c_str(), err_create_message);
    std::fputs("new", output_file);
    // Without the flush "new" could still sit in the stdio buffer, and the check below would pass
    // even if the former file were being overwritten.
    std::fflush(output_file);
    // Nothing replaces the former file before the output is finished.
    FILE* former = std::fopen((t.path().string() + "/Out/plain.zar").c_str(), "rb");
    if (former == nullptr || std::fgetc(former) != 'o') std::exit(3);
    std::fclose(former);
    close_output_file(false);
  });
  EXPECT_EQ(r.code(), 0);
  FILE* f = std::fopen((t.path().string() + "/Out/PLAIN.ZAR").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  char buf[8] = {};
  EXPECT_EQ(std::fread(buf, 1, sizeof buf, f), 3u);
  EXPECT_STREQ(buf, "new");
  std::fclose(f);
}

TEST(ZarnOpen, OutputNeverTruncatesTheOpenInput) {
  TempDir t;
  std::string message = t.file("PLAIN.ZAR", "message");
  ChildResult r = run_in_child([&] {
    if (chdir(t.path().c_str()) != 0) _exit(9);
    static NameBuffer name = "plain.zar";
    uint32_t size;
    // The input is stored in input_file before open_output runs, since that call receives only a
    // name and an error code. "plain.zar" resolves to PLAIN.ZAR, so both names mean one file and
    // the run must end with EEXIST.
    input_file = open_input(name, err_open_plain_in, size);
    open_output("PLAIN.ZAR", err_create_message);
  });
  EXPECT_EQ(r.code(), 129);
  EXPECT_EQ(r.output, "\n  Cannot open PLAIN.ZAR  errno  " + std::to_string(EEXIST) + " \n error 129 \n");
  FILE* f = std::fopen(message.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::fseek(f, 0, SEEK_END);
  EXPECT_EQ(std::ftell(f), 7);
  std::fclose(f);
}

TEST(ZarnFatal, MessagesByCode) {
  struct {
    int code;
    const char* message;
  } cases[] = {
      {89, " Input file not Zarn format"}, {90, " Input file not Zarn format"},
      {92, " Input file not Zarn format"}, {93, " Input file not Zarn format"},
      {94, " Input file not Zarn format"}, {96, " Input file not Zarn format"},
      {98, " Input file not Zarn format"}, {95, " PIN or private key invalid"},
      {99, " PIN or private key invalid"}, {100, " PIN or private key invalid"},
      {101, ""},                           {102, " not LUX format"},
      {103, ""},                           {104, " Invalid key read"},
      {106, " Invalid key read"},          {107, ""},
      {109, " Public key invalid"},        {110, " Public key invalid"},
      {111, ""},                           {123, ""},
      {124, "  not enough memory"},        {125, ""},
      {139, ""},                           {97, ""},
  };
  for (const auto& c : cases) {
    // Each code needs its own child because fatal_error ends the process. Codes with an empty
    // message print the number line alone, so 101 gives "\n error 101 \n".
    ChildResult r = run_in_child([&] { fatal_error(c.code); });
    EXPECT_EQ(r.code(), c.code);
    EXPECT_EQ(r.output, std::string(c.message) + "\n error " + std::to_string(c.code) + " \n") << c.code;
  }
}

TEST(ZarnFatal, ErrorInFileNamesTheFile) {
  ChildResult r = run_in_child([] { error_in_file(err_key_length_unread, "BOB.LUV"); });
  EXPECT_EQ(r.code(), 104);
  EXPECT_EQ(r.output, "\n error in file BOB.LUV  Invalid key read\n error 104 \n");
  // Names from files reach the screen without their control characters.
  r = run_in_child([] { error_in_file(err_key_value_short, "EVIL\x1b[2J.LUV"); });
  EXPECT_EQ(r.output, "\n error in file EVIL?[2J.LUV  Invalid key read\n error 106 \n");
}

// open_input's choice among names equal but for case, as the run sees it:
// the content of the file opened, or the failure. The folder is read once
// for the choice; the result is the one the rules give.
TEST(ZarnOpenInput, ChoosesAmongNamesEqualButForCase) {
  TempDir t;
  // The pairs below differ only in case, so this folder must be on a case-sensitive file system.
  // Each file contains its own name, and the output thus tells which one was opened.
  const std::string here = t.dir("here");
  t.file("here/hal.luc", "hal.luc");                       // one file, lower case
  // The folder decides the outcome here: GINA.LUC is refused with errno 21 although a file with
  // the typed spelling exists.
  t.dir("here/Gina.luc");                                  // a folder sorting before the file
  t.file("here/gina.luc", "gina.luc");
  t.dir("here/FRANK.LUC");                                 // a folder under the exact name
  t.file("here/frank.luc", "frank.luc");
  t.file("here/ivy.luc", "ivy.luc");                       // two files: the one typed
  t.file("here/IVY.LUC", "IVY.LUC");
  t.file("here/JOE.LUC", "JOE.LUC");                       // typed as it stands
  t.file("here/joe.luc", "joe.luc");
  // Neither name equals the typed kim.luc or the upper-case KIM.LUC, so the run ends with 213 and
  // lists both.
  t.file("here/Kim.luc", "Kim.luc");                       // two files, neither typed nor upper
  t.file("here/kIm.luc", "kIm.luc");
  struct {
    const char *typed, *name, *expected;
  } cases[] = {
      {"hal.luc", "HAL.LUC", "hal.luc"},
      {"gina.luc", "GINA.LUC", "\n  Cannot open GINA.LUC  errno  21  Invalid key read\n error 104 \n"},
      {"frank.luc", "FRANK.LUC", "\n  Cannot open FRANK.LUC  errno  21  Invalid key read\n error 104 \n"},
      {"ivy.luc", "IVY.LUC", "ivy.luc"},
      {"JOE.LUC", "JOE.LUC", "JOE.LUC"},
      {"kim.luc", "KIM.LUC", "\n  KIM.LUC matches more than one file \n  Kim.luc  kIm.luc \n error 213 \n"},
  };
  for (const auto& c : cases) {
    ChildResult r = run_in_child([&] {
      if (chdir(here.c_str()) != 0) _exit(9);
      unsetenv("PATH");
      // The spelling as typed must be recorded before open_input, whose buffer holds only the
      // upper-case name; it settles the choice between ivy.luc and IVY.LUC.
      remember_typed_name(c.typed);
      static NameBuffer buffer;
      std::strcpy(buffer, c.name);
      uint32_t size = 0;
      FILE* f = open_input(buffer, err_key_length_unread, size);
      char content[32] = {};
      // Reading at most 31 bytes keeps the last zero as terminator, and a count that differs from
      // the reported size ends the child with 8.
      if (std::fread(content, 1, sizeof content - 1, f) != size) _exit(8);
      con_printf("%s", content);
    });
    EXPECT_EQ(r.output, c.expected) << c.name;
  }
}
