// Failure numbers of the DOS runtime and their German texts, and the one
// exception type by which a failing operation reports its number.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "core/text.h"

namespace kolm {

enum FailureNumber : int16_t {
  kIllegalFunctionCall = 5,  // "Funktionsaufruf unzulässig"
  kOutOfMemory = 7,          // "Nicht genügend Speicher"
  kDeviceIoError = 57,       // "Geräte-E/A-Fehler"
  kBadFileName = 64,         // "Dateiname falsch"
  kDeviceUnavailable = 68,   // "Gerät nicht verfügbar"
  kPermissionDenied = 70,    // "Zugriff verweigert" (write protection)
  kDiskNotReady = 71,        // "Diskette nicht bereit"
  kDiskMediaError = 72,      // "Datenträgerfehler"
  kPathFileAccessError = 75, // "Pfad/Datei-Zugriffsfehler"
  kPathNotFound = 76,        // "Pfad nicht gefunden"
};

// The German text of a failure number (CP437). Numbers without a text of
// their own read "Unbekannter Fehler".
const Text& FailureText(int number);

// Thrown by the operating-system layer and the forms toolkit when an
// operation fails; the trap decides what becomes of it.
class Failure : public std::exception {
 public:
  explicit Failure(int number) : number_(number), what_("failure " + std::to_string(number)) {}
  int number() const { return number_; }
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  int number_;
  std::string what_;
};

}  // namespace kolm
