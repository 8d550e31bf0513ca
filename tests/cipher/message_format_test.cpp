// The 3-to-4 encoding, lines and number records, checked on the bytes the
// primitives write and on what they read back.
#include <fcntl.h>
#include <gtest/gtest.h>

#include "cipher/decipher_verify.h"
#include "cipher/harness.h"
#include "cipher/message_format.h"

namespace {


// message_out bound to a temporary file; text() is what was written.
struct Written {
  zt::TempDir dir;
  int fd;
  Written() {
    fd = open((dir / "out").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    out_attach(&message_out, fd, "OUT", 129);
  }
  ~Written() { close(fd); }
  std::string text() {
    out_flush(&message_out);
    return zt::read_text(dir / "out");
  }
};

// message_in reading `content`.
struct Reading {
  zt::TempDir dir;
  int fd;
  explicit Reading(const std::string& content) {
    zt::write_file(dir / "in", content);
    fd = open((dir / "in").c_str(), O_RDONLY);
    in_attach(&message_in, fd, "IN", 125);
  }
  ~Reading() { close(fd); }
};

std::string encode3(const std::string& three) {
  char out[4];
  encode_group(reinterpret_cast<const uint8_t*>(three.data()), out);
  return std::string(out, 4);
}

TEST(Encoding, KnownGroups) {
  EXPECT_EQ(encode3("abc"), "6jRy");
  EXPECT_EQ(encode3(std::string("ab\0", 3)), "6jga");
  EXPECT_EQ(encode3("\xff\xff\xff"), "%%%%");
  EXPECT_EQ(encode3(std::string(3, '\0')), "aaaa");
  EXPECT_EQ(encode3(std::string("\x01\x00\x01", 3)), "baqa");  // e = 65537
}

TEST(Encoding, DecodeInvertsEncodeForEveryValue) {
  for (uint32_t v = 0; v < (1u << 24); v += 0x1F3) {  // a spread of values
    uint8_t in[3] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16)}, back[3];
    char text[4];
    encode_group(in, text);
    ASSERT_TRUE(decode_group(text, back));
    ASSERT_EQ(0, std::memcmp(in, back, 3)) << v;
  }
  // Every character of the alphabet decodes to its index, and nothing else
  // decodes at all.
  for (int c = 0; c < 256; ++c) {
    char text[4] = {static_cast<char>(c), 'a', 'a', 'a'};
    uint8_t out[3];
    const char* at = std::strchr(armour_alphabet, c);
    bool member = c != 0 && at != nullptr;
    ASSERT_EQ(decode_group(text, out), member) << c;
    if (member) {
      EXPECT_EQ(out[0] & 63, at - armour_alphabet);
    }
  }
}

TEST(Records, ArmouredNumberLines) {
  struct Case {
    size_t bytes;
    std::vector<size_t> line_lengths;  // characters, the lead space included
  };
  const Case cases[] = {
      {48, {65}},
      {49, {65, 5}},
      {64, {65, 25}},  // a 512-bit n: 64 and 24 characters of encoding
      {0, {1}},
  };
  for (const Case& c : cases) {
    Written w;
    format_armoured = true;
    uint8_t buf[300] = {};
    for (size_t i = 0; i < c.bytes; ++i) buf[i] = static_cast<uint8_t>(i * 7 + 1);
    write_encoded(buf, c.bytes, 1);
    std::string text = w.text();
    std::vector<size_t> lengths;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      EXPECT_EQ(line[0], ' ');
      lengths.push_back(line.size());
    }
    EXPECT_EQ(lengths, c.line_lengths) << c.bytes;
  }
  // The 49th byte travels with two zero bytes.
  Written w;
  uint8_t buf[64] = {};
  buf[48] = 'a';
  buf[49] = 'b';
  buf[50] = 'c';
  write_encoded(buf, 49, 1);
  std::string text = w.text();
  EXPECT_EQ(text.substr(66), std::string(" ") + encode3(std::string("a\0\0", 3)) + "\n");
}

TEST(Records, ArmouredNumberReadsBackNormalised) {
  Written w;
  format_armoured = true;
  uint8_t buf[160] = {};
  for (int i = 0; i < 100; ++i) buf[i] = static_cast<uint8_t>(255 - i);
  buf[99] = 0;  // a high zero byte is dropped on reading
  write_encoded(buf, 100, 1);
  write_line("Originator-ID: X");
  Reading r(w.text());
  bnum x;
  EXPECT_EQ(read_number_lines(&x, 1, "IN"), 3);
  EXPECT_EQ(x.b[0], 99);
  EXPECT_EQ(0, std::memcmp(x.b + 1, buf, 99));
  EXPECT_STREQ(line_buffer, "Originator-ID: X");  // left as the next line
}

