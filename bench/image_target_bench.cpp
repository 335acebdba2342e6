// Installing the sample into an image against mtools copying the same
// files into the same kind of image: each round the real kolminst installs
// the sample (unattended, A: the sample in a folder, C: the image) into a
// fresh image, and `mcopy -s -m` copies the tree that installation leaves
// (taken out of the image once, before the rounds) into another fresh one.
// Both are one process started and ended; the fresh images are copied
// before the clock starts. Once for a 1.44 MB diskette made by mformat and
// once for the FAT16 partition of a 32 MB hard-disk image (sfdisk,
// mkfs.fat).
//
//   image_target_bench [rounds] [--binary PATH]      (default 9 rounds)
//
// The figures are the medians, and their ratio; the rounds take the ways
// in shuffled order. kolminst makes its writes safe against a power loss
// with fdatasync at the points where the order of writes matters
// (dos/fat_writer.h); mcopy never flushes: the figures include that cost.
// Two more ways tell where kolminst's time goes: the binary started and
// ended with nothing to do (--version), and the DOS layer alone, in this
// process: the package's directories made, its files copied by the copy
// engine and the spectra written into a fresh image, as the installation
// does (without the unpacking helper, which only decodes).
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/copy_measure.h"
#include "bench/run_process.h"
#include "dos/image_drive.h"
#include "dos/image_writes.h"
#include "tests/support/fat_checks.h"
#include "tests/support/mtools_images.h"
#include "tests/support/temp_folder.h"
#include "tools/sample_distribution.h"

#ifndef KOLMINST_BINARY
#define KOLMINST_BINARY "kolminst"
#endif

namespace fs = std::filesystem;
using kolm::bench::Way;

namespace {

// Runs a program in `directory` with the environment and `more` on top,
// its output and errors discarded; throws unless it ends with status 0.
void RunQuietly(const std::vector<std::string>& argv, const fs::path& directory,
                const std::vector<std::string>& more) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e)
    if (std::strncmp(*e, "TERM=", 5) != 0 && std::strncmp(*e, "KOLMINST_", 9) != 0)
      env.emplace_back(*e);
  env.insert(env.end(), more.begin(), more.end());
  if (kolm::bench::RunProcess(argv, env, directory, "/dev/null").status != 0)
    throw std::runtime_error(argv[0] + " failed");
}

// A fresh image for a round, on the storage before the clock starts: the
// first flush of the installation would else write the copy's bytes too.
void FreshCopy(const fs::path& fresh, const fs::path& image) {
  fs::copy_file(fresh, image, fs::copy_options::overwrite_existing);
  const int fd = ::open(image.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || ::fsync(fd) != 0) throw std::runtime_error("cannot flush " + image.string());
  ::close(fd);
}

// The flushes of the DOS layer's writes, timed through the image's write
// seam from each flush to the call after it (or to the end of the round):
// how many a round makes and what they take of its time.
class FlushClock {
 public:
  FlushClock() {
    kolm::dos::SetImageWriteObserver([this](const kolm::dos::ImageWrite& call) {
      Stop();
      if (call.sync) {
        ++flushes_;
        started_ = Clock::now();
        running_ = true;
      }
    });
  }
  ~FlushClock() { kolm::dos::SetImageWriteObserver({}); }
  FlushClock(const FlushClock&) = delete;
  FlushClock& operator=(const FlushClock&) = delete;

  void Stop() {
    if (running_) seconds_ += std::chrono::duration<double>(Clock::now() - started_).count();
    running_ = false;
  }
  int flushes() const { return flushes_; }
  double seconds() const { return seconds_; }

 private:
  using Clock = std::chrono::steady_clock;
  Clock::time_point started_;
  bool running_ = false;
  int flushes_ = 0;
  double seconds_ = 0;
};

// The installation's writes to the image alone: KOLM-DAT, its files by
// the copy engine (stamps included), ERGEBNIS and SPEKTRUM, and the
// spectra in SPEKTRUM.
void CopyPackage(const fs::path& dist, const fs::path& image, const std::vector<std::string>& files,
                 std::vector<double>& flushSeconds, int& flushes) {
  FlushClock clock;
  kolm::dos::DriveTable table;
  table.roots[0] = dist;
  table.roots[2] = image;
  table.drives[2] = kolm::dos::OpenImageDrive(image, {kolm::dos::ImageWriting::Asked});
  kolm::dos::Dos dos(std::move(table));
  kolm::ui::ScriptedTerminal terminal(80, 25);
  kolm::ui::Toolkit ui(terminal);
  kolm::Context ctx(dos, ui);
  ctx.trap.SetMode(kolm::TrapMode::Skip);
  kolm::bench::QuietProgress quiet;
  dos.MakeDirectory("C:\\KOLM-DAT");
  for (const std::string& name : files) {
    if (kolm::TransferFile(ctx, quiet, "A:\\", "C:\\KOLM-DAT\\", name) != kolm::kTrue)
      throw std::runtime_error("the copy of " + name + " failed");
  }
  dos.MakeDirectory("C:\\KOLM-DAT\\ERGEBNIS");
  dos.MakeDirectory("C:\\KOLM-DAT\\SPEKTRUM");
  // The spectra, each written whole and closed with the archive's stamp,
  // as the unpacking writes them.
  for (const kolm::sample::Member& spectrum : kolm::sample::SpectraMembers()) {
    const int number = dos.FreeFileNumber();
    dos.Open(number, "C:\\KOLM-DAT\\SPEKTRUM\\" + spectrum.name, kolm::dos::OpenMode::Output);
    dos.Write(number, spectrum.data);
    timespec stamp{spectrum.mtime, 0};
    dos.SetFileTime(dos.Handle(number), kolm::dos::StampOf(stamp));
    dos.Close(number);
  }
  clock.Stop();
  flushSeconds.push_back(clock.seconds());
  flushes = clock.flushes();
}

