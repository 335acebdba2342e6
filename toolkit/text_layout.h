// Measuring and laying out the text of captions.
//
// TextHeight and TextWidth measure a text as the dialogs size their labels
// by it; LayoutLabel turns a caption into the rows a label of a given size
// shows. Both are pure functions of their arguments.
#pragma once

#include <string_view>
#include <vector>

#include "core/text.h"

namespace kolm::ui {

// The number of lines of a text: 1 + its line ends, where CR LF counts once
// and every other CR or LF once (so LF CR counts twice); a final line end
// adds an empty line.
int TextHeight(std::string_view text);

// The width of the longest line of a text (lines end at every CR or LF).
// A TAB advances to the next multiple of 8; every other byte, `&` included,
// counts 1.
int TextWidth(std::string_view text);

// A caption with its access-key marks resolved: `&` is hidden and marks the
// next character as the access key, `&&` shows one `&`. Only the first mark
// counts; later single `&` are hidden all the same.
struct AccessCaption {
  Text text;        // the caption as shown
  int access = -1;  // index into text of the access key, -1 if none
};
AccessCaption ResolveAccessKey(std::string_view caption);

// The access key of a caption, upper-cased (DosUpper), or 0 if it has none.
uint8_t AccessKeyOf(std::string_view caption);

// One row a label shows: its cells starting at `column` within the label.
struct LabelRow {
  int column = 0;
  Text text;        // the bytes shown, TABs expanded to blanks
  int access = -1;  // index into text of the marked access key, -1 if none
  bool operator==(const LabelRow&) const = default;
};

enum Alignment { kAlignLeft = 0, kAlignRight = 1, kAlignCenter = 2 };

// The rows a label of `width` x `height` cells shows for `caption`.
// CR, LF, CR LF and LF CR each end one line. A line wider than the label
// breaks after its last fitting blank or TAB; a blank or TAB that does not
// fit ends the row itself and is dropped; a word longer than the width is
// cut hard. TABs advance to the next multiple of 8 within the row. Each row
// starts at column 0, width - length, or (width - length) / 2 for alignment
// left, right, centred. Rows beyond the height are not returned. With
// `accessKeys` false, `&` is an ordinary character.
std::vector<LabelRow> LayoutLabel(std::string_view caption, int width, int height, int alignment,
                                  bool accessKeys = true);

}  // namespace kolm::ui
