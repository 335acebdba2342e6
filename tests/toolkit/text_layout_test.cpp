#include "toolkit/text_layout.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace kolm::ui {
namespace {

// The label's cells as text rows of exactly `width` characters.
std::vector<std::string> Render(std::string_view caption, int width, int height, int alignment) {
  std::vector<std::string> grid(static_cast<std::size_t>(height), std::string(width, ' '));
  const auto rows = LayoutLabel(caption, width, height, alignment);
  EXPECT_LE(rows.size(), static_cast<std::size_t>(height));
  for (std::size_t r = 0; r < rows.size(); ++r)
    grid[r].replace(static_cast<std::size_t>(rows[r].column), rows[r].text.size(), rows[r].text);
  return grid;
}

using Rows = std::vector<std::string>;

TEST(TextMeasure, HeightCountsLineEnds) {
  struct Case {
    const char* text;
    int height;
  } cases[] = {
      {"", 1},       {"abc", 1},      {"a\rb", 2},     {"a\nb", 2},   {"a\r\nb", 2},
      {"a\n\rb", 3}, {"a\r", 2},      {"a\r\n", 2},    {"a\n\r", 3},  {"\r\r", 3},
      {"\n\n", 3},   {"\r\n\r\n", 3}, {"a\r\n\rb", 3}, {"\n\r\n", 3},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TextHeight(c.text), c.height) << testing::PrintToString(c.text);
}

TEST(TextMeasure, WidthIsTheLongestLine) {
  struct Case {
    const char* text;
    int width;
  } cases[] = {
      {"", 0},      {"abc", 3},     {"ab\rabcd\nx", 4}, {"&Weiter", 7},
      {"\t", 8},    {"a\t", 8},     {"abcdefgh\t", 16}, {"a\tb", 9},
      {"x\r\t", 8}, {"abc\r\n", 3}, {"a\n\rabcdef", 6}, {"1234567\tx", 9},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TextWidth(c.text), c.width) << testing::PrintToString(c.text);
}

TEST(LabelLayout, LineEndsBreaksAndAlignment) {
  struct Case {
    const char* caption;
    int width, height, alignment;
    Rows rows;
  } cases[] = {
      // Each kind of line end ends one line.
      {"ab\rcd\nef", 4, 3, 0, {"ab  ", "cd  ", "ef  "}},
      {"ab\r\ncd\n\ref", 4, 3, 0, {"ab  ", "cd  ", "ef  "}},
      {"ab\r\rcd", 4, 3, 0, {"ab  ", "    ", "cd  "}},
      {"ab\n\n\rcd", 4, 3, 0, {"ab  ", "    ", "cd  "}},
      // Breaks after the last fitting blank; a blank that does not fit is dropped.
      {"one two three", 8, 3, 0, {"one two ", "three   ", "        "}},
      {"one two three", 7, 3, 0, {"one two", "three  ", "       "}},
      {"aaaa bbb", 4, 2, 0, {"aaaa", "bbb "}},
      {"a\tb", 5, 2, 0, {"a    ", "b    "}},
      {"ab\tcd", 10, 1, 0, {"ab      cd"}},
      // A word longer than the width is cut hard.
      {"abcdefghij", 4, 3, 0, {"abcd", "efgh", "ij  "}},
      {"ab abcdefghij", 4, 4, 0, {"ab  ", "abcd", "efgh", "ij  "}},
      // Alignment: right, centred with the half cut down.
      {"ab", 5, 1, 1, {"   ab"}},
      {"ab", 5, 1, 2, {" ab  "}},
      {"ab\rabc", 6, 2, 2, {"  ab  ", " abc  "}},
      {"0%", 4, 1, 2, {" 0% "}},
      // Rows beyond the height do not show.
      {"a\rb\rc", 3, 2, 0, {"a  ", "b  "}},
      {"one two three", 4, 2, 0, {"one ", "two "}},
      // Access keys: & hidden, && one &.
      {"&Weiter", 8, 1, 0, {"Weiter  "}},
      {"A&&B", 4, 1, 1, {" A&B"}},
      {"&a &b", 5, 1, 0, {"a b  "}},
      {"x&", 3, 1, 0, {"x  "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.caption));
    EXPECT_EQ(Render(c.caption, c.width, c.height, c.alignment), c.rows);
  }
}

TEST(LabelLayout, AccessKeyIsMarkedWhereItShows) {
  const auto rows = LayoutLabel("Datei &Beenden", 20, 1, kAlignCenter);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].text, "Datei Beenden");
  EXPECT_EQ(rows[0].access, 6);
  EXPECT_EQ(rows[0].column, 3);

  // The key moves with its word to the next row.
  const auto wrapped = LayoutLabel("abc &def", 5, 2, kAlignLeft);
  ASSERT_EQ(wrapped.size(), 2u);
  EXPECT_EQ(wrapped[0].access, -1);
  EXPECT_EQ(wrapped[1].text, "def");
  EXPECT_EQ(wrapped[1].access, 0);

  // Only the first mark counts; `&&` is never a mark.
  EXPECT_EQ(LayoutLabel("&&x &y &z", 20, 1, 0)[0].access, 3);  // "&x y z"
  EXPECT_EQ(AccessKeyOf("&weiter"), 'W');
  EXPECT_EQ(AccessKeyOf("&über"_cp), 0x9A);  // Ü
  EXPECT_EQ(AccessKeyOf("a&&b"), 0);
  EXPECT_EQ(AccessKeyOf("ohne"), 0);
  EXPECT_EQ(ResolveAccessKey("&Zurück"_cp).text, "Zurück"_cp);

  // Without access keys the & shows as it is.
  EXPECT_EQ(LayoutLabel("R&D", 5, 1, 0, false)[0].text, "R&D");
}

