// The real kolminst, unattended, into a target directory that already
// holds many other files: the first installation (no package file there
// yet, so each of its names is looked up among all the others) against a
// second one over it (every name there exactly as written). Both end with
// the same wide listing of the directory in the summary, which costs the
// same each time; what differs is the lookup of names not spelled as on
// the host.
//
//   crowded_bench [--files N] [--rounds R] [--binary PATH]
//                 (defaults: 100000 files, 5 rounds)
//
// Each round removes what the installation made, runs the first
// installation and then the second; the figures are the medians. Every run
// is checked: exit status 0 and a summary that lists all the files.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/run_process.h"
#include "tests/support/temp_folder.h"
#include "tools/sample_distribution.h"

#ifndef KOLMINST_BINARY
#define KOLMINST_BINARY "kolminst"
#endif

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Runs the binary unattended in `a` with the drives A: and C:; its
// standard output (the summary) into `out`. Returns the seconds it took.
double Install(const std::string& binary, const fs::path& a, const fs::path& c,
               const fs::path& out) {
  const kolm::bench::ProcessRun run = kolm::bench::RunProcess(
      {binary, "--unattended"}, kolm::bench::InstallerEnvironment(a, c), a, out);
  if (run.status != 0) {
    throw std::runtime_error("an installation ended with status " + std::to_string(run.status));
  }
  return run.seconds;
}

// Whether the summary lists `files` files.
bool ListsFiles(const fs::path& out, std::size_t files) {
  std::ifstream in(out, std::ios::binary);
  const std::string text(std::istreambuf_iterator<char>(in), {});
  return text.find(" " + std::to_string(files) + " Datei(en)") != std::string::npos;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  try {
    std::size_t files = 100000;
    int rounds = 5;
    std::string binary = KOLMINST_BINARY;
    for (int i = 1; i + 1 < argc; i += 2) {
      const std::string option = argv[i];
      if (option == "--files") files = std::min<std::size_t>(std::stoul(argv[i + 1]), 9999999);
      if (option == "--rounds") rounds = std::max(std::stoi(argv[i + 1]), 1);
      if (option == "--binary") binary = argv[i + 1];
    }
    kolm::test::TempFolder work;
    const fs::path a = work.path() / "a";
    const fs::path c = work.path() / "c";
    const fs::path target = c / "KOLM-DAT";
    fs::create_directories(a);
    fs::create_directories(target);
    kolm::sample::WriteSample(a);
    char name[32];
    for (std::size_t i = 0; i < files; ++i) {
      std::snprintf(name, sizeof name, "F%07zu.DAT", i);
      std::ofstream(target / name);
    }
    // Every file of the sample but the spectra archive is installed.
    const std::size_t listed = files + kolm::sample::SampleFiles().size() - 1;

    std::vector<double> first, second;
    for (int round = 0; round < rounds; ++round) {
      for (const kolm::sample::SampleFile& f : kolm::sample::SampleFiles()) {
        fs::remove(target / f.name);
      }
      fs::remove_all(target / "ERGEBNIS");
      fs::remove_all(target / "SPEKTRUM");
      first.push_back(Install(binary, a, c, work.path() / "first.txt"));
      second.push_back(Install(binary, a, c, work.path() / "second.txt"));
      for (const char* out : {"first.txt", "second.txt"}) {
        if (!ListsFiles(work.path() / out, listed)) {
          throw std::runtime_error(std::string("the summary of the ") + out +
                                   " installation does not list " + std::to_string(listed) +
                                   " files");
        }
      }
    }
    const double a1 = Median(first), a2 = Median(second);
    std::printf("%zu other files in C:\\KOLM-DAT, median of %d rounds:\n", files, rounds);
    std::printf("  first installation   %.3f s\n", a1);
    std::printf("  second installation  %.3f s\n", a2);
    std::printf("  ratio                %.2f\n", a1 / a2);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "crowded_bench: %s\n", e.what());
    return 1;
  }
}
