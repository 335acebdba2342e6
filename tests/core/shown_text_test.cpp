// Outside text in messages: every control escaped, in UTF-8 and in an
// 8-bit character set.
#include "core/shown_text.h"

#include <gtest/gtest.h>

#include <string>

#include "support/locale_setting.h"

namespace kolm {
namespace {

struct Case {
  const char* what;
  std::string bytes;
  std::string utf8;      // shown in a UTF-8 locale
  std::string eightBit;  // shown in ISO-8859-1 and other 8-bit sets
};

const Case kCases[] = {
    {"plain text", "/srv/dos/c", "/srv/dos/c", "/srv/dos/c"},
    {"C0 and DEL", "a\x1b[2J\n\t\x7f", "a\\x1b[2J\\x0a\\x09\\x7f", "a\\x1b[2J\\x0a\\x09\\x7f"},
    {"NUL inside", std::string("a\0b", 3), "a\\x00b", "a\\x00b"},
    // CSI as U+009B in UTF-8, and as the byte 9B that an 8-bit terminal obeys.
    {"U+009B",
     "x\xc2\x9b"
     "2J",
     "x\\xc2\\x9b2J",
     "x\xc2\\x9b"
     "2J"},
    {"U+0080 and U+009F", "\xc2\x80\xc2\x9f", "\\xc2\\x80\\xc2\\x9f", "\xc2\\x80\xc2\\x9f"},
    {"raw byte 9B",
     "x\x9b"
     "2J",
     "x\\x9b2J", "x\\x9b2J"},
    {"raw bytes 80 and 9F", "\x80\x9f", "\\x80\\x9f", "\\x80\\x9f"},
    // Characters from U+00A0 on are text in either set.
    {"umlauts in UTF-8", "M\xc3\xbcll \xc2\xa0\xe2\x82\xac", "M\xc3\xbcll \xc2\xa0\xe2\x82\xac",
     "M\xc3\xbcll \xc2\xa0\xe2\\x82\xac"},
    {"umlauts in ISO-8859-1", "M\xfcll", "M\\xfcll", "M\xfcll"},
    // What is not well-formed UTF-8 is escaped byte by byte there, and the
    // character after a stray byte stays.
    {"cut sequence", "a\xc3", "a\\xc3", "a\xc3"},
    {"stray lead byte before a character", "\xe2\xc3\xa4", "\\xe2\xc3\xa4", "\xe2\xc3\xa4"},
    {"overlong slash", "\xc0\xaf", "\\xc0\\xaf", "\xc0\xaf"},
    {"surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80", "\xed\xa0\\x80"},
    {"beyond U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80", "\xf4\\x90\\x80\\x80"},
    {"four bytes", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80", "\xf0\\x9f\\x98\\x80"},
};

TEST(ShownText, EscapesEveryControlOfTheCharacterSet) {
  for (const Case& c : kCases) {
    EXPECT_EQ(ShownText(c.bytes, MessageCharset::Utf8), c.utf8) << c.what;
    EXPECT_EQ(ShownText(c.bytes, MessageCharset::EightBit), c.eightBit) << c.what;
  }
}

// Escaping what is escaped already changes nothing, so a message built
// from escaped parts may pass through once more on its way out.
TEST(ShownText, ShowsItsOwnResultUnchanged) {
  for (const Case& c : kCases) {
    for (const MessageCharset charset : {MessageCharset::Utf8, MessageCharset::EightBit}) {
      const std::string once = ShownText(c.bytes, charset);
      EXPECT_EQ(ShownText(once, charset), once) << c.what;
    }
  }
}

TEST(ShownText, TakesTheCharacterSetOfTheEnvironment) {
  struct Locale {
    const char* name;
    MessageCharset charset;
  };
  for (const Locale& l :
       {Locale{"C.UTF-8", MessageCharset::Utf8}, Locale{"C", MessageCharset::EightBit},
        // A locale that is not there leaves the C locale.
        Locale{"xx_NO.UTF-8", MessageCharset::EightBit}}) {
    const test::LocaleSetting setting(l.name);
    EXPECT_EQ(EnvironmentMessageCharset(), l.charset) << l.name;
    EXPECT_EQ(ShownText("\xc2\x9b"), ShownText("\xc2\x9b", l.charset)) << l.name;
  }
}

}  // namespace
}  // namespace kolm