TEST(LabelLayout, DegenerateSizesShowNothing) {
  EXPECT_TRUE(LayoutLabel("abc", 0, 3, 0).empty());
  EXPECT_TRUE(LayoutLabel("abc", 3, 0, 0).empty());
  EXPECT_TRUE(LayoutLabel("abc", -2, -1, 0).empty());
  EXPECT_EQ(Render("\t\t", 1, 2, 0), (Rows{" ", " "}));
}

// A text shaped like the welcome message: 13 lines, each (the last too)
// ended by a lone CR, the widest 57 columns.
Text WelcomeLikeText() {
  const Text rule57(57, static_cast<char>(196));
  const Text boxTop = "┌───────────────────────────────────┐"_cp;
  const Text boxBottom = "└───────────────────────────────────┘"_cp;
  const Text lines[] = {
      "■■■ Installationsprogramm für KOLM-DAT Version 2.3 ■■■"_cp,
      rule57,
      "KOLM-DAT V2.3 ist ein Auswertungsprogramm für Datenfiles,"_cp,
      "die aus Messungen mit einem Quadrupol-Massenspektrometer "_cp,
      "und der Software QUADSTAR 421 (Firma BALZERS) stammen."_cp,
      "   "_cp,
      boxTop,
      "│         Programm und Idee:        │"_cp,
      "│            Max Beispiel           │"_cp,
      "│          Institut für Tests       │"_cp,
      boxBottom,
      ""_cp,
      "Wählen Sie 'Weiter' um die Installation zu starten!"_cp,
  };
  Text text;
  for (const Text& line : lines) text += line + "\r";
  return text;
}

// A text shaped like the closing message: the first line ended by LF CR,
// three lines by CR, the last without a line end; the widest 60 columns.
Text ClosingLikeText() {
  return "Die Installation ist abgeschlossen.\n\r"_cp +
         "Das Programm wird durch Eingabe von KOLM-DAT gestartet.\r"_cp +
         "Informationen zum Programm enthält die Datei 'KOLM-HLP.TXT'.\r"_cp +
         Text(60, static_cast<char>(196)) + "\r" +
         "Abschließend erfolgt das Entpacken der Referenzspektren."_cp;
}

