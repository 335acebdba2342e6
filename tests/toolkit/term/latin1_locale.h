// A German ISO-8859-1 locale made for a test with localedef, in a folder of
// its own (the test runs the program with LOCPATH set to it), since hosts
// rarely have one installed.
#pragma once

#include <filesystem>
#include <string>

#include "toolkit/term/process.h"

namespace kolm::test {

inline constexpr const char* kLatin1Locale = "de_DE.ISO-8859-1";

// Makes the locale below `folder`; empty when it worked, else why not (the
// caller skips with that reason).
inline std::string MakeLatin1Locale(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  const ProcessResult r = RunProcess(
      {"localedef", "-i", "de_DE", "-f", "ISO-8859-1", (folder / kLatin1Locale).string()}, 60000);
  if (!r.started) return "localedef is not installed (Debian package locales)";
  if (!std::filesystem::exists(folder / kLatin1Locale / "LC_CTYPE"))
    return "localedef could not make " + std::string(kLatin1Locale) + ": " + r.err;
  return {};
}

}  // namespace kolm::test