TEST(Records, CollectionStopsPast135Bytes) {
  std::string lines;
  for (int i = 0; i < 4; ++i) lines += std::string(" ") + std::string(64, 'b') + "\n";
  Reading r(lines + "Originator-ID: A\n");
  format_armoured = true;
  bnum x;
  EXPECT_EQ(read_number_lines(&x, 1, "IN"), 3);  // 144 bytes, the fourth line unread
  EXPECT_EQ(x.b[0], 144);
  EXPECT_EQ(read_line(), 65);
}

TEST(Records, BinaryNumberRecord) {
  Written w;
  format_armoured = false;
  uint8_t buf[8] = {1, 2, 0};
  write_encoded(buf, 3, 1);
  write_encoded(buf, 2, 0);
  EXPECT_EQ(w.text(), std::string("\x03\x01\x02\x00\x01\x02", 6));
  format_armoured = true;
}

TEST(Records, BadArmouredLinesAreFatal93) {
  struct Case {
    std::string line;
    int lead;
  };
  const Case cases[] = {
      {std::string(" ") + std::string(60, 'a') + "aa.a\n", 1},  // a character outside the alphabet
      {std::string(" ") + std::string(40, 'a') + "aaa\taaa\n", 1},
      {std::string(65, 'a') + "\n", 0},            // 65 characters extend to 68
      {std::string(64, 'a') + "=\n", 0},           // cut to 65 as well
  };
  for (const Case& c : cases) {
    EXPECT_EXIT(
        {
          Reading r(c.line + " \n");
          format_armoured = true;
          bnum x;
          read_number_lines(&x, c.lead, "IN");
          std::exit(0);
        },
        ::testing::ExitedWithCode(93), "")
        << c.line;
  }
}

TEST(Records, ShortBinaryRecordsAreKeyReadErrors) {
  struct Case {
    std::string content;
    int code;
  };
  const Case cases[] = {{"", 104}, {std::string(1, '\0'), 105}, {"\x05\x01\x02", 106}};
  for (const Case& c : cases) {
    EXPECT_EXIT(
        {
          Reading r(c.content);
          bnum x;
          read_number(&x, &message_in, "BOB.LUV");
        },
        ::testing::ExitedWithCode(c.code), "")
        << c.code;
  }
}

TEST(Lines, CrLfReadsAsLf) {
  Reading r("abc\r\n" + std::string(64, 'x') + "\r\n \r\nlast\rx\n\r\nend");
  EXPECT_EQ(read_line(), 3);
  EXPECT_STREQ(line_buffer, "abc");
  EXPECT_EQ(read_line(), 64);  // 64 characters with CR LF still fit
  EXPECT_EQ(read_line(), 1);
  EXPECT_EQ(read_line(), 6);  // a lone CR is an ordinary character
  EXPECT_EQ(read_line(), 0);
  EXPECT_EQ(read_line(), 3);  // the last line without a line feed, whole
  EXPECT_STREQ(line_buffer, "end");
  EXPECT_EQ(read_line(), line_at_end);
  EXPECT_EQ(read_line(), line_at_end);
}

TEST(Lines, LongLineIsCutAt66) {
  Reading r(std::string(70, 'q') + "\n");
  EXPECT_EQ(read_line(), 65);  // 66 read, the last dropped
  EXPECT_EQ(read_line(), 4);   // the rest of the line
}

// The fill at the end of a body is removed wherever the blocks split it.
TEST(FillRemoval, EndOfWholeBodyAcrossBlockBoundaries) {
  struct Case {
    std::string body;
    char end_flag;
    std::string expected;
  };
  const Case cases[] = {
      {std::string("abcdefgh\0\0\0\0\0\0\0\0", 16), 0, "abcdefgh"},
      {std::string("ab\0z\0\0\0\0", 8), 0, std::string("ab\0", 3)},      // end marker removed
      {std::string("ab\0z\0\0\0\0", 8), 'z', std::string("ab\0z", 4)},   // end flag keeps "z"
      {std::string(8, '\0'), 0, std::string(1, '\0')},                    // never the first byte
      {std::string("\0z\0\0\0\0\0\0", 8), 0, std::string(1, '\0')},
      {std::string("A\0\0\0\0\0\0\0", 8), 0, "A"},
      {std::string(40, '\0') + "x" + std::string(23, '\0'), 0, std::string(40, '\0') + "x"},
      {"", 0, ""},
  };
  static std::string sink;
  for (const Case& c : cases) {
    for (size_t split = 0; split <= c.body.size(); ++split) {
      for (size_t split2 = split; split2 <= c.body.size(); split2 += 3) {
        sink.clear();
        FillRemover f([](const uint8_t* b, size_t n) { sink.append(reinterpret_cast<const char*>(b), n); });
        const auto* data = reinterpret_cast<const uint8_t*>(c.body.data());
        f.feed(data, split);
        f.feed(data + split, split2 - split);
        f.feed(data + split2, c.body.size() - split2);
        f.finish(c.end_flag);
        ASSERT_EQ(sink, c.expected) << "split " << split << "," << split2;
        ASSERT_EQ(f.emitted, c.expected.size());
      }
    }
  }
}

}  // namespace
