// make_sample FOLDER: writes a synthetic distribution diskette into FOLDER
// (created if missing): the eight files of the package and the
// self-extracting archive of the reference spectra, KOLM-SPR.EXE.
#include <cstdio>
#include <exception>
#include <filesystem>

#include "tools/sample_distribution.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_sample FOLDER\n");
    return 2;
  }
  try {
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    kolm::sample::WriteSample(folder);
    uintmax_t total = 0;
    for (const auto& f : kolm::sample::SampleFiles()) {
      if (f.name != "KOLM-SPR.EXE") total += f.bytes.size();
    }
    std::printf("sample distribution written to %s (%ju bytes in the package's files)\n",
                folder.c_str(), total);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_sample: %s\n", e.what());
    return 1;
  }
}
