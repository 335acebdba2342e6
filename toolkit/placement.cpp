/*
 * Turns positions relative to a container into screen coordinates and works out what of them
 * shows. PlaceControl climbs the Container chain up to the form and, on the way back, cuts each
 * clip by the one around it. DrawOrder goes the other way and lists a container before its
 * contents, so that painting in sequence never covers them with the container's own fill.
 */
#include "toolkit/placement.h"

namespace kolm::ui {
namespace {

void AppendWithChildren(const Form& form, const Control* container, std::vector<Control*>& out) {
  for (const auto& c : form.Controls()) {
    // Scans the form's whole list for each container, so siblings keep their order in Controls().
    // Only picture boxes are searched for contents.
    if (c->Container() != container) continue;
    out.push_back(c.get());
    if (c->Kind() == ControlKind::PictureBox) AppendWithChildren(form, c.get(), out);
  }
}

}  // namespace

Rect FormRect(const Form& form) {
  return {form.Left(), form.Top(), form.Width(), form.Height()};
}

Rect FormInterior(const Form& form) {
  const int border = form.BorderStyle() != kBorderNone ? 1 : 0;
  return {form.Left() + border, form.Top() + border, form.ScaleWidth(), form.ScaleHeight()};
}

bool HasFrame(const Control& control) {
  switch (control.Kind()) {
    case ControlKind::Label:
    case ControlKind::TextBox:
    case ControlKind::PictureBox:
      return control.BorderStyle() != kBorderNone;
    default:
      return false;
  }
}

Placement PlaceControl(const Form& form, const Control& control, const Rect& screen) {
  Rect origin;
  Rect parentClip;
  if (const Control* box = control.Container()) {
    const Placement p = PlaceControl(form, *box, screen);
    // Positions count from the container's interior: Left 2 in a framed box at column 10 gives
    // column 13.
    origin = p.interior;
    parentClip = p.interiorClip;
  } else {
    origin = FormInterior(form);
    parentClip = origin.Intersect(screen);
  }
  Placement p;
  p.outer = {origin.x + control.Left(), origin.y + control.Top(), control.Width(),
             control.Height()};
  p.clip = p.outer.Intersect(parentClip);
  const int border = HasFrame(control) ? 1 : 0;
  p.interior = {p.outer.x + border, p.outer.y + border, control.ScaleWidth(),
                control.ScaleHeight()};
  p.interiorClip = p.interior.Intersect(p.clip);
  return p;
}

bool ShownOnForm(const Control& control) {
  for (const Control* c = &control; c != nullptr; c = c->Container())
    if (!c->Visible()) return false;
  return true;
}

std::vector<Control*> DrawOrder(const Form& form) {
  std::vector<Control*> out;
  AppendWithChildren(form, nullptr, out);
  return out;
}

}  // namespace kolm::ui
