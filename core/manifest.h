// The fixed description of the package that the installer installs, and the
// per-run values the installation fills from the user's answers.
#pragma once

#include <cstdint>
#include <vector>

#include "core/text.h"

namespace kolm {

struct FileEntry {
  Text Name;  // exactly 12 characters, blank-padded
  int16_t Component = 0;
  int16_t Disk = 0;
};

// Arrays are 1-based as the installer counts them: element 0 is unused.
struct Manifest {
  Text ProductTitle;
  Text DialogCaption;
  Text WelcomeText;
  int16_t WelcomeAlignment = 0;
  Text ClosingText;
  int16_t ClosingAlignment = 0;
  Text DefaultDrive;
  Text DefaultDirectory;
  int32_t RequiredBytes = 0;
  int16_t ComponentCount = 0;
  std::vector<Text> ComponentText;  // 1..ComponentCount
  Text ComponentPrompt;
  int16_t DiskCount = 0;
  int16_t FileCount = 0;
  std::vector<FileEntry> FileTable;  // 1..FileCount
};

// Booleans of the installer: -1 true, 0 false; any non-zero value is true.
constexpr int16_t kTrue = -1;
constexpr int16_t kFalse = 0;

}  // namespace kolm