struct Target {
  const char* name;
  std::function<void(const fs::path&)> make;
  uint64_t offset;  // of the volume in the image
};

// mtools' name of the volume in an image.
std::string VolumeOf(const fs::path& image, uint64_t offset) {
  return offset == 0 ? image.string() : image.string() + "@@" + std::to_string(offset);
}

void Compare(const Target& target, const fs::path& binary, const fs::path& work, int rounds) {
  const fs::path dist = work / "dist";
  const fs::path fresh = work / (std::string(target.name) + ".img");
  const fs::path installed = work / "installed.img";
  const fs::path copied = work / "copied.img";
  const fs::path tree = work / "tree";
  target.make(fresh);
  std::vector<std::string> files;
  for (const kolm::sample::SampleFile& f : kolm::sample::SampleFiles())
    if (f.name != "KOLM-SPR.EXE") files.push_back(f.name);
  const auto install = [&] {
    RunQuietly({binary.string(), "--unattended"}, dist,
               {"KOLMINST_DRIVES=A=" + dist.string() + ";C=" + installed.string()});
  };
  // What an installation leaves, taken out of the image for mcopy.
  fs::copy_file(fresh, installed, fs::copy_options::overwrite_existing);
  install();
  fs::remove_all(tree);
  fs::create_directories(tree);
  kolm::test::Mtools("mcopy", VolumeOf(installed, target.offset),
                     {"-s", "-m", "::KOLM-DAT", tree.string()});

  std::vector<double> flushSeconds;  // of the DOS layer's rounds
  int flushes = 0;
  std::vector<Way> ways = {
      {"kolminst", installed, install, {}, [&] { FreshCopy(fresh, installed); }},
      {"mcopy -s -m",
       copied,
       [&] {
         RunQuietly({"mcopy", "-s", "-m", "-i", VolumeOf(copied, target.offset),
                     (tree / "KOLM-DAT").string(), "::"},
                    work, {"MTOOLS_SKIP_CHECK=1"});
       },
       {},
       [&] { FreshCopy(fresh, copied); }},
      {"  start-up",
       work / "none",
       [&] {
         RunQuietly({binary.string(), "--version"}, dist, {});
       },
       {},
       {}},
      {"  DOS layer",
       copied,
       [&] { CopyPackage(dist, copied, files, flushSeconds, flushes); },
       {},
       [&] { FreshCopy(fresh, copied); }},
  };
  kolm::bench::RunRounds(ways, rounds);
  for (const fs::path& image : {installed, copied}) {  // the last a copy of the DOS layer's
    const fs::path volume = work / "volume.img";
    kolm::test::CopyFilePart(image, target.offset, volume);
    const kolm::test::FsckReport report = kolm::test::CheckWithFsck(volume);
    if (report.status != 0) throw std::runtime_error(image.string() + ": " + report.output);
  }
  std::printf("into %s, median of %d rounds:\n", target.name, rounds);
  for (const Way& way : ways) {
    std::printf("  %-12s %7.1f ms  (%.1f to %.1f)\n", way.name.c_str(), way.Median() * 1e3,
                way.Fastest() * 1e3, way.Slowest() * 1e3);
  }
  std::printf("  kolminst / mcopy: %.2f   (goal: 1.0 or less)\n",
              ways[0].Median() / ways[1].Median());
  std::printf("  DOS layer / mcopy: %.2f\n", ways[3].Median() / ways[1].Median());
  std::printf("  the DOS layer's %d flushes (fdatasync): %.1f ms of its %.1f ms\n", flushes,
              kolm::bench::Median(flushSeconds) * 1e3, ways[3].Median() * 1e3);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    int rounds = 9;
    fs::path binary = KOLMINST_BINARY;
    for (int i = 1; i < argc; ++i) {
      if (std::string(argv[i]) == "--binary" && i + 1 < argc)
        binary = argv[++i];
      else
        rounds = std::max(std::stoi(argv[i]), 1);
    }
    if (!kolm::test::HaveMtools()) throw std::runtime_error(kolm::test::kNoMtools);
    if (!kolm::test::HaveFatTools()) throw std::runtime_error(kolm::test::kNoFatTools);
    kolm::test::TempFolder work;
    fs::create_directories(work.path() / "dist");
    kolm::sample::WriteSample(work.path() / "dist");
    const std::vector<Target> targets = {
        {"a 1.44 MB diskette image",
         [](const fs::path& image) {
           kolm::test::Mtools("mformat", image, {"-C", "-f", "1440", "-v", "KOLMDAT", "::"});
         },
         0},
        {"the FAT16 partition of a 32 MB disk image",
         [](const fs::path& image) { kolm::test::MakeHardDiskImage(image, {.megabytes = 32}); },
         2048 * 512},
    };
    for (const Target& target : targets) Compare(target, binary, work.path(), rounds);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "image_target_bench: %s\n", e.what());
    return 1;
  }
}
