/*
 * Draws a whole screen anew into a cell grid: the desktop fill first, then the forms from bottom
 * to top, so that a later form overwrites what it covers. PaintForm darkens the shadow cells,
 * fills and frames the box, writes the title and then walks DrawOrder, asking PlaceControl for a
 * control's rectangles and handing them to the painter for its kind. The control painters write
 * through a Canvas, which drops cells outside its clip rectangle, so they may compute positions
 * that lie off the screen or beyond a container. There is no depth information: the order of
 * painting alone decides what is on top.
 */
#include "toolkit/paint.h"

#include <algorithm>

#include "toolkit/placement.h"
#include "toolkit/text_layout.h"

namespace kolm::ui {
namespace {

// Box-drawing characters of CP437.
struct FrameChars {
  uint8_t topLeft, topRight, bottomLeft, bottomRight, horizontal, vertical;
};
constexpr FrameChars kSingle = {0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xB3};
constexpr FrameChars kDouble = {0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xBA};
constexpr uint8_t kPointRight = 0x10;  // ►
constexpr uint8_t kPointLeft = 0x11;   // ◄
constexpr uint8_t kShadowAttr = Attr(8, 0);
constexpr int kDisabledColor = 8;
constexpr int kAccessColor = 4;
constexpr int kFocusColor = 15;

const FrameChars& FrameOf(int style) {
  return style == kBorderSingle ? kSingle : kDouble;
}

// The colour that marks an access key on a given background.
int AccessColorOn(int fore, int back) {
  // The mark must differ from both the text and the background, so 15 replaces 4 when either of
  // them is 4: text 0 on 7 gets a mark in 4, text 4 on 7 gets one in 15.
  return fore == kAccessColor || back == kAccessColor ? kFocusColor : kAccessColor;
}

// Writes cells into the grid, only within a clip rectangle.
class Canvas {
 public:
  // Holds the grid by reference, so a Canvas must not outlive it. The clip should lie within the
  // grid, as it is the only bound these methods test.
  Canvas(CellGrid& grid, Rect clip) : grid_(grid), clip_(clip) {}

  void Put(int x, int y, uint8_t ch, uint8_t attr) {
    if (clip_.Contains(x, y)) grid_.Put(x, y, Cell{ch, attr});
  }
  void Write(int x, int y, std::string_view text, uint8_t attr) {
    for (char c : text) Put(x++, y, static_cast<uint8_t>(c), attr);
  }
  void Fill(const Rect& r, uint8_t ch, uint8_t attr) {
    const Rect area = r.Intersect(clip_);
    for (int y = area.y; y < area.Bottom(); ++y)
      for (int x = area.x; x < area.Right(); ++x) grid_.Put(x, y, Cell{ch, attr});
  }
  void Frame(const Rect& r, const FrameChars& f, uint8_t attr) {
    // A frame needs two distinct corners each way, so anything narrower or lower than 2 cells gets
    // none.
    if (r.width < 2 || r.height < 2) return;
    const int right = r.Right() - 1;
    const int bottom = r.Bottom() - 1;
    // The edges leave out the corners: with x 5 and width 4, `right` is 8 and the horizontal run
    // covers 6 and 7.
    for (int x = r.x + 1; x < right; ++x) {
      Put(x, r.y, f.horizontal, attr);
      Put(x, bottom, f.horizontal, attr);
    }
    for (int y = r.y + 1; y < bottom; ++y) {
      Put(r.x, y, f.vertical, attr);
      Put(right, y, f.vertical, attr);
    }
    Put(r.x, r.y, f.topLeft, attr);
    Put(right, r.y, f.topRight, attr);
    Put(r.x, bottom, f.bottomLeft, attr);
    Put(right, bottom, f.bottomRight, attr);
  }
  // Darkens the cells, keeping their characters.
  void Shade(const Rect& r) {
    const Rect area = r.Intersect(clip_);
    for (int y = area.y; y < area.Bottom(); ++y)
      for (int x = area.x; x < area.Right(); ++x) grid_.at(x, y).attr = kShadowAttr;
  }

