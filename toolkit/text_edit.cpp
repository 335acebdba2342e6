/*
 * Edits the text, selection and scroll offset of an EditState in place. Typing and deleting first
 * clamp the selection, because erase and insert need positions inside the text. Caret moves
 * collapse the selection; only KeepCaretVisible changes the scroll offset, so it has to follow an
 * edit or move that may leave the view.
 */
#include "toolkit/text_edit.h"

#include <algorithm>

namespace kolm::ui {
namespace {

int LengthOf(const EditState& s) {
  return static_cast<int>(s.text.size());
}

void CollapseAt(EditState& s, int position) {
  s.selStart = std::clamp(position, 0, LengthOf(s));
  s.selLength = 0;
}

void EraseSelection(EditState& s) {
  s.text.erase(static_cast<std::size_t>(s.selStart), static_cast<std::size_t>(s.selLength));
  s.selLength = 0;
}

}  // namespace

void ClampSelection(EditState& s) {
  // The start goes first, since it limits the length: in 5 bytes, start 3 and length 9 become 3
  // and 2.
  s.selStart = std::clamp(s.selStart, 0, LengthOf(s));
  s.selLength = std::clamp(s.selLength, 0, LengthOf(s) - s.selStart);
}

void KeepCaretVisible(EditState& s, int width) {
  const int caret = s.Caret();
  const int cells = std::max(width, 1);
  if (caret < s.scroll) s.scroll = caret;
  // The caret may stand one cell past the text: 20 bytes, 10 cells and caret 20 give scroll 11.
  if (caret > s.scroll + cells - 1) s.scroll = caret - (cells - 1);
  // Do not leave blank cells on the right while text is scrolled out on the left.
  s.scroll = std::clamp(s.scroll, 0, std::max(0, LengthOf(s) + 1 - cells));
  if (caret < s.scroll) s.scroll = caret;
}

void TypeChar(EditState& s, uint8_t ch) {
  ClampSelection(s);
  EraseSelection(s);
  s.text.insert(s.text.begin() + s.selStart, static_cast<char>(ch));
  ++s.selStart;
}

bool DeleteBack(EditState& s) {
  ClampSelection(s);
  if (s.selLength > 0) {
    EraseSelection(s);
    return true;
  }
  if (s.selStart == 0) return false;
  --s.selStart;
  s.text.erase(static_cast<std::size_t>(s.selStart), 1);
  return true;
}

bool DeleteForward(EditState& s) {
  ClampSelection(s);
  if (s.selLength > 0) {
    EraseSelection(s);
    return true;
  }
  if (s.selStart >= LengthOf(s)) return false;
  s.text.erase(static_cast<std::size_t>(s.selStart), 1);
  return true;
}

void MoveLeft(EditState& s) {
  ClampSelection(s);
  // From position 0 the step to -1 is clamped back to 0.
  CollapseAt(s, s.selLength > 0 ? s.selStart : s.selStart - 1);
}

void MoveRight(EditState& s) {
  ClampSelection(s);
  CollapseAt(s, s.selLength > 0 ? s.Caret() : s.selStart + 1);
}

void MoveHome(EditState& s) {
  CollapseAt(s, 0);
}
void MoveEnd(EditState& s) {
  CollapseAt(s, LengthOf(s));
}

void PlaceCaret(EditState& s, int column) {
  // The column counts from the first visible cell; beyond the text it lands at the end.
  CollapseAt(s, s.scroll + std::max(column, 0));
}

}  // namespace kolm::ui
