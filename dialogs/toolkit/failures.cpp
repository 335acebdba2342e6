/*
 * Gives the message text for a toolkit failure number and hands a number it does not know to the
 * general FailureText.
 */
#include "dialogs/toolkit/failures.h"

#include <map>

namespace kolm::ui {

const Text& ToolkitFailureText(int number) {
  // Built at the first call and kept until the program ends, so references to its texts stay
  // valid.
  static const std::map<int, Text> texts = {
      {kControlElementMissing, "Element des Steuerelementdatenfelds existiert nicht"_cp},
      {kBadElementIndex, "Ungültiger Index für Steuerelementdatenfeld"_cp},
      {kNotAnArray, "Objekt ist kein Steuerelementdatenfeld"_cp},
      {kIndexRequired, "Index für Steuerelementdatenfeld fehlt"_cp},
      {kAlreadyLoaded, "Objekt bereits geladen"_cp},
      {kBadPropertyValue, "Ungültiger Eigenschaftswert"_cp},
      {kFormAlreadyShown, "Formular wird bereits modal angezeigt"_cp},
      {kFormNotFound, "Objekt erforderlich"_cp},
      {kControlNotFound, "Steuerelement nicht gefunden"_cp},
  };
  auto it = texts.find(number);
  return it == texts.end() ? FailureText(number) : it->second;
}

}  // namespace kolm::ui
