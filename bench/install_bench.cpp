// The whole installation of the real kolminst binary against `cp -p` of the
// same files, in the same run: the sample distribution with its
// KOLM-DAT.EXE made large (512 MiB by default), installed from A:\ into
// C:\KOLM-DAT, with both drives in one folder on tmpfs and in one on the
// file system of the build.
//
//   unattended  `kolminst --unattended`, the whole process from its start to
//               its end (the spectra unpacked and the summary written
//               included)
//   terminal    kolminst on a pseudo-terminal (80 x 25, xterm-256color) with
//               its status dialog and gauge drawn, from the Enter that
//               answers the options dialog to the closing message in its
//               output
//   cp -p       one `cp -p` of the package's files (all but the spectra
//               archive) into an empty folder, the whole process
//
//   install_bench [--mib N] [--rounds R] [--binary PATH] [--tmpfs DIR] [--disk DIR]
//                 (defaults: 512 MiB, 7 rounds, /dev/shm, the build folder)
//
// Each round runs the three once, in an order shuffled from a fixed seed,
// what the previous run made removed first (not timed); the figures are the
// medians, and each way's ratio is cp's median divided by its own, so that
// more than 1 is faster than cp. The peak resident size of every run is the
// child's ru_maxrss (wait4). Every run is checked (exit status, the
// summary or closing message, the length of every file), and after the
// last round every copy is compared with its source byte for byte.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/copy_measure.h"
#include "bench/pty_child.h"
#include "bench/run_process.h"
#include "tests/support/temp_folder.h"
#include "tools/sample_distribution.h"

#ifndef KOLMINST_BINARY
#define KOLMINST_BINARY "kolminst"
#endif
#ifndef KOLMINST_BUILD_DIR
#define KOLMINST_BUILD_DIR "."
#endif

namespace fs = std::filesystem;
using kolm::bench::Clock;
using kolm::bench::PtyChild;

