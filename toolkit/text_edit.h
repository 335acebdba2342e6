// Editing the one line of a text box: the text, the selection and the
// horizontal scroll that keeps the caret in view.
#pragma once

#include <cstdint>

#include "core/text.h"

namespace kolm::ui {

struct EditState {
  Text text;
  int selStart = 0;   // 0 = before the first character
  int selLength = 0;  // the selection runs from selStart to the right
  int scroll = 0;     // index of the first character shown

  // The caret stands at the end of the selection.
  int Caret() const { return selStart + selLength; }
  bool operator==(const EditState&) const = default;
};

// Puts the selection within the text (start 0 to length, the length cut to
// what follows the start).
void ClampSelection(EditState& state);

// Moves the scroll so that the caret is in view in a box `width` cells wide
// (the caret after the last character needs a cell of its own).
void KeepCaretVisible(EditState& state, int width);

// Typing a character replaces the selection, or inserts at the caret.
void TypeChar(EditState& state, uint8_t ch);
// Backspace and Delete remove the selection, or the character before or
// after the caret. They return false when there was nothing to remove.
bool DeleteBack(EditState& state);
bool DeleteForward(EditState& state);
// Caret movement; a selection collapses to its start (Left) or end (Right).
void MoveLeft(EditState& state);
void MoveRight(EditState& state);
void MoveHome(EditState& state);
void MoveEnd(EditState& state);
// A click on cell `column` of the box's text row places the caret there.
void PlaceCaret(EditState& state, int column);

}  // namespace kolm::ui
