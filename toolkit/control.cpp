/*
 * Holds the state of a form's controls and keeps it consistent as it changes. Setters check their
 * value, store it and, where the look depends on it, call Changed, which tells the form; painting
 * comes later or through Refresh. Matters that concern several controls, such as tab order and the
 * single Default or Cancel button, go to the form, while focus and repainting go to its toolkit.
 * Text and picture state also depend on the interior size, so both are fitted again when that
 * changes.
 */
#include "toolkit/control.h"

#include <algorithm>

#include "toolkit/form.h"
#include "toolkit/toolkit.h"

namespace kolm::ui {

void PictureImage::Clear(int w, int h) {
  width = std::max(w, 0);
  height = std::max(h, 0);
  // The cast comes first so that the product is computed as size_t, not int.
  const auto n = static_cast<std::size_t>(width) * height;
  cells.assign(n, Cell{});
  drawn.assign(n, false);
}

void PictureImage::Resize(int w, int h) {
  PictureImage old = std::move(*this);
  Clear(w, h);
  // Drawn and At check no bounds, so the loops stop at the smaller of both sizes. Undrawn cells
  // stay undrawn and go on showing the background.
  for (int y = 0; y < std::min(height, old.height); ++y)
    for (int x = 0; x < std::min(width, old.width); ++x)
      if (old.Drawn(x, y)) Put(x, y, old.At(x, y));
}

void PictureImage::Put(int x, int y, Cell cell) {
  if (x < 0 || y < 0 || x >= width || y >= height) return;
  const auto i = static_cast<std::size_t>(y) * width + x;
  cells[i] = cell;
  drawn[i] = true;
}

Control::Control(Form& form, const ControlDesign& d)
    : form_(form),
      kind_(d.Kind),
      name_(d.Name),
      index_(d.Index),
      containerName_(d.Container),
      visible_(d.Visible),
      enabled_(d.Enabled),
      tabStop_(d.TabStop),
      cancel_(d.Cancel),
      default_(d.Default),
      value_(d.Value),
      alignment_(d.Alignment) {
  // This must come before the image is cleared, as ScaleWidth and ScaleHeight depend on the
  // designed size.
  AssignDesign(d);
  edit_.text = d.Text;
  image_.Clear(ScaleWidth(), ScaleHeight());
}

void Control::Changed() {
  form_.Changed();
}

void Control::SetText(kolm::Text text) {
  // Zero positions fit a text of any length, so no clamping is needed.
  edit_ = EditState{std::move(text), 0, 0, 0};
  Changed();
}

void Control::SetSelStart(int start) {
  RequireValid(start >= 0);
  edit_.selStart = start;
  edit_.selLength = 0;
  EditChanged();
}

void Control::SetSelLength(int length) {
  RequireValid(length >= 0);
  edit_.selLength = length;
  EditChanged();
}

void Control::ApplyEdit(const EditState& state) {
  edit_ = state;
  EditChanged();
}

void Control::EditChanged() {
  // The selection is clamped first, because the scroll is worked out from the caret.
  ClampSelection(edit_);
  KeepCaretVisible(edit_, ScaleWidth());
  Changed();
}

bool Control::Framed() const {
  return Properties::Framed() && kind_ != ControlKind::CommandButton &&
         kind_ != ControlKind::CheckBox;
}

void Control::InteriorChanged() {
  if (PersistentImage())
    image_.Resize(ScaleWidth(), ScaleHeight());
  else
    image_.Clear(ScaleWidth(), ScaleHeight());
  KeepCaretVisible(edit_, ScaleWidth());
  Changed();
}

void Control::ForgetImage() {
  if (!PersistentImage()) image_.Clear(ScaleWidth(), ScaleHeight());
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
void Control::SetTabIndex(int index) {
  RequireValid(index >= 0);
  form_.MoveInTabOrder(*this, index);
}

void Control::SetCancel(bool cancel) {
  cancel_ = cancel;
  // Switching the flag off leaves the other buttons alone, so a form may end up with no Cancel
  // button.
  if (cancel) form_.ClearCancelExcept(*this);
}
void Control::SetDefault(bool isDefault) {
  default_ = isDefault;
  if (isDefault) form_.ClearDefaultExcept(*this);
  Changed();
}

void Control::SetValue(int value) {
  RequireValid(value == 0 || value == 1);
  value_ = value;
  Changed();
}
void Control::SetAlignment(int alignment) {
  RequireValid(alignment >= 0 && alignment <= 2);
  alignment_ = alignment;
  Changed();
}
void Control::MousePointerChanged() {
  form_.Owner().PointerChanged();
}

void Control::Refresh() {
  form_.Owner().Refresh(*this);
}

void Control::SetFocus() {
  form_.Owner().FocusControl(*this);
}

void Control::ClearPicture() {
  image_.Clear(ScaleWidth(), ScaleHeight());
  currentX_ = 0;
  currentY_ = 0;
  Changed();
}

void Control::PrintText(const kolm::Text& text) {
  const uint8_t attr = Attr(ForeColor(), BackColor());
  int x = currentX_;
  // x may run past the edge; Put drops those cells.
  for (char c : text) image_.Put(x++, currentY_, Cell{static_cast<uint8_t>(c), attr});
  currentX_ = 0;
  ++currentY_;
  Changed();
}

void Control::CopyPropertiesFrom(const Control& o) {
  Properties::operator=(o);
  edit_ = o.edit_;
  // Copied Cancel or Default flags would give the form two such buttons.
  visible_ = false;
  enabled_ = o.enabled_;
  tabStop_ = o.tabStop_;
  cancel_ = false;
  default_ = false;
  value_ = o.value_;
  alignment_ = o.alignment_;
  containerName_ = o.containerName_;
  container_ = o.container_;
  image_.Clear(ScaleWidth(), ScaleHeight());
}

}  // namespace kolm::ui
