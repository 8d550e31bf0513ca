// The exit statuses that README.md and the manual pages list must be the
// programs' own: every status of cipher/exit_codes.h and keygen/morvet.h is
// documented, nothing else is, and each Zarn code's message is the one
// fatal_error prints. The statuses are read from the headers' text (so a new
// code cannot be left out) and the messages from the compiled table.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cipher/exit_codes.h"
#include "keygen/morvet.h"

namespace {

std::string read_file(const std::string& relative) {
  std::ifstream in(std::string(SOURCE_DIR) + "/" + relative, std::ios::binary);
  EXPECT_TRUE(in) << "cannot read " << relative;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string trim(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// name -> value of every `inline constexpr int NAME = VALUE;` whose name
// matches `prefix`.
std::map<std::string, int> header_statuses(const std::string& header, const std::string& prefix) {
  std::map<std::string, int> out;
  const std::string text = read_file(header);
  const std::regex re("inline constexpr int (" + prefix + "\\w*) = (\\d+);");
  for (std::sregex_iterator it(text.begin(), text.end(), re), end; it != end; ++it)
    out[(*it)[1]] = std::stoi((*it)[2]);
  return out;
}

std::set<int> values_of(const std::map<std::string, int>& named) {
  std::set<int> out;
  for (const auto& [name, value] : named) out.insert(value);
  return out;
}

// One documented row: its first and last code (equal unless a range) and
// the cells after the code.
struct Row {
  int first;
  int last;
  std::vector<std::string> cells;
};

// "89", "111–117", "111-117" or "111\(en123".
bool parse_codes(const std::string& cell, int& first, int& last) {
  static const std::regex re(R"((\d+)\s*(?:(?:–|-|\\\(en)\s*(\d+))?)");
  std::smatch m;
  if (!std::regex_match(cell, m, re)) return false;
  first = std::stoi(m[1]);
  last = m[2].matched ? std::stoi(m[2]) : first;
  return true;
}

// The rows of the first Markdown table after the heading line `heading`
// that itself follows the heading line `section`.
std::vector<Row> readme_table(const std::string& section, const std::string& heading) {
  const std::vector<std::string> lines = lines_of(read_file("README.md"));
  size_t i = 0;
  while (i < lines.size() && lines[i] != section) ++i;
  while (i < lines.size() && lines[i] != heading) ++i;
  EXPECT_LT(i, lines.size()) << "README.md has no " << heading << " under " << section;
  while (i < lines.size() && lines[i].rfind("|", 0) != 0) ++i;
  std::vector<Row> rows;
  for (i += 2; i < lines.size() && lines[i].rfind("|", 0) == 0; ++i) {
    std::vector<std::string> cells;
    std::string cell;
    std::istringstream in(lines[i].substr(1));
    while (std::getline(in, cell, '|')) cells.push_back(trim(cell));
    Row row;
    EXPECT_TRUE(parse_codes(cells.at(0), row.first, row.last)) << lines[i];
    row.cells.assign(cells.begin() + 1, cells.end());
    rows.push_back(row);
  }
  return rows;
}

// The codes of the EXIT STATUS section of a manual page: each `.TP` item's
// `.B` line, a list of codes and ranges separated by commas.
std::vector<Row> man_exit_status(const std::string& page) {
  const std::vector<std::string> lines = lines_of(read_file(page));
  std::vector<Row> rows;
  bool inside = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind(".SH", 0) == 0) inside = lines[i] == ".SH EXIT STATUS";
    if (!inside || lines[i] != ".TP" || i + 1 == lines.size()) continue;
    const std::string& item = lines[i + 1];
    EXPECT_EQ(item.rfind(".B ", 0), 0u) << page << ": " << item;
    std::istringstream in(item.substr(3));
    for (std::string part; std::getline(in, part, ',');) {
      Row row;
      EXPECT_TRUE(parse_codes(trim(part), row.first, row.last)) << page << ": " << item;
      rows.push_back(row);
    }
  }
  EXPECT_FALSE(rows.empty()) << page << " has no EXIT STATUS items";
  return rows;
}

// Every program status is covered by a row; every row begins at a program
// status (a range may cover the unnamed codes after its first one) and
// covers no code twice.
void expect_same_statuses(const std::set<int>& program, const std::vector<Row>& rows,
                          const std::string& where) {
  std::set<int> documented;
  for (const Row& row : rows) {
    EXPECT_TRUE(program.count(row.first)) << where << " lists " << row.first
                                          << ", which the program does not have";
    EXPECT_LE(row.first, row.last) << where;
    for (int code = row.first; code <= row.last; ++code)
      EXPECT_TRUE(documented.insert(code).second) << where << " lists " << code << " twice";
  }
  for (int code : program)
    EXPECT_TRUE(documented.count(code)) << where << " does not list status " << code;
}

TEST(ExitTables, ReadmeZarnTableHasEveryCodeWithItsMessage) {
  const auto named = header_statuses("cipher/exit_codes.h", "");
  ASSERT_EQ(named.at("exit_success"), exit_success);
  ASSERT_EQ(named.at("err_read_body_length"), err_read_body_length);
  const std::vector<Row> rows = readme_table("## Exit statuses and error codes", "### Zarn");
  expect_same_statuses(values_of(named), rows, "README.md (Zarn)");
  for (const Row& row : rows) {
    ASSERT_FALSE(row.cells.empty());
    for (int code = row.first; code <= row.last; ++code) {
      const char* message = fatal_message(code);
      EXPECT_EQ(row.cells[0], trim(message ? message : "")) << "README.md message of " << code;
    }
  }
}

TEST(ExitTables, ReadmeMorvetTableHasEveryStatus) {
  const auto named = header_statuses("keygen/morvet.h", "morvet_");
  ASSERT_EQ(named.at("morvet_weak_pin"), morvet_weak_pin);
  expect_same_statuses(values_of(named),
                       readme_table("## Exit statuses and error codes", "### Morvet"),
                       "README.md (Morvet)");
}

TEST(ExitTables, ManualPagesListEveryStatus) {
  expect_same_statuses(values_of(header_statuses("cipher/exit_codes.h", "")),
                       man_exit_status("man/Zarn.1"), "man/Zarn.1");
  expect_same_statuses(values_of(header_statuses("keygen/morvet.h", "morvet_")),
                       man_exit_status("man/Morvet.1"), "man/Morvet.1");
}

// The checker itself: a code missing, an extra code, and a code twice are
// all found.
TEST(ExitTables, CheckerFindsDrift) {
  const std::set<int> program = {0, 2, 89, 111, 118};
  const std::vector<Row> good = {{0, 0, {}}, {2, 2, {}}, {89, 89, {}}, {111, 117, {}}, {118, 118, {}}};
  expect_same_statuses(program, good, "good");
  const std::vector<std::vector<Row>> bad = {
      {{0, 0, {}}, {2, 2, {}}, {111, 117, {}}, {118, 118, {}}},                  // 89 missing
      {{0, 0, {}}, {2, 2, {}}, {89, 89, {}}, {91, 91, {}}, {111, 118, {}}},      // 91 extra
      {{0, 0, {}}, {2, 2, {}}, {89, 89, {}}, {111, 118, {}}, {118, 118, {}}},    // 118 twice
  };
  for (const auto& rows : bad) {
    ::testing::TestPartResultArray failures;
    {
      ::testing::ScopedFakeTestPartResultReporter reporter(
          ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
      expect_same_statuses(program, rows, "bad");
    }
    EXPECT_GT(failures.size(), 0) << "drift not found";
  }
  int first = 0, last = 0;
  for (const char* cell : {"111–117", "111-117", "111\\(en117"}) {
    ASSERT_TRUE(parse_codes(cell, first, last)) << cell;
    EXPECT_EQ(first, 111);
    EXPECT_EQ(last, 117);
  }
}

}  // namespace
