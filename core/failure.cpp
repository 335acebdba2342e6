/*
 * Turns a failure number into its German CP437 text by looking it up in one table, which serves
 * the DOS runtime's failures and those of the forms toolkit alike.
 */
#include "core/failure.h"

#include <map>

namespace kolm {

// The table and the fallback are built on the first call and live until the program ends, so the
// returned reference stays valid.
const Text& FailureText(int number) {
  static const std::map<int, Text> texts = {
      {kIllegalFunctionCall, "Funktionsaufruf unzulässig"_cp},
      {kOutOfMemory, "Nicht genügend Speicher"_cp},
      {9, "Index außerhalb des gültigen Bereichs"_cp},
      {kDeviceIoError, "Geräte-E/A-Fehler"_cp},
      {kBadFileName, "Dateiname falsch"_cp},
      {kDeviceUnavailable, "Gerät nicht verfügbar"_cp},
      {kPermissionDenied, "Zugriff verweigert"_cp},
      {kDiskNotReady, "Diskette nicht bereit"_cp},
      {kDiskMediaError, "Datenträgerfehler"_cp},
      {kPathFileAccessError, "Pfad/Datei-Zugriffsfehler"_cp},
      {kPathNotFound, "Pfad nicht gefunden"_cp},
      // Failures of the forms toolkit (toolkit/failures.h).
      {340, "Element des Steuerelementdatenfelds existiert nicht"_cp},
      {341, "Ungültiger Index für Steuerelementdatenfeld"_cp},
      {343, "Objekt ist kein Steuerelementdatenfeld"_cp},
      {344, "Index für Steuerelementdatenfeld fehlt"_cp},
      {360, "Objekt bereits geladen"_cp},
      {380, "Ungültiger Eigenschaftswert"_cp},
      {400, "Formular wird bereits modal angezeigt"_cp},
      {424, "Objekt erforderlich"_cp},
      {730, "Steuerelement nicht gefunden"_cp},
  };
  static const Text unknown = "Unbekannter Fehler"_cp;
  auto it = texts.find(number);
  // A number without an entry, such as 6, gets the fallback, so the caller has a text to show
  // whatever the number is.
  return it == texts.end() ? unknown : it->second;
}

}  // namespace kolm
