#include "toolkit/term/recode.h"

#include <gtest/gtest.h>

#include <string>

namespace kolm::ui::term {
namespace {

// Everything recoded in pieces of `piece` bytes into an output of
// `capacity`, the way the replay of standard error feeds it; what is left
// at the end passes on as it is.
std::string RecodeAll(const Utf8Recoder& recoder, const std::string& in, std::size_t piece = 1024,
                      std::size_t capacity = 4096) {
  std::string out, pending;
  for (std::size_t at = 0; at < in.size(); at += piece) {
    pending += in.substr(at, piece);
    std::size_t done = 0;
    while (done < pending.size()) {
      std::string buffer(capacity, '\0');
      std::size_t written = 0;
      const std::size_t used = recoder.Recode(pending.data() + done, pending.size() - done,
                                              buffer.data(), buffer.size(), written);
      out.append(buffer, 0, written);
      if (used == 0) break;
      done += used;
    }
    pending.erase(0, done);
  }
  return out + pending;
}

TEST(Utf8Recoder, GlyphsInTheTerminalsSetOthersAsStandInsOrQuestionMarks) {
  const Utf8Recoder latin1(GlyphTable("ISO-8859-1"));
  struct Case {
    const char* utf8;
    const char* out;
  };
  for (const Case& c : {
           Case{"Fehler 71: für Größe\n",
                "Fehler 71: f\xFCr Gr\xF6\xDF"
                "e\n"},
           // CP437 glyphs that Latin-1 has, and the stand-ins of those it lacks.
           Case{"° µ ▒═█ ☺", "\xB0 \xB5 #=# o"},
           Case{"€ ✓", "? ?"},  // no CP437 glyph at all
           // Bytes that are no UTF-8 (a stray byte, a lead without its
           // continuation, a surrogate) go through as they are.
           Case{"\xFF\xC3(x \xED\xA0\x80", "\xFF\xC3(x \xED\xA0\x80"},
       }) {
    EXPECT_EQ(RecodeAll(latin1, c.utf8), c.out) << c.utf8;
  }
}

TEST(Utf8Recoder, CharactersCutBetweenPiecesAndSmallOutputs) {
  const Utf8Recoder latin1(GlyphTable("ISO-8859-1"));
  const std::string text = "Prüfung läuft: ═══ über Größen";
  const std::string expected =
      "Pr\xFC"
      "fung l\xE4uft: === \xFC"
      "ber Gr\xF6\xDF"
      "en";
  for (const std::size_t piece : {1u, 2u, 3u, 1024u})
    for (const std::size_t capacity : {8u, 9u, 4096u})
      EXPECT_EQ(RecodeAll(latin1, text, piece, capacity), expected) << piece << " " << capacity;
  // A sequence cut off at the very end passes on as it is.
  EXPECT_EQ(RecodeAll(latin1, "ab\xC3"), "ab\xC3");
}

TEST(Utf8Recoder, Utf8AndTheDefaultPassEverythingThrough) {
  const std::string text = "für ▒ € \xFF";
  EXPECT_EQ(RecodeAll(Utf8Recoder(GlyphTable("UTF-8")), text), text);
  EXPECT_EQ(RecodeAll(Utf8Recoder(), text), text);
}

}  // namespace
}  // namespace kolm::ui::term
