// A folder of terminal descriptions made for a test with tic, for
// TERMINFO_DIRS: so that a test can have a description be found here
// whatever the host has installed.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "toolkit/term/process.h"

namespace kolm::test {

// Compiles a description of `name` (one that can position the cursor) into
// `folder`; empty when it worked, else why not (the caller skips with it).
inline std::string MakeDescription(const std::filesystem::path& folder, const std::string& name) {
  const std::filesystem::path source = folder / (name + ".src");
  std::ofstream(source) << name << "|a description for a test,\n\tcup=\\E[%i%p1%d;%p2%dH,\n";
  const ProcessResult r = RunProcess({"tic", "-o", folder.string(), source.string()});
  if (!r.started) return "tic is not installed (Debian package ncurses-bin)";
  if (r.exitStatus != 0) return "tic could not compile " + name + ": " + r.err;
  return {};
}

// The descriptions that only ncurses-term holds, of which the installer
// looks for one to tell whether that package is installed.
inline constexpr const char* kNcursesTermDescriptions[] = {"alacritty", "st-256color", "putty",
                                                           "konsole"};

}  // namespace kolm::test
