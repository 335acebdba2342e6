/*
 * Pins down the data that FillManifest supplies to the installer: captions, component lines, file
 * table, long texts and defaults. The fixture fills a new Manifest and DesktopSettings before each
 * test, so no test depends on another. Texts are compared byte by byte, with umlauts as single
 * bytes such as \x81 in "für", and their blanks and line ends count.
 */
#include "setup/fill_manifest.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kolm {
namespace {

// The piece after the last separator is added even when empty, so n separators give n + 1 pieces.
std::vector<Text> SplitAfter(const Text& text, char sep) {
  std::vector<Text> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == sep) {
      lines.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  lines.push_back(text.substr(start));
  return lines;
}

class ManifestTest : public ::testing::Test {
 protected:
  void SetUp() override { FillManifest(m_, desktop_); }
  Manifest m_;
  // Starts at zero, so the colours and fill character expected below can only come from
  // FillManifest.
  ui::DesktopSettings desktop_{0, 0, 0, 0, 0};
};

TEST_F(ManifestTest, CaptionEndsWithABlank) {
  EXPECT_EQ(m_.DialogCaption, "KOLM-DAT Version 2.3 - Installation ");
}

TEST_F(ManifestTest, ComponentLinesAre55BytesFramedByBlanks) {
  ASSERT_EQ(m_.ComponentCount, 8);
  // One more than the count, because components are numbered from 1 and element 0 is none of them.
  ASSERT_EQ(m_.ComponentText.size(), 9u);
  for (int k = 1; k <= m_.ComponentCount; ++k) {
    const Text& line = m_.ComponentText[k];
    EXPECT_EQ(line.size(), 55u) << k;
    EXPECT_EQ(line.front(), ' ') << k;
    EXPECT_EQ(line.substr(53), "  ") << k;
    // Index 52 is the last byte of the text: one blank, 52 bytes and two blanks make 55.
    EXPECT_NE(line[54 - 2], ' ') << k;
  }
  EXPECT_EQ(m_.ComponentText[4], " KOLM-DAT.PIF ................. PIF-Datei f\x81r Windows  ");
}

TEST_F(ManifestTest, ComponentKIsFileRowKOnDiskOne) {
  ASSERT_EQ(m_.FileCount, 8);
  for (int k = 1; k <= m_.FileCount; ++k) {
    const FileEntry& row = m_.FileTable[k];
    EXPECT_EQ(row.Name.size(), 12u);
    EXPECT_EQ(row.Component, k);
    EXPECT_EQ(row.Disk, 1);
    EXPECT_EQ(m_.ComponentText[k].substr(1, 12), row.Name) << k;
  }
}

TEST_F(ManifestTest, WelcomeTextIsThirteenLinesEachEndedByALoneCR) {
  EXPECT_EQ(m_.WelcomeText.find('\n'), Text::npos);
  ASSERT_EQ(m_.WelcomeText.back(), '\r');
  // The closing CR is cut off first; otherwise SplitAfter would add an empty fourteenth line.
  auto lines = SplitAfter(m_.WelcomeText.substr(0, m_.WelcomeText.size() - 1), '\r');
  ASSERT_EQ(lines.size(), 13u);
  EXPECT_EQ(lines[0],
            "\xFE\xFE\xFE Installationsprogramm f\x81r KOLM-DAT Version 2.3 \xFE\xFE\xFE");
  EXPECT_EQ(lines[1], Text(57, '\xC4'));
  EXPECT_EQ(lines[3].back(), ' ');
  EXPECT_EQ(lines[5], "   ");
  for (int i = 6; i <= 10; ++i) EXPECT_EQ(lines[i].size(), 37u) << i;
  for (int i = 7; i <= 9; ++i) {
    EXPECT_EQ(lines[i].front(), '\xB3');
    EXPECT_EQ(lines[i].back(), '\xB3');
    const Text inner = lines[i].substr(1, 35);
    const auto first = inner.find_first_not_of(' ');
    const auto last = inner.find_last_not_of(' ');
    ASSERT_NE(first, Text::npos);
    // The inner width is 35, so its last index is 34. An odd rest goes to the right: 20 characters
    // leave 15 blanks, 7 before and 8 after.
    const int left = static_cast<int>(first), right = 34 - static_cast<int>(last);
    EXPECT_TRUE(left == right || left + 1 == right) << "centred: " << left << " " << right;
  }
  EXPECT_EQ(lines[11], "");
  std::size_t widest = 0;
  for (const auto& l : lines) widest = std::max(widest, l.size());
  EXPECT_EQ(widest, 57u);
}

TEST_F(ManifestTest, ClosingTextBreaksFirstWithLFThenCR) {
  const Text first = "Die Installation ist abgeschlossen.";
  ASSERT_EQ(m_.ClosingText.substr(0, first.size() + 2), first + "\n\r");
  // Unlike the welcome text, this one does not end in a CR; the four counted below include the one
  // after the LF.
  EXPECT_NE(m_.ClosingText.back(), '\r');
  EXPECT_EQ(std::count(m_.ClosingText.begin(), m_.ClosingText.end(), '\r'), 4);
  EXPECT_EQ(std::count(m_.ClosingText.begin(), m_.ClosingText.end(), '\n'), 1);
  EXPECT_NE(m_.ClosingText.find(Text(60, '\xC4') + "\r"), Text::npos);
}

TEST_F(ManifestTest, DesktopAndDefaults) {
  EXPECT_EQ(desktop_.DesktopBackColor, 1);
  EXPECT_EQ(desktop_.DesktopForeColor, 7);
  EXPECT_EQ(desktop_.DesktopFillChar, 177);
  EXPECT_EQ(desktop_.TitleBarBackColor, 4);
  EXPECT_EQ(desktop_.TitleBarForeColor, 15);
  EXPECT_EQ(m_.DefaultDrive, "C:");
  EXPECT_EQ(m_.DefaultDirectory, "C:\\KOLM-DAT");
  EXPECT_EQ(m_.RequiredBytes, 700000);
  EXPECT_EQ(m_.DiskCount, 1);
  EXPECT_EQ(m_.WelcomeAlignment, 2);
  EXPECT_EQ(m_.ClosingAlignment, 2);
  EXPECT_EQ(m_.ComponentPrompt,
            "W\x84hlen Sie die Programmteile aus, die Sie installieren wollen!");
}

}  // namespace
}  // namespace kolm
