/*
 * Holds the setters that forms and controls share. RequireValid throws before anything is touched,
 * so a refused value leaves the object as it was. WillChange then runs while the old value still
 * stands, and a last hook tells the owner what kind of change it was.
 */
#include "toolkit/properties.h"

#include "toolkit/failures.h"

namespace kolm::ui {

void RequireValid(bool valid) {
  if (!valid) throw Failure(kBadPropertyValue);
}

bool IsPointerShape(int shape) {
  return shape >= 0 && shape <= 15;
}

namespace {

bool IsColour(int color) {
  return color >= 0 && color <= 15;
}

}  // namespace

void Properties::SetCaption(kolm::Text caption) {
  WillChange();
  caption_ = std::move(caption);
  Changed();
}
void Properties::SetTag(kolm::Text tag) {
  WillChange();
  // Reports no change, as the painter does not read the tag.
  tag_ = std::move(tag);
}

void Properties::SetLeft(int left) {
  WillChange();
  left_ = left;
  Changed();
}
void Properties::SetTop(int top) {
  WillChange();
  top_ = top;
  Changed();
}
void Properties::SetWidth(int width) {
  RequireValid(width >= 0);
  WillChange();
  width_ = width;
  // The interior width derives from this field, so the wider hook runs; by default it goes on to
  // Changed().
  InteriorChanged();
}
void Properties::SetHeight(int height) {
  RequireValid(height >= 0);
  WillChange();
  height_ = height;
  InteriorChanged();
}
int Properties::ScaleWidth() const {
  // Framed() is virtual, so the owner decides whether a border costs cells. The floor matters for
  // a framed width of 1, which would give -1.
  return std::max(0, Framed() ? width_ - 2 : width_);
}
int Properties::ScaleHeight() const {
  return std::max(0, Framed() ? height_ - 2 : height_);
}

void Properties::SetBorderStyle(int style) {
  RequireValid(style >= kBorderNone && style <= kBorderDoubleFixed);
  WillChange();
  borderStyle_ = style;
  InteriorChanged();
}
void Properties::SetBackColor(int color) {
  RequireValid(IsColour(color));
  WillChange();
  backColor_ = color;
  Changed();
}
void Properties::SetForeColor(int color) {
  RequireValid(IsColour(color));
  WillChange();
  foreColor_ = color;
  Changed();
}
void Properties::SetMousePointer(int shape) {
  RequireValid(IsPointerShape(shape));
  WillChange();
  mousePointer_ = shape;
  MousePointerChanged();
}
void Properties::SetPersistentImage(bool keep) {
  WillChange();
  persistentImage_ = keep;
}

}  // namespace kolm::ui
