// Where forms and controls lie on the screen, and what of them shows.
#pragma once

#include <vector>

#include "toolkit/control.h"
#include "toolkit/form.h"
#include "toolkit/geometry.h"

namespace kolm::ui {

// The form's cells and its interior, in screen coordinates.
Rect FormRect(const Form& form);
Rect FormInterior(const Form& form);

// Whether the control draws a border of its own (text box, picture box or
// label with a border style).
bool HasFrame(const Control& control);

struct Placement {
  Rect outer;         // the control's cells, border included
  Rect clip;          // the part of them that shows (within its container)
  Rect interior;      // the cells inside its border
  Rect interiorClip;  // the part of the interior that shows
};

// Places a control on a form whose visible part is `screen`. Controls that
// reach beyond their container's interior are cut at its edge.
Placement PlaceControl(const Form& form, const Control& control, const Rect& screen);

// A control shows if it and every container it lies in are visible.
bool ShownOnForm(const Control& control);

// The controls of a form in drawing order: each container is followed by
// what lies in it; later ones are on top.
std::vector<Control*> DrawOrder(const Form& form);

}  // namespace kolm::ui
