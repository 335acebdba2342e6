// Property check of the label layout and the text measures.
//
// Input: byte 0 the label's width (-4 to 91), byte 1 its height (-2 to
// 29), byte 2 the alignment (0 to 3, 3 being no valid alignment) and
// whether access keys count, the rest the caption (CP437 bytes).
//
// Properties: a label never draws outside its rectangle (at most `height`
// rows, each row within the width, no line end or TAB left in a row, the
// access key inside its row, only one); the alignment places each row as
// it says; fewer rows are a prefix of more rows; given enough rows nothing
// but blanks is lost or added; a label sized by TextWidth x TextHeight shows
// its caption whole, one row per line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "fuzz/checks/findings.h"
#include "toolkit/text_layout.h"

namespace kolm::fuzz {

// The caption's characters as a label shows them, without line ends:
// access marks resolved (every single & hidden, && shown as one).
inline Text ShownCharacters(std::string_view caption, bool accessKeys) {
  Text out;
  for (std::size_t i = 0; i < caption.size(); ++i) {
    const char c = caption[i];
    if (c == '\r' || c == '\n') continue;
    if (accessKeys && c == '&') {
      if (i + 1 < caption.size() && caption[i + 1] == '&') {
        out += '&';
        ++i;
      }
      continue;
    }
    out += c;
  }
  return out;
}

inline Text WithoutBlanks(std::string_view text) {
  Text out;
  for (char c : text)
    if (c != ' ' && c != '\t') out += c;
  return out;
}

// The lines a label breaks a caption into: CR LF and LF CR end one line,
// as every other CR or LF does.
inline int LabelLines(std::string_view caption) {
  int lines = 1;
  for (std::size_t i = 0; i < caption.size(); ++i) {
    const char c = caption[i];
    if (c != '\r' && c != '\n') continue;
    if (i + 1 < caption.size() && (caption[i + 1] == '\r' || caption[i + 1] == '\n') &&
        caption[i + 1] != c)
      ++i;
    ++lines;
  }
  return lines;
}

inline Findings CheckLabelLayout(std::string_view data) {
  Findings f;
  const int width = data.size() > 0 ? static_cast<uint8_t>(data[0]) % 96 - 4 : 10;
  const int height = data.size() > 1 ? static_cast<uint8_t>(data[1]) % 32 - 2 : 3;
  const uint8_t mode = data.size() > 2 ? static_cast<uint8_t>(data[2]) : 0;
  const int alignment = mode % 4;
  const bool accessKeys = (mode & 4) != 0;
  const std::string_view caption = data.size() > 3 ? data.substr(3) : std::string_view();
  const std::string shown = " (caption " + Escaped(caption) + ", " + std::to_string(width) + " x " +
                            std::to_string(height) + ", alignment " + std::to_string(alignment) +
                            (accessKeys ? ", access keys)" : ")");

  const std::vector<ui::LabelRow> rows =
      ui::LayoutLabel(caption, width, height, alignment, accessKeys);
  if (width <= 0 || height <= 0) {
    f.Expect(rows.empty(), "an empty label shows rows" + shown);
    return f;
  }
  f.Expect(rows.size() <= static_cast<std::size_t>(height), "more rows than the height" + shown);
  int marked = 0;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const ui::LabelRow& row = rows[r];
    const std::string at = " in row " + std::to_string(r) + " " + Escaped(row.text) + shown;
    const int length = static_cast<int>(row.text.size());
    f.Expect(row.column >= 0 && row.column + length <= width, "the row leaves the label" + at);
    f.Expect(row.text.find_first_of("\r\n\t") == Text::npos, "a line end or TAB in a row" + at);
    f.Expect(row.access >= -1 && row.access < length, "the access key lies outside its row" + at);
    if (!accessKeys) f.Expect(row.access == -1, "an access key where none count" + at);
    if (row.access >= 0) ++marked;
    const int expected = alignment == ui::kAlignRight    ? width - length
                         : alignment == ui::kAlignCenter ? (width - length) / 2
                                                         : 0;
    f.Expect(row.column == expected, "the row is not placed as aligned" + at);
  }
  f.Expect(marked <= 1, "more than one access key" + shown);

  // With room for every row: the same rows first, and every character kept.
  const int roomy = static_cast<int>(caption.size()) * 2 + 2;
  const std::vector<ui::LabelRow> all =
      ui::LayoutLabel(caption, width, roomy, alignment, accessKeys);
  f.Expect(all.size() >= rows.size() && std::equal(rows.begin(), rows.end(), all.begin()),
           "a lower label does not show the first rows of a higher one" + shown);
  Text kept;
  for (const ui::LabelRow& row : all) kept += row.text;
  f.Expect(WithoutBlanks(kept) == WithoutBlanks(ShownCharacters(caption, accessKeys)),
           "characters lost or added: " + Escaped(WithoutBlanks(kept)) + shown);

  // Sized by its own measures a label needs no break.
  const int measuredWidth = ui::TextWidth(caption);
  const int measuredHeight = ui::TextHeight(caption);
  f.Expect(measuredHeight >= LabelLines(caption), "TextHeight counts fewer lines" + shown);
  if (measuredWidth > 0) {
    const std::vector<ui::LabelRow> fitted =
        ui::LayoutLabel(caption, measuredWidth, measuredHeight, ui::kAlignLeft, accessKeys);
    f.Expect(static_cast<int>(fitted.size()) == LabelLines(caption),
             "a label of TextWidth x TextHeight breaks or drops a line: " +
                 std::to_string(fitted.size()) + " rows for " +
                 std::to_string(LabelLines(caption)) + " lines" + shown);
    Text fittedText;
    for (const ui::LabelRow& row : fitted) fittedText += row.text;
    f.Expect(WithoutBlanks(fittedText) == WithoutBlanks(ShownCharacters(caption, accessKeys)),
             "a label of TextWidth x TextHeight loses characters" + shown);
  }

  const ui::AccessCaption resolved = ui::ResolveAccessKey(caption);
  f.Expect(resolved.access >= -1 && resolved.access < static_cast<int>(resolved.text.size()),
           "the resolved access key lies outside the caption" + shown);
  const uint8_t key = ui::AccessKeyOf(caption);
  f.Expect(key == 0 || (resolved.access >= 0 &&
                        key == DosUpper(static_cast<uint8_t>(resolved.text[resolved.access]))),
           "AccessKeyOf disagrees with ResolveAccessKey" + shown);
  return f;
}

}  // namespace kolm::fuzz
