/*
 * Measures captions in character cells and breaks them into the rows a label shows. LayoutLabel
 * has SplitLines cut the caption at its line ends and resolve the `&` marks into glyphs, then
 * fills rows glyph by glyph and hands each range to BuildRow, which expands the TABs. TextWidth,
 * LayoutLabel and BuildRow take a character's width from AdvanceOf, so they agree on the TAB
 * stops. No state is kept between calls.
 */
#include "toolkit/text_layout.h"

#include <algorithm>

namespace kolm::ui {
namespace {

constexpr char kCR = '\r';
constexpr char kLF = '\n';
constexpr char kTab = '\t';
constexpr int kTabStop = 8;

bool IsLineEnd(char c) {
  return c == kCR || c == kLF;
}
bool IsBlank(char c) {
  return c == ' ' || c == kTab;
}

// A character of a caption after access-key resolution.
struct Glyph {
  char ch;
  bool access;
};
using Line = std::vector<Glyph>;

// Splits a caption into the lines a label shows: CR LF, LF CR, CR and LF
// each end one line; a final line end starts one more (empty) line.
std::vector<Line> SplitLines(std::string_view caption, bool accessKeys) {
  std::vector<Line> lines(1);
  bool marked = false;
  for (std::size_t i = 0; i < caption.size(); ++i) {
    const char c = caption[i];
    if (IsLineEnd(c)) {
      // A second line end joins the first only if it differs from it: CR LF is one break, CR CR is
      // two.
      const bool pair = i + 1 < caption.size() && IsLineEnd(caption[i + 1]) && caption[i + 1] != c;
      if (pair) ++i;
      lines.emplace_back();
      continue;
    }
    // A single `&` at the end of the caption or before a line end is hidden without using up the
    // one mark.
    if (accessKeys && c == '&') {
      if (i + 1 < caption.size() && caption[i + 1] == '&') {
        lines.back().push_back({'&', false});
        ++i;
      } else if (!marked && i + 1 < caption.size() && !IsLineEnd(caption[i + 1])) {
        marked = true;
        lines.back().push_back({caption[i + 1], true});
        ++i;
      }
      continue;
    }
    lines.back().push_back({c, false});
  }
  return lines;
}

// From column 3 a TAB advances 5 cells to column 8; from column 8 it advances 8, never 0.
int AdvanceOf(char c, int column) {
  return c == kTab ? kTabStop - column % kTabStop : 1;
}

LabelRow BuildRow(const Line& line, std::size_t begin, std::size_t end) {
  LabelRow row;
  for (std::size_t i = begin; i < end; ++i) {
    const Glyph& g = line[i];
    const int column = static_cast<int>(row.text.size());
    // The index counts expanded cells: in "a", TAB, "b" a marked b has index 8, not 2.
    if (g.access) row.access = column;
    if (g.ch == kTab)
      row.text.append(static_cast<std::size_t>(AdvanceOf(kTab, column)), ' ');
    else
      row.text.push_back(g.ch);
  }
  return row;
}

}  // namespace

// Only CR LF is joined here, so a text with LF CR measures one line more than SplitLines yields.
int TextHeight(std::string_view text) {
  int lines = 1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == kCR && i + 1 < text.size() && text[i + 1] == kLF) {
      ++lines;
      ++i;
    } else if (IsLineEnd(text[i])) {
      ++lines;
    }
  }
  return lines;
}

int TextWidth(std::string_view text) {
  int widest = 0;
  int column = 0;
  for (char c : text) {
    if (IsLineEnd(c)) {
      column = 0;
      continue;
    }
    column += AdvanceOf(c, column);
    widest = std::max(widest, column);
  }
  return widest;
}

AccessCaption ResolveAccessKey(std::string_view caption) {
  AccessCaption out;
  for (std::size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] != '&') {
      out.text.push_back(caption[i]);
    } else if (i + 1 < caption.size() && caption[i + 1] == '&') {
      out.text.push_back('&');
      ++i;
    } else if (out.access < 0 && i + 1 < caption.size() && !IsLineEnd(caption[i + 1])) {
      // The marked character is not stored yet; the next pass appends it at exactly this index.
      // "A&&&B" has "A&" stored by now, so B lands at 2.
      out.access = static_cast<int>(out.text.size());
    }
  }
  return out;
}

uint8_t AccessKeyOf(std::string_view caption) {
  const AccessCaption resolved = ResolveAccessKey(caption);
  if (resolved.access < 0) return 0;
  const auto key = static_cast<uint8_t>(resolved.text[static_cast<std::size_t>(resolved.access)]);
  return key == ' ' ? 0 : DosUpper(key);
}

std::vector<LabelRow> LayoutLabel(std::string_view caption, int width, int height, int alignment,
                                  bool accessKeys) {
  std::vector<LabelRow> rows;
  if (width <= 0 || height <= 0) return rows;
  const auto maxRows = static_cast<std::size_t>(height);
  for (const Line& line : SplitLines(caption, accessKeys)) {
    std::size_t pos = 0;
    // Runs at least once, so that an empty line still yields an empty row.
    do {
      // Find the end of this row and where the next one starts.
      int column = 0;
      std::size_t end = line.size();
      std::size_t next = line.size();
      std::size_t afterBlank = 0;  // end of the row when broken after the last fitting blank
      for (std::size_t i = pos; i < line.size(); ++i) {
        const char c = line[i].ch;
        const int advance = AdvanceOf(c, column);
        if (column + advance > width) {
          if (IsBlank(c)) {
            end = i;
            next = i + 1;
          } else if (afterBlank > pos) {
            // With width 5, "ab cdef" overflows at the e and breaks into "ab " and "cdef". The
            // kept blank counts in the row's length when it is aligned.
            end = afterBlank;
            next = afterBlank;
          } else {
            // A character other than a TAB takes one cell and fits an empty row, so i is past pos
            // here and the outer loop advances.
            end = i;
            next = i;
          }
          break;
        }
        column += advance;
        if (IsBlank(c)) afterBlank = i + 1;
      }
      LabelRow row = BuildRow(line, pos, end);
      // Not negative, since a row takes only what fits the width.
      const int free = width - static_cast<int>(row.text.size());
      if (alignment == kAlignRight) row.column = free;
      if (alignment == kAlignCenter) row.column = free / 2;
      rows.push_back(std::move(row));
      if (rows.size() == maxRows) return rows;
      pos = next;
    } while (pos < line.size());
  }
  return rows;
}

}  // namespace kolm::ui