namespace {

const char* const kBigName = "KOLM-DAT.EXE";

struct Run {
  double seconds = 0;
  long peakKiB = 0;
};

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// Runs a program that must end with status 0.
Run RunChecked(std::vector<std::string> argv, std::vector<std::string> env, const fs::path& cwd,
               const fs::path& out) {
  const std::string name = argv[0];
  const kolm::bench::ProcessRun run =
      kolm::bench::RunProcess(std::move(argv), std::move(env), cwd, out);
  if (run.status != 0) {
    throw std::runtime_error(name + " ended with status " + std::to_string(run.status));
  }
  return {run.seconds, run.peakKiB};
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Drives A: (the sample with its big program file) and C: in a new folder
// below `parent`.
class Place {
 public:
  Place(std::string name, const fs::path& parent, uint64_t mib)
      : name_(std::move(name)), folder_(parent) {
    fs::create_directories(a());
    fs::create_directories(c());
    kolm::sample::WriteSample(a());
    MakeBig(mib << 20);
    for (const kolm::sample::SampleFile& f : kolm::sample::SampleFiles()) {
      if (f.name != "KOLM-SPR.EXE") files_.push_back(f.name);
    }
  }

  const std::string& name() const { return name_; }
  fs::path root() const { return folder_.path(); }
  fs::path a() const { return root() / "a"; }
  fs::path c() const { return root() / "c"; }
  fs::path installed() const { return c() / "KOLM-DAT"; }
  fs::path byCp() const { return c() / "CP"; }
  const std::vector<std::string>& files() const { return files_; }

  // The package's files in `folder`, each as long as its source.
  void CheckLengths(const fs::path& folder) const {
    for (const std::string& f : files_) {
      if (!fs::exists(folder / f) || fs::file_size(folder / f) != fs::file_size(a() / f)) {
        throw std::runtime_error((folder / f).string() +
                                 " is missing or not as long as its source");
      }
    }
  }

  void CheckBytes(const fs::path& folder) const {
    for (const std::string& f : files_) {
      if (!kolm::bench::SameBytes(a() / f, folder / f)) {
        throw std::runtime_error((folder / f).string() + " differs from its source");
      }
    }
  }

 private:
  // The sample's program, then pseudo-random bytes up to `bytes`, with the
  // sample's stamp; written a mebibyte at a time and so in the page cache.
  void MakeBig(uint64_t bytes) const {
    const fs::path path = a() / kBigName;
    const std::string head = ReadAll(path);
    const kolm::dos::HostFd out = kolm::bench::OpenFile(path, O_WRONLY | O_TRUNC);
    kolm::bench::WriteAll(out.get(), head.data(), head.size());
    kolm::bench::WritePseudoRandom(out.get(), bytes - head.size(), 0x2545F4914F6CDD1Dull);
    const timespec times[2] = {{kolm::sample::SampleTime(), 0}, {kolm::sample::SampleTime(), 0}};
    if (::futimens(out.get(), times) != 0)
      throw std::runtime_error("cannot stamp " + path.string());
  }

  std::string name_;
  kolm::test::TempFolder folder_;
  std::vector<std::string> files_;
};

Run Unattended(const std::string& binary, const Place& place) {
  const fs::path summary = place.root() / "summary.txt";
  const Run run =
      RunChecked({binary, "--unattended"}, kolm::bench::InstallerEnvironment(place.a(), place.c()),
                 place.a(), summary);
  if (ReadAll(summary).find("erfolgreich abgeschlossen") == std::string::npos) {
    throw std::runtime_error("the unattended installation wrote no summary");
  }
  place.CheckLengths(place.installed());
  return run;
}

// Enter at the welcome, source, target and options dialogs; timed from the
// last of them to the closing message, then Enter to the end.
Run InTerminal(const std::string& binary, const Place& place) {
  PtyChild child(binary, place.a(), place.root());
  for (int dialog = 0; dialog < 4; ++dialog) {
    if (!child.WaitQuiet()) throw std::runtime_error("the installer ended early");
    if (dialog < 3) child.Send("\r");
  }
  const std::size_t before = child.output().size();
  const auto start = Clock::now();
  child.Send("\r");
  const auto closing = child.WaitFor(
      [before](const std::string& out) {
        return out.find("abgeschlossen", before) != std::string::npos;
      },
      "its closing message");
  const double seconds = Seconds(closing - start);
  for (int presses = 0; presses < 12 && child.WaitQuiet(); ++presses) child.Send("\r");
  rusage usage{};
  if (const int status = child.Finish(&usage); status != 0) {
    throw std::runtime_error("the installer on the terminal ended with " + std::to_string(status));
  }
  place.CheckLengths(place.installed());
  return {seconds, usage.ru_maxrss};
}

Run CopyWithCp(const Place& place) {
  std::vector<std::string> argv = {"cp", "-p"};
  for (const std::string& f : place.files()) argv.push_back((place.a() / f).string());
  argv.push_back(place.byCp().string());
  const Run run = RunChecked(argv, {"PATH=/usr/bin:/bin"}, place.root(), "/dev/null");
  place.CheckLengths(place.byCp());
  return run;
}

struct Way {
  std::string name;
  std::function<Run()> run;
  std::function<void()> clear;
  std::vector<Run> runs;

  double Median() const { return kolm::bench::Median(Each(&Run::seconds)); }
  double MedianPeakMiB() const { return kolm::bench::Median(Each(&Run::peakKiB)) / 1024; }
  double LargestPeakMiB() const {
    const std::vector<double> peaks = Each(&Run::peakKiB);
    return *std::max_element(peaks.begin(), peaks.end()) / 1024;
  }
  double Fastest() const {
    const std::vector<double> seconds = Each(&Run::seconds);
    return *std::min_element(seconds.begin(), seconds.end());
  }
  double Slowest() const {
    const std::vector<double> seconds = Each(&Run::seconds);
    return *std::max_element(seconds.begin(), seconds.end());
  }

 private:
  // One field of every run.
  template <typename Field>
  std::vector<double> Each(Field field) const {
    std::vector<double> values;
    for (const Run& r : runs) values.push_back(static_cast<double>(r.*field));
    return values;
  }
};

std::string Load() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

void Measure(const std::string& binary, Place& place, uint64_t mib, int rounds) {
  const auto removeInstalled = [&place] {
    fs::remove_all(place.installed());
    fs::remove(place.root() / "summary.txt");
  };
  std::vector<Way> ways = {
      {"cp -p",
       [&] { return CopyWithCp(place); },
       [&] {
         fs::remove_all(place.byCp());
         fs::create_directory(place.byCp());
       },
       {}},
      {"unattended", [&] { return Unattended(binary, place); }, removeInstalled, {}},
      {"terminal", [&] { return InTerminal(binary, place); }, removeInstalled, {}},
  };
  const std::string loadBefore = Load();
  std::vector<std::size_t> order = {0, 1, 2};
  std::mt19937 random(1996);
  for (int round = 0; round < rounds; ++round) {
    std::shuffle(order.begin(), order.end(), random);
    for (const std::size_t k : order) {
      ways[k].clear();
      ways[k].runs.push_back(ways[k].run());
    }
  }
  place.CheckBytes(place.byCp());
  place.CheckBytes(place.installed());  // of the last installation, either way

  std::printf("%s (%s): %s of %llu MiB, median of %d rounds; load %s, after: %s\n",
              place.name().c_str(), place.root().c_str(), kBigName,
              static_cast<unsigned long long>(mib), rounds, loadBefore.c_str(), Load().c_str());
  const double cp = ways[0].Median();
  for (const Way& way : ways) {
    std::printf("  %-11s %7.3f s (%.3f to %.3f)  %5.2f of cp -p   peak %.2f MiB (largest %.2f)\n",
                way.name.c_str(), way.Median(), way.Fastest(), way.Slowest(), cp / way.Median(),
                way.MedianPeakMiB(), way.LargestPeakMiB());
  }
}

}  // namespace

int main(int argc, char** argv) {
  try {
    uint64_t mib = 512;
    int rounds = 7;
    std::string binary = KOLMINST_BINARY;
    fs::path tmpfs = "/dev/shm";
    fs::path disk = KOLMINST_BUILD_DIR;
    for (int k = 1; k + 1 < argc; k += 2) {
      const std::string option = argv[k];
      const std::string value = argv[k + 1];
      if (option == "--mib") {
        mib = std::max<uint64_t>(std::stoull(value), 1);
      } else if (option == "--rounds") {
        rounds = std::max(std::stoi(value), 1);
      } else if (option == "--binary") {
        binary = value;
      } else if (option == "--tmpfs") {
        tmpfs = value;
      } else if (option == "--disk") {
        disk = value;
      } else {
        std::fprintf(stderr,
                     "usage: install_bench [--mib N] [--rounds R] [--binary PATH] [--tmpfs DIR]"
                     " [--disk DIR]\n");
        return 2;
      }
    }
    binary = fs::absolute(binary).string();
    std::printf("binary: %s\n", binary.c_str());
    for (const auto& [name, parent] :
         {std::pair<std::string, fs::path>{"tmpfs", tmpfs}, {"build file system", disk}}) {
      Place place(name, parent, mib);
      Measure(binary, place, mib, rounds);
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "install_bench: %s\n", e.what());
    return 1;
  }
}