TEST(LabelLayout, WelcomeLikeTextMeasuresOneRowMoreThanItShows) {
  const Text text = WelcomeLikeText();
  ASSERT_EQ(TextWidth(text), 57);
  ASSERT_EQ(TextHeight(text), 14);
  const auto rows = Render(text, 57, 14, kAlignCenter);
  // 54 columns centred in 57: one blank before, two after.
  EXPECT_EQ(rows[0], " " + "■■■ Installationsprogramm für KOLM-DAT Version 2.3 ■■■"_cp + "  ");
  EXPECT_EQ(rows[1], Text(57, static_cast<char>(196)));
  EXPECT_EQ(rows[3], "die aus Messungen mit einem Quadrupol-Massenspektrometer "_cp);
  EXPECT_EQ(rows[6], Text(10, ' ') + "┌───────────────────────────────────┐"_cp + Text(10, ' '));
  EXPECT_EQ(rows[11], Text(57, ' '));
  EXPECT_EQ(rows[12].substr(3, 51), "Wählen Sie 'Weiter' um die Installation zu starten!"_cp);
  EXPECT_EQ(rows[13], Text(57, ' ')) << "the bottom row stays empty";
}

TEST(LabelLayout, ClosingLikeTextMeasuresOneRowMoreThanItShows) {
  const Text text = ClosingLikeText();
  ASSERT_EQ(TextWidth(text), 60);
  ASSERT_EQ(TextHeight(text), 6);
  const auto rows = LayoutLabel(text, 60, 6, kAlignCenter);
  ASSERT_EQ(rows.size(), 5u) << "LF CR ends one line";
  EXPECT_EQ(rows[0].text, "Die Installation ist abgeschlossen.");
  EXPECT_EQ(rows[0].column, 12);
  EXPECT_EQ(rows[1].text, "Das Programm wird durch Eingabe von KOLM-DAT gestartet.");
  EXPECT_EQ(rows[3].text, Text(60, static_cast<char>(196)));
  EXPECT_EQ(rows[4].text, "Abschließend erfolgt das Entpacken der Referenzspektren."_cp);
  EXPECT_EQ(Render(text, 60, 6, kAlignCenter)[5], Text(60, ' '));
}

// Random captions: rows fit the label, nothing but line ends and the
// blanks at breaks is lost, and the order of the characters is kept.
TEST(LabelLayout, FuzzedCaptionsKeepTheirCharactersAndFit) {
  std::mt19937 rng(4711);
  const std::string alphabet = "ab c\t\r\n&xyz  ";
  for (int round = 0; round < 3000; ++round) {
    std::string caption;
    const int length = static_cast<int>(rng() % 40);
    for (int i = 0; i < length; ++i) caption += alphabet[rng() % alphabet.size()];
    const int width = 1 + static_cast<int>(rng() % 12);
    const int alignment = static_cast<int>(rng() % 3);
    SCOPED_TRACE(testing::PrintToString(caption) + " width " + std::to_string(width));
    const auto rows = LayoutLabel(caption, width, 1000, alignment);
    std::string shown;
    for (const LabelRow& row : rows) {
      EXPECT_GE(row.column, 0);
      EXPECT_LE(row.column + static_cast<int>(row.text.size()), width);
      EXPECT_EQ(row.text.find_first_of("\r\n\t"), std::string::npos);
      for (char c : row.text)
        if (c != ' ') shown += c;
    }
    std::string expected;
    for (char c : ResolveAccessKey(caption).text)
      if (c != ' ' && c != '\t' && c != '\r' && c != '\n') expected += c;
    EXPECT_EQ(shown, expected);
    EXPECT_LE(static_cast<int>(rows.size()), 1000);
    // Cutting the height keeps the first rows.
    const auto cut = LayoutLabel(caption, width, 2, alignment);
    ASSERT_LE(cut.size(), 2u);
    for (std::size_t i = 0; i < cut.size(); ++i) EXPECT_EQ(cut[i], rows[i]);
  }
}

}  // namespace
}  // namespace kolm::ui
