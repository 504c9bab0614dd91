// The Setup.inf that pak bundle carries: CodePage= first in the section
// that setup.exe reads, found as setup.exe finds it.
#include <gtest/gtest.h>

#include <string>

#include "app/install/setup_description.h"
#include "platform/error.h"
#include "tools/pak/cli.h"

namespace {

TEST(BundledDescription, CodePageGoesWhereSetupReadsIt) {
  struct Case {
    const char* name;
    // Whole texts are compared, so line ends count too: an LF input gets an LF line, and "[Setup]"
    // with no line end at all gets CRLF both after itself and after the new line.
    std::string inf, carried;
  } cases[] = {
      {"first in the section", "[Setup]\r\nName=Notes\r\n", "[Setup]\r\nCodePage=1250\r\nName=Notes\r\n"},
      {"the earlier one dropped", "[Setup]\r\nCodePage=932\r\nName=Notes\r\ncodepage = 1252\r\n",
       "[Setup]\r\nCodePage=1250\r\nName=Notes\r\n"},
      {"a section named with blanks and a comment", "[ setup ] ; the installer\nName=Notes\n",
       "[ setup ] ; the installer\nCodePage=1250\nName=Notes\n"},
      {"another section's CodePage kept", "[Other]\nCodePage=932\n[Setup]\nName=Notes\n[More]\nCodePage=936\n",
       "[Other]\nCodePage=932\n[Setup]\nCodePage=1250\nName=Notes\n[More]\nCodePage=936\n"},
      {"a bracket that closes nothing stays in the section", "[Setup]\n[oops\nCodePage=932\n",
       "[Setup]\nCodePage=1250\n[oops\n"},
      {"no section", "Name=Outside", "Name=Outside\r\n[Setup]\r\nCodePage=1250\r\n"},
      {"a section at the end without a line end", "[Setup]", "[Setup]\r\nCodePage=1250\r\n"},
  };
  for (const Case& c : cases) {
    const std::string carried = pak::WithCodePage(c.inf, 1250);
    EXPECT_EQ(carried, c.carried) << c.name;
    // Reading the result back shows that the parser finds the new value even where another section
    // holds its own CodePage, such as 932 in [Other].
    EXPECT_EQ(ParseSetupDescription(carried).CodePage, "1250") << c.name;
  }
}

// A marked Setup.inf keeps its mark and its form, and the line lands in its
// first [Setup] section as in an unmarked one.
TEST(BundledDescription, MarkedTextKeepsItsForm) {
  // The name holds a two-byte and a four-byte UTF-8 character; the second needs a surrogate pair
  // in UTF-16, so a conversion that handles only single units would fail here.
  const std::string text = "[Setup]\r\nName=B\xC3\xBCro \xF0\x9F\x93\x9D\r\n";
  const std::string carried_text = "[Setup]\r\nCodePage=1250\r\nName=B\xC3\xBCro \xF0\x9F\x93\x9D\r\n";
  for (TDescriptionEncoding encoding :
       {TDescriptionEncoding::deUtf8, TDescriptionEncoding::deUtf16LE, TDescriptionEncoding::deUtf16BE}) {
    const std::string carried = pak::WithCodePage(MarkedDescriptionBytes(encoding, text), 1250);
    EXPECT_EQ(DescriptionEncoding(carried), encoding);
    EXPECT_EQ(MarkedDescriptionText(carried), carried_text);
  }
  // U+1F4DD becomes the pair D83D DCDD, high byte first. The explicit length 8 is needed because
  // the expected bytes contain a zero, where a plain literal would end.
  EXPECT_EQ(MarkedDescriptionBytes(TDescriptionEncoding::deUtf16BE, "\xC3\xBC\xF0\x9F\x93\x9D"),
            std::string("\xFE\xFF\x00\xFC\xD8\x3D\xDC\xDD", 8));
  try {
    // The literal turns into a string at its first zero byte, leaving FF FE 5B: the mark and half
    // a code unit.
    pak::WithCodePage("\xFF\xFE[\0S\0", 1250);
    // Without this line, a call that throws nothing would let the test pass.
    ADD_FAILURE() << "a cut UTF-16 file was taken";
  } catch (const host::Error& error) {
    EXPECT_STREQ(error.what(), "Setup.inf is marked as UTF-16 (little-endian) text but is not UTF-16 (little-endian) text");
  }
}

}  // namespace
