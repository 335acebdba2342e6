/*
 * Keeps the state of one control: its property values, its text with the selection, and a picture
 * made of character cells. Setters with a limited range check the argument before storing it, so a
 * refused value throws and leaves the control as it was. What reaches beyond the control goes
 * through the owning form: the notice of a change, the tab order, the cancel and default marks,
 * and by way of its owner the pointer, the focus and the refresh. The picture has the size of the
 * area inside the frame, so changing size or border rebuilds it.
 */
#include "dialogs/toolkit/control.h"

#include <algorithm>

#include "dialogs/toolkit/failures.h"
#include "dialogs/toolkit/form.h"
#include "dialogs/toolkit/toolkit.h"

namespace kolm::ui {
namespace {

void Require(bool valid) {
  if (!valid) throw Failure(kBadPropertyValue);
}
int Colour(int color) {
  Require(color >= 0 && color <= 15);
  return color;
}

}  // namespace

// Negative sizes count as 0. `drawn` marks the cells Put has written, which lets Resize carry over
// those and no others.
void PictureImage::Clear(int w, int h) {
  width = std::max(w, 0);
  height = std::max(h, 0);
  const auto n = static_cast<std::size_t>(width) * height;
  cells.assign(n, Cell{});
  drawn.assign(n, false);
}

// Keeps what both sizes share: from 10 by 3 to 6 by 5, columns 0 to 5 of rows 0 to 2 survive. The
// old picture is moved out first because Clear overwrites the cells.
void PictureImage::Resize(int w, int h) {
  PictureImage old = std::move(*this);
  Clear(w, h);
  for (int y = 0; y < std::min(height, old.height); ++y)
    for (int x = 0; x < std::min(width, old.width); ++x)
      if (old.Drawn(x, y)) Put(x, y, old.At(x, y));
}

// A cell outside the picture is dropped without failure, so PrintText need not clip its text.
void PictureImage::Put(int x, int y, Cell cell) {
  if (x < 0 || y < 0 || x >= width || y >= height) return;
  const auto i = static_cast<std::size_t>(y) * width + x;
  cells[i] = cell;
  drawn[i] = true;
}

// Design values are fitted rather than refused: a negative size becomes 0 and a colour keeps its
// low four bits (17 becomes 1), where the setters would throw.
Control::Control(Form& form, const ControlDesign& d)
    : form_(form),
      kind_(d.Kind),
      name_(d.Name),
      index_(d.Index),
      container_name_(d.Container),
      caption_(d.Caption),
      tag_(d.Tag),
      left_(d.Left),
      top_(d.Top),
      width_(std::max(d.Width, 0)),
      height_(std::max(d.Height, 0)),
      visible_(d.Visible),
      enabled_(d.Enabled),
      tab_stop_(d.TabStop),
      cancel_(d.Cancel),
      default_(d.Default),
      value_(d.Value),
      alignment_(d.Alignment),
      back_color_(d.BackColor & 15),
      fore_color_(d.ForeColor & 15),
      mouse_pointer_(d.MousePointer),
      border_style_(d.BorderStyle),
      persistent_image_(d.PersistentImage) {
  edit_.text = d.Text;
  image_.Clear(ScaleWidth(), ScaleHeight());
}

void Control::Changed() {
  form_.Changed();
}

void Control::SetCaption(kolm::Text caption) {
  caption_ = std::move(caption);
  Changed();
}

// The rest of the edit state goes back to 0, so a selection has to be set after the text, and its
// start before its length, as SetSelStart drops the length.
void Control::SetText(kolm::Text text) {
  edit_ = EditState{std::move(text), 0, 0, 0};
  Changed();
}

void Control::SetSelStart(int start) {
  Require(start >= 0);
  edit_.sel_start = start;
  edit_.sel_length = 0;
  ClampSelection(edit_);
  KeepCaretVisible(edit_, ScaleWidth());
  Changed();
}

void Control::SetSelLength(int length) {
  Require(length >= 0);
  edit_.sel_length = length;
  ClampSelection(edit_);
  KeepCaretVisible(edit_, ScaleWidth());
  Changed();
}

void Control::ApplyEdit(const EditState& state) {
  edit_ = state;
  ClampSelection(edit_);
  KeepCaretVisible(edit_, ScaleWidth());
  Changed();
}

void Control::SetLeft(int left) {
  left_ = left;
  Changed();
}
void Control::SetTop(int top) {
  top_ = top;
  Changed();
}
void Control::SetWidth(int width) {
  Require(width >= 0);
  width_ = width;
  ImageSizeChanged();
}
void Control::SetHeight(int height) {
  Require(height >= 0);
  height_ = height;
  ImageSizeChanged();
}

// Buttons and check boxes give no room to a frame, whatever their border style says.
bool Control::Framed() const {
  return border_style_ != kBorderNone && kind_ != ControlKind::CommandButton &&
         kind_ != ControlKind::CheckBox;
}
// A frame takes one column on each side: a width of 35 leaves 33, and a width of 1 leaves 0 rather
// than -1.
int Control::ScaleWidth() const {
  return std::max(0, Framed() ? width_ - 2 : width_);
}
int Control::ScaleHeight() const {
  return std::max(0, Framed() ? height_ - 2 : height_);
}

// A persistent picture keeps its overlapping part; another one is emptied, even when the new size
// equals the old.
void Control::ImageSizeChanged() {
  if (persistent_image_)
    image_.Resize(ScaleWidth(), ScaleHeight());
  else
    image_.Clear(ScaleWidth(), ScaleHeight());
  KeepCaretVisible(edit_, ScaleWidth());
  Changed();
}

// Unlike ClearPicture, this leaves the print position where it is.
void Control::ForgetImage() {
  if (!persistent_image_) image_.Clear(ScaleWidth(), ScaleHeight());
}

void Control::SetVisible(bool visible) {
  visible_ = visible;
  Changed();
}
void Control::SetEnabled(bool enabled) {
  enabled_ = enabled;
  Changed();
}

int Control::TabIndex() const {
  return form_.TabIndexOf(*this);
}
// The index is not stored here: the form holds the order, and TabIndex() asks it.
void Control::SetTabIndex(int index) {
  Require(index >= 0);
  form_.MoveInTabOrder(*this, index);
}

// Switching it on takes the mark from the form's other controls; switching it off passes it to
// none.
void Control::SetCancel(bool cancel) {
  cancel_ = cancel;
  if (cancel) form_.ClearCancelExcept(*this);
}
void Control::SetDefault(bool is_default) {
  default_ = is_default;
  if (is_default) form_.ClearDefaultExcept(*this);
  Changed();
}

void Control::SetValue(int value) {
  Require(value == 0 || value == 1);
  value_ = value;
  Changed();
}
void Control::SetAlignment(int alignment) {
  Require(alignment >= 0 && alignment <= 2);
  alignment_ = alignment;
  Changed();
}
void Control::SetBackColor(int color) {
  back_color_ = Colour(color);
  Changed();
}
void Control::SetForeColor(int color) {
  fore_color_ = Colour(color);
  Changed();
}
void Control::SetMousePointer(int shape) {
  Require(shape >= 0 && shape <= 15);
  mouse_pointer_ = shape;
  form_.Owner().PointerChanged();
}
void Control::SetBorderStyle(int style) {
  Require(style >= kBorderNone && style <= kBorderDoubleFixed);
  border_style_ = style;
  ImageSizeChanged();
}

void Control::Refresh() {
  form_.Owner().Refresh();
}

void Control::SetFocus() {
  form_.Owner().FocusControl(*this);
}

void Control::ClearPicture() {
  image_.Clear(ScaleWidth(), ScaleHeight());
  current_x_ = 0;
  current_y_ = 0;
  Changed();
}

// Prints one row and goes to the start of the next, so a caller that wants to overwrite calls
// ClearPicture first. Control characters are not interpreted: each character, '\0' included, fills
// one cell in the colours set at that moment.
void Control::PrintText(const kolm::Text& text) {
  const uint8_t attr = Attr(fore_color_, back_color_);
  int x = current_x_;
  for (char c : text) image_.Put(x++, current_y_, Cell{static_cast<uint8_t>(c), attr});
  current_x_ = 0;
  ++current_y_;
  Changed();
}

void Control::CopyPropertiesFrom(const Control& o) {
  caption_ = o.caption_;
  tag_ = o.tag_;
  edit_ = o.edit_;
  left_ = o.left_;
  top_ = o.top_;
  width_ = o.width_;
  height_ = o.height_;
  // The copy starts hidden and without the cancel and default marks, which the original keeps.
  visible_ = false;
  enabled_ = o.enabled_;
  tab_stop_ = o.tab_stop_;
  cancel_ = false;
  default_ = false;
  value_ = o.value_;
  alignment_ = o.alignment_;
  back_color_ = o.back_color_;
  fore_color_ = o.fore_color_;
  mouse_pointer_ = o.mouse_pointer_;
  border_style_ = o.border_style_;
  persistent_image_ = o.persistent_image_;
  container_name_ = o.container_name_;
  container_ = o.container_;
  // What was drawn is not copied. The empty picture is made last because its size follows from the
  // copied size and border.
  image_.Clear(ScaleWidth(), ScaleHeight());
}

}  // namespace kolm::ui
