// The four forms of the installer as designs, and their placement on the
// screen.
//
// Each design is the state of the form and its controls at load time; the
// drivers start from it on every use. RegisterForms (dialogs.h) hands the
// designs to the toolkit together with the click handlers of the forms' own
// code modules. The names of the forms and their controls are in
// form_names.h.
#pragma once

#include "core/context.h"
#include "toolkit/design.h"
#include "toolkit/form.h"

namespace kolm {

ui::FormDesign MessageFormDesign();  // frmMessage
ui::FormDesign OptionFormDesign();   // frmOption
ui::FormDesign PathFormDesign();     // frmPath
ui::FormDesign StatusFormDesign();   // frmStatus

// Centres a loaded form horizontally on the screen and vertically within its
// upper 85 % (ui::PlaceCentred), from the form's current size, and gives
// the form that rule as its placement, so that it is centred again when the
// screen changes its size. The screen's mouse pointer is busy on the way
// and default afterwards. Each statement runs through the main module's
// trap.
void PlaceFormCentred(Context& ctx, ui::Form& form);

}  // namespace kolm
