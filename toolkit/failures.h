// Failure numbers the forms toolkit reports; their German texts stand with
// all others in FailureText (core/failure.h).
#pragma once

#include "core/failure.h"

namespace kolm::ui {

enum ToolkitFailure : int16_t {
  kControlElementMissing = 340,  // "Element des Steuerelementdatenfelds existiert nicht"
  kBadElementIndex = 341,        // "Ungültiger Index für Steuerelementdatenfeld"
  kNotAnArray = 343,             // "Objekt ist kein Steuerelementdatenfeld"
  kIndexRequired = 344,          // "Index für Steuerelementdatenfeld fehlt"
  kAlreadyLoaded = 360,          // "Objekt bereits geladen"
  kBadPropertyValue = 380,       // "Ungültiger Eigenschaftswert"
  kFormAlreadyShown = 400,       // "Formular wird bereits modal angezeigt"
  kFormNotFound = 424,           // "Objekt erforderlich"
  kControlNotFound = 730,        // "Steuerelement nicht gefunden"
};

// Clearing the text screen while a form is shown, setting the focus on a
// control that cannot take it and an unknown button set of a message box
// fail with kIllegalFunctionCall (5, core/failure.h).

}  // namespace kolm::ui