 private:
  CellGrid& grid_;
  Rect clip_;
};

int ForeOfControl(const Control& c) {
  // Disabled overrides the control's own ForeColor; the background is left alone.
  return c.Enabled() ? c.ForeColor() : kDisabledColor;
}

// A one-line caption with its access key marked, starting at x.
void WriteCaption(Canvas& canvas, int x, int y, const AccessCaption& caption, int fore, int back) {
  // Writes the whole text first and then overwrites the one marked cell. A negative `access` means
  // the caption has no key.
  canvas.Write(x, y, caption.text, Attr(fore, back));
  if (caption.access >= 0)
    canvas.Put(x + caption.access, y,
               static_cast<uint8_t>(caption.text[static_cast<std::size_t>(caption.access)]),
               Attr(AccessColorOn(fore, back), back));
}

void PaintLabel(CellGrid& grid, const Control& c, const Placement& p) {
  Canvas canvas(grid, p.clip);
  const int fore = ForeOfControl(c);
  const uint8_t attr = Attr(fore, c.BackColor());
  canvas.Fill(p.outer, ' ', attr);
  if (HasFrame(c)) canvas.Frame(p.outer, FrameOf(c.BorderStyle()), attr);
  // Text gets the narrower interior clip, so it cannot overwrite the frame drawn just before.
  Canvas inside(grid, p.interiorClip);
  // Laid out for the full interior rather than its visible part, so a label cut off by its
  // container keeps its line breaks.
  const auto rows = LayoutLabel(c.Caption(), p.interior.width, p.interior.height, c.Alignment());
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const int x = p.interior.x + rows[r].column;
    const int y = p.interior.y + static_cast<int>(r);
    WriteCaption(inside, x, y, {rows[r].text, rows[r].access}, fore, c.BackColor());
  }
}

void PaintButton(CellGrid& grid, const Control& c, const Placement& p, bool focused) {
  Canvas canvas(grid, p.clip);
  const int back = c.BackColor();
  const int fore = ForeOfControl(c);
  canvas.Fill(p.outer, ' ', Attr(fore, back));
  // The frame uses up the top and bottom rows, so only a button of three rows or more has one left
  // for the caption. A lower button gives all its cells to the caption.
  const bool framed = p.outer.height >= 3 && p.outer.width >= 2;
  if (framed) canvas.Frame(p.outer, focused ? kDouble : kSingle, Attr(fore, back));
  const Rect inner = framed ? p.outer.Inset(1) : p.outer;
  Canvas inside(grid, inner.Intersect(p.clip));
  const AccessCaption caption = ResolveAccessKey(c.Caption());
  const int length = static_cast<int>(caption.text.size());
  // In an inner width of 10, the caption OK starts at offset 4, and the focus pointers land at
  // offsets 3 and 6.
  const int x = inner.x + (inner.width - length) / 2;
  // Picks the middle row, or the upper of the two middle ones: row 1 for a height of 3 as well as
  // 4.
  const int y = p.outer.y + (p.outer.height - 1) / 2;
  const int textFore = focused ? kFocusColor : fore;
  WriteCaption(inside, x, y, caption, textFore, back);
  if (focused) {
    inside.Put(x - 1, y, kPointRight, Attr(kFocusColor, back));
    inside.Put(x + length, y, kPointLeft, Attr(kFocusColor, back));
  }
}

uint8_t FocusMarkAttr(int back) {
  // Black backgrounds get black on 7 and all others get 15 on black, so the mark's background
  // always differs from the control's.
  return back == 0 ? Attr(0, 7) : Attr(kFocusColor, 0);
}

void PaintCheckBox(CellGrid& grid, const Control& c, const Placement& p, bool focused) {
  Canvas canvas(grid, p.clip);
  const int back = c.BackColor();
  const int fore = ForeOfControl(c);
  canvas.Fill(p.outer, ' ', Attr(fore, back));
  const int y = p.outer.y + (p.outer.height - 1) / 2;
  const uint8_t boxAttr = focused ? FocusMarkAttr(back) : Attr(fore, back);
  // Any value but 0 shows as ticked. The box takes columns 0 to 2 and column 3 stays blank, which
  // is why the caption starts at 4.
  canvas.Write(p.outer.x, y, c.Value() != 0 ? "[X]" : "[ ]", boxAttr);
  WriteCaption(canvas, p.outer.x + 4, y, ResolveAccessKey(c.Caption()), fore, back);
}

void PaintTextBox(CellGrid& grid, const Control& c, const Placement& p, bool focused,
                  Cursor* cursor) {
  Canvas canvas(grid, p.clip);
  const int back = c.BackColor();
  const int fore = ForeOfControl(c);
  canvas.Fill(p.outer, ' ', Attr(fore, back));
  if (HasFrame(c)) canvas.Frame(p.outer, FrameOf(c.BorderStyle()), Attr(fore, back));
  // Without an interior there is no place for text or caret, and the cursor stays as the caller
  // set it.
  if (p.interior.Empty()) return;
  Canvas inside(grid, p.interiorClip);
  const EditState& e = c.Edit();
  const int y = p.interior.y;
  for (int i = 0; i < p.interior.width; ++i) {
    // `scroll` is the index of the first character shown: with a scroll of 3, cell 0 holds
    // text[3].
    const int index = e.scroll + i;
    if (index >= static_cast<int>(e.text.size())) break;
    // The selection's end is exclusive: start 2 and length 3 mark the characters 2, 3 and 4. It
    // shows only with the focus, by swapping the two colours.
    const bool selected = focused && index >= e.selStart && index < e.selStart + e.selLength;
    inside.Put(p.interior.x + i, y, static_cast<uint8_t>(e.text[static_cast<std::size_t>(index)]),
               selected ? Attr(back, fore) : Attr(fore, back));
  }
  // A caret at 7 with a scroll of 3 stands 4 cells into the interior. If that cell is clipped
  // away, the cursor is not touched.
  const int caretX = p.interior.x + e.Caret() - e.scroll;
  if (cursor != nullptr && focused && p.interiorClip.Contains(caretX, y)) {
    cursor->visible = true;
    cursor->x = caretX;
    cursor->y = y;
  }
}

void PaintPicture(CellGrid& grid, const Control& c, const Placement& p) {
  Canvas canvas(grid, p.clip);
  const uint8_t attr = Attr(c.ForeColor(), c.BackColor());
  canvas.Fill(p.outer, ' ', attr);
  if (HasFrame(c)) canvas.Frame(p.outer, FrameOf(c.BorderStyle()), attr);
  Canvas inside(grid, p.interiorClip);
  const PictureImage& image = c.Image();
  // The image is neither scaled nor centred: it starts at the interior's top left and is cut at
  // the smaller of the two sizes. Cells that are not Drawn let the fill show through.
  for (int y = 0; y < std::min(image.height, p.interior.height); ++y)
    for (int x = 0; x < std::min(image.width, p.interior.width); ++x)
      if (image.Drawn(x, y)) {
        const Cell& cell = image.At(x, y);
        inside.Put(p.interior.x + x, p.interior.y + y, cell.ch, cell.attr);
      }
}

void PaintForm(CellGrid& grid, const Scene& scene, const Form& form, Cursor& cursor) {
  const Rect screen{0, 0, grid.width(), grid.height()};
  const Rect rect = FormRect(form);
  if (rect.Empty()) return;
  Canvas canvas(grid, screen);
  // The shadow is set off by two columns and one row. A form at 10,5 of 20 by 6 darkens columns 30
  // and 31 in rows 6 to 11, and columns 12 to 31 in row 11; shading the overlap twice changes
  // nothing.
  canvas.Shade({rect.Right(), rect.y + 1, 2, rect.height});
  canvas.Shade({rect.x + 2, rect.Bottom(), rect.width, 1});

  const bool active = &form == scene.active;
  const uint8_t attr = Attr(form.ForeColor(), form.BackColor());
  canvas.Fill(rect, ' ', attr);
  if (form.BorderStyle() != kBorderNone) {
    canvas.Frame(rect, FrameOf(form.BorderStyle()), attr);
    const uint8_t titleAttr =
        active ? Attr(scene.desktop.TitleBarForeColor, scene.desktop.TitleBarBackColor) : attr;
    if (active) {
      for (int x = rect.x; x < rect.Right(); ++x) {
        // Recolours the top border and keeps its characters. This bypasses Canvas, hence the test
        // against the screen.
        if (screen.Contains(x, rect.y)) grid.at(x, rect.y).attr = titleAttr;
      }
    }
    if (!form.Caption().empty() && rect.width > 4) {
      // Width less 4, plus the two blanks, leaves both corners free: a form 20 wide has room for
      // 16 characters of caption and fills at most 18 cells.
      Text title = " " + form.Caption().substr(0, static_cast<std::size_t>(rect.width - 4)) + " ";
      const int x = rect.x + (rect.width - static_cast<int>(title.size())) / 2;
      Canvas top(grid, Rect{rect.x + 1, rect.y, rect.width - 2, 1}.Intersect(screen));
      top.Write(x, rect.y, title, titleAttr);
    }
  }

  const Control* focus = form.Focus();
  for (const Control* c : DrawOrder(form)) {
    // Visibility is tested along the whole container chain, so hiding a container also hides what
    // lies in it.
    if (!ShownOnForm(*c)) continue;
    const Placement p = PlaceControl(form, *c, screen);
    if (p.clip.Empty()) continue;
    const bool focused = active && c == focus;
    switch (c->Kind()) {
      case ControlKind::Label:
        PaintLabel(grid, *c, p);
        break;
      case ControlKind::CommandButton:
        PaintButton(grid, *c, p, focused);
        break;
      case ControlKind::CheckBox:
        PaintCheckBox(grid, *c, p, focused);
        break;
      case ControlKind::TextBox:
        PaintTextBox(grid, *c, p, focused, &cursor);
        break;
      case ControlKind::PictureBox:
        PaintPicture(grid, *c, p);
        break;
    }
  }
}

}  // namespace

void Paint(const Scene& scene, CellGrid& grid, Cursor& cursor) {
  grid.Resize(scene.width, scene.height);
  const DesktopSettings& d = scene.desktop;
  grid.Fill(Cell{d.DesktopFillChar, Attr(d.DesktopForeColor, d.DesktopBackColor)});
  // Clears what an earlier paint left. If scene.active is null, no form compares equal to it, so
  // no title is lit and the cursor stays as it is reset here.
  cursor = Cursor{};
  for (const Form* form : scene.forms) {
    // Only the active form's caret shows.
    Cursor ignored;
    PaintForm(grid, scene, *form, form == scene.active ? cursor : ignored);
  }
}

}  // namespace kolm::ui
