// Archive code pages: what the host's converter accepts, pinned where glibc
// and Windows are known to differ and where code pages have holes. The same
// table runs natively and under Wine: both hosts must give the same bytes.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/codepage_system.h"
#include "platform/threads.h"

namespace {

constexpr const char* kNone = nullptr;  // the bytes do not decode

struct DecodeCase {
  unsigned code_page;
  std::string bytes;
  const char* utf8;  // kNone when refused
};

TEST(CodePage, DecodesOnlyWhatTheCodePageDefines) {
  const DecodeCase cases[] = {
      {1252, "\x80", "\xE2\x82\xAC"},          // euro sign
      {1252, "\x81", kNone},                   // holes: Windows alone gives C1 controls
      {1252, "\x8D", kNone},
      {1252, "\x8F", kNone},
      {1252, "\x90", kNone},
      {1252, "\x9D", kNone},
      {1252, "caf\xE9", "caf\xC3\xA9"},
      {1252, "caf\xE9\x81", kNone},           // one undefined byte refuses the whole name
      {1253, "\xAA", kNone},
      {1253, "\xD9\xAA", kNone},
      {932, "\x95\x5C", "\xE8\xA1\xA8"},       // 表: its trail byte is a backslash
      {932, "\xA1", "\xEF\xBD\xA1"},           // single-byte katakana, first and last
      {932, "\xDF", "\xEF\xBE\x9F"},
      {932, "\x80", kNone},                    // Windows: U+0080
      {932, "\xA0", kNone},                    // Windows: private use
      {932, "\xFD", kNone},
      {932, "\x95", kNone},                    // lead byte without its trail byte
      {932, "a\x95", kNone},
      {932, "\x81\x20", kNone},                // lead byte, then no trail byte
      {932, "\xED\x40", kNone},                // 纊 as an NEC extension: 932 writes it FA 5C, so
                                             // these bytes are not the name it stands for
      {936, "\x80", "\xE2\x82\xAC"},           // 936 has the euro sign there
      {936, "\xFF", kNone},
      {936, "\xD6", kNone},
      {949, "\xC7", kNone},
      {949, "\xA1\x20", kNone},
      {950, "\xA4", kNone},
      {950, "\x80", kNone},
      {950, "\xA2\xA4", kNone},                // U+2550: glibc and Windows write other bytes for it
      {950, "\xF9\xF9", kNone},
      {1255, "\xCA", kNone},                   // Windows alone knows this point
      {1258, "\xCC", "\xCC\x80"},              // a combining mark stays one, uncomposed
      {1258, "a\xEC", "a\xCC\x81"},
      {1252, "", ""},
      {1252, "NEXT:DISK002", "NEXT:DISK002"},
  };
  for (const DecodeCase& c : cases) {
    std::optional<std::string> text = host::CodePageDecode(c.code_page, c.bytes);
    if (c.utf8 == kNone)
      EXPECT_FALSE(text) << c.code_page << " " << testing::PrintToString(c.bytes);
    else
      EXPECT_EQ(text, std::optional<std::string>(c.utf8)) << c.code_page << " " << testing::PrintToString(c.bytes);
  }
}

struct RoundTrip {
  unsigned code_page;
  std::string utf8;
  std::string bytes;
};

TEST(CodePage, RoundTripsPerCodePage) {
  const RoundTrip cases[] = {
      {1252, "\xC3\x9C" "bersicht caf\xC3\xA9 \xE2\x80\x93 \xE2\x82\xAC", "\xDC" "bersicht caf\xE9 \x96 \x80"},
      {1253, "\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1", "\xD9\xEC\xDD\xE3\xE1"},            // Ωμέγα
      {932, "\xE8\xA1\xA8\xE7\xA4\xBA", "\x95\x5C\x8E\xA6"},                                 // 表示
      {936, "\xE4\xB8\xAD\xE6\x96\x87", "\xD6\xD0\xCE\xC4"},                                 // 中文
      {949, "\xED\x95\x9C\xEA\xB5\xAD", "\xC7\xD1\xB1\xB9"},                                 // 한국
      {950, "\xE4\xB8\xAD\xE6\x96\x87", "\xA4\xA4\xA4\xE5"},                                 // 中文
      {874, "\xE0\xB8\xA0\xE0\xB8\xB2\xE0\xB8\xA9\xE0\xB8\xB2", "\xC0\xD2\xC9\xD2"},         // ภาษา
      {1250, "\xC5\x81\xC3\xB3\x64\xC5\xBA", "\xA3\xF3\x64\x9F"},                           // Łódź
      {1251, "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", "\xCF\xF0\xE8\xE2\xE5\xF2"}, // Привет
      {1254, "\xC4\x9F\xC4\xB1\xC5\x9F", "\xF0\xFD\xFE"},                                   // ğış
      {1255, "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", "\xF9\xEC\xE5\xED"},                       // שלום
      {1256, "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85", "\xD3\xE1\xC7\xE3"},                       // سلام
      {1257, "\xC4\x85\xC4\x8D", "\xE0\xE8"},                                               // ąč
      {1258, "\xC4\x90\xC6\xA1", "\xD0\xF5"},                                               // Đơ
  };
  for (const RoundTrip& c : cases) {
    host::CodePageEncoding encoded = host::CodePageEncode(c.code_page, c.utf8);
    EXPECT_EQ(encoded.bytes, std::optional<std::string>(c.bytes)) << c.code_page << " " << c.utf8;
    EXPECT_EQ(host::CodePageDecode(c.code_page, c.bytes), std::optional<std::string>(c.utf8)) << c.code_page;
  }
}

struct Refusal {
  unsigned code_page;
  std::string utf8;
  char32_t refused;  // 0: the text is no UTF-8
};

TEST(CodePage, RefusesWhatTheCodePageCannotHold) {
  const Refusal cases[] = {
      {1252, "\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1.txt", 0x03A9},  // Ωμέγα: the first one named
      {1252, "ab\xC2\x81", 0x0081},                 // a C1 control, though Windows would write 0x81
      {1252, "\xE2\x88\x9E", 0x221E},               // ∞: no best fit to 8
      {1252, "\xC4\x80", 0x0100},                   // Ā: no best fit to A
      {932, "\xEE\x80\x80", 0xE000},                // private use
      {950, "\xE2\x95\x90", 0x2550},                // two byte pairs, hosts disagree
      {1255, "\xD6\xBA", 0x05BA},
      {1258, "\xE1\xBA\xBF", 0x1EBF},               // ế precomposed: glibc would write e + marks
      {1255, "\xEF\xAC\xAA", 0xFB2A},               // שׁ precomposed
      {1252, "\xC3", 0},                            // cut UTF-8
      {1252, "\xC0\xAF", 0},                        // overlong
      {1252, "\xED\xA0\x80", 0},                    // a surrogate
      {1252, "\xF0\x9F\x98\x80", 0x1F600},
  };
  for (const Refusal& c : cases) {
    host::CodePageEncoding encoded = host::CodePageEncode(c.code_page, c.utf8);
    EXPECT_FALSE(encoded.bytes) << c.code_page << " " << testing::PrintToString(c.utf8);
    EXPECT_EQ(encoded.invalid_utf8, c.refused == 0) << testing::PrintToString(c.utf8);
    EXPECT_EQ(encoded.refused, c.refused) << testing::PrintToString(c.utf8);
  }
  EXPECT_EQ(host::CodePointName(0x03A9), "U+03A9");
  EXPECT_EQ(host::CodePointName(0x1F600), "U+1F600");
}

// Converters are kept between calls: a conversion refused half-way must not
// leave anything for the next one. glibc's 1258 holds "a" back, waiting for
// a combining mark, when it meets the undefined 0x81.
TEST(CodePage, NothingCarriesOverFromARefusedConversion) {
  std::u32string points;
  host::detail::SystemDecode(1258, "a\x81", points);
  ASSERT_TRUE(host::detail::SystemDecode(1258, "b", points));
  EXPECT_EQ(points, U"b");
  std::string bytes;
  EXPECT_FALSE(host::detail::SystemEncode(1252, 0x221E, bytes));
  ASSERT_TRUE(host::detail::SystemEncode(1252, 0xE9, bytes));
  EXPECT_EQ(bytes, "\xE9");
}

// Names may be converted on several threads at once.
TEST(CodePage, ThreadsConvertAtTheSameTime) {
  auto convert = [] {
    int wrong = 0;
    for (int i = 0; i < 300; ++i) {
      if (host::CodePageDecode(932, "\x95\x5C\x8E\xA6") != std::optional<std::string>("\xE8\xA1\xA8\xE7\xA4\xBA")) ++wrong;
      if (host::CodePageDecode(1258, "a\xEC") != std::optional<std::string>("a\xCC\x81")) ++wrong;
      if (host::CodePageEncode(1252, "caf\xC3\xA9").bytes != std::optional<std::string>("caf\xE9")) ++wrong;
      if (host::CodePageDecode(1252, "\x81")) ++wrong;
    }
    return wrong;
  };
  std::vector<int> wrong(4);
  std::vector<host::Thread> threads;
  for (int& count : wrong) threads.emplace_back([&count, &convert] { count = convert(); });
  for (host::Thread& thread : threads) thread.join();
  for (int count : wrong) EXPECT_EQ(count, 0);
}

TEST(CodePage, ArchiveCodePages) {
  for (unsigned cp : {874u, 932u, 936u, 949u, 950u, 1250u, 1251u, 1252u, 1253u, 1254u, 1255u, 1256u, 1257u, 1258u})
    EXPECT_TRUE(host::IsArchiveCodePage(cp)) << cp;
  for (unsigned cp : {0u, 437u, 850u, 1200u, 1249u, 1259u, 65001u}) {
    EXPECT_FALSE(host::IsArchiveCodePage(cp)) << cp;
    EXPECT_FALSE(host::CodePageDecode(cp, "a"));
    EXPECT_FALSE(host::CodePageEncode(cp, "a").bytes);
  }
}

}  // namespace
