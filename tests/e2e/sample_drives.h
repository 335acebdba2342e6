// The sample distribution as drive A: and an empty C: below one temporary
// folder, and the shell line that starts the installer binary in A: in a
// tmux window, reports its exit status and keeps the window open.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_folder.h"
#include "tools/sample_distribution.h"

namespace kolm::test {

struct SampleDrives {
  TempFolder root;
  std::filesystem::path a = root.path() / "a";
  std::filesystem::path c = root.path() / "c";

  SampleDrives() {
    std::filesystem::create_directories(a);
    std::filesystem::create_directories(c);
    sample::WriteSample(a);
  }
  std::vector<std::string> Command(const std::string& term) const {
    return {"/bin/sh", "-c",
            "cd '" + a.string() + "' && TERM=" + term + " KOLMINST_DRIVES='A=" + a.string() +
                ";C=" + c.string() + "' '" KOLMINST_BINARY "'; echo EXIT=$?; exec sleep 600"};
  }
};

}  // namespace kolm::test
