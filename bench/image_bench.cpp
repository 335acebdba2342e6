// Installing the sample from a 1.44 MB diskette image against installing
// it from a folder: each round reads the image (its boot sector and FAT,
// as the drive table does at start) and copies every file of the sample
// with the copy engine (TransferFile, stamps included) onto a folder drive,
// and copies the same files from a folder drive the same way.
//
//   image_bench [rounds]      (default 51)
//
// The image is made by mtools (mformat, mcopy -m) of the sample. Both
// sources are read once before, so that every round reads them from the
// page cache; the rounds take the two ways in shuffled order, and the
// figures are the medians.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/copy_measure.h"
#include "core/context.h"
#include "dos/dos.h"
#include "dos/image_drive.h"
#include "services/copy_engine.h"
#include "tests/support/mtools_images.h"
#include "tests/support/temp_folder.h"
#include "toolkit/scripted_terminal.h"
#include "toolkit/toolkit.h"
#include "tools/sample_distribution.h"

namespace fs = std::filesystem;
using kolm::bench::Way;

namespace {

// Copies every sample file from A:\ to C:\<folder>\ with the engine, on a
// drive table made afresh (so the image drive's boot sector and FAT are
// read each time).
void InstallFiles(const std::function<kolm::dos::DriveTable()>& table, const std::string& folder) {
  kolm::dos::Dos dos(table());
  kolm::ui::ScriptedTerminal terminal(80, 25);
  kolm::ui::Toolkit ui(terminal);
  kolm::Context ctx(dos, ui);
  ctx.trap.SetMode(kolm::TrapMode::Skip);
  kolm::bench::QuietProgress quiet;
  for (const kolm::sample::SampleFile& f : kolm::sample::SampleFiles()) {
    if (kolm::TransferFile(ctx, quiet, "A:\\", "C:\\" + folder + "\\", f.name) != kolm::kTrue) {
      throw std::runtime_error("the copy of " + f.name + " from " + folder + " failed");
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const int rounds = std::max(argc > 1 ? std::stoi(argv[1]) : 51, 1);
    if (!kolm::test::HaveMtools()) throw std::runtime_error(kolm::test::kNoMtools);
    kolm::test::TempFolder work;
    const fs::path files = work.path() / "a";
    const fs::path image = work.path() / "KOLMDAT.IMG";
    const fs::path c = work.path() / "c";
    fs::create_directories(files);
    fs::create_directories(c / "IMAGE");
    fs::create_directories(c / "FOLDER");
    kolm::sample::WriteSample(files);
    kolm::test::Mtools("mformat", image, {"-C", "-f", "1440", "-v", "KOLMDAT", "::"});
    std::vector<std::string> copy = {"-m"};
    for (const kolm::sample::SampleFile& f : kolm::sample::SampleFiles())
      copy.push_back((files / f.name).string());
    copy.push_back("::");
    kolm::test::Mtools("mcopy", image, copy);

    const auto fromImage = [&] {
      kolm::dos::DriveTable table;
      table.roots[0] = image;
      table.drives[0] = kolm::dos::OpenImageDrive(image);
      table.roots[2] = c;
      return table;
    };
    const auto fromFolder = [&] {
      kolm::dos::DriveTable table;
      table.roots[0] = files;
      table.roots[2] = c;
      return table;
    };
    // Warms the page cache with both sources and both targets.
    InstallFiles(fromImage, "IMAGE");
    InstallFiles(fromFolder, "FOLDER");

    std::vector<Way> ways = {
        {"from the image", c / "none", [&] { InstallFiles(fromImage, "IMAGE"); }, {}},
        {"from a folder", c / "none", [&] { InstallFiles(fromFolder, "FOLDER"); }, {}},
    };
    kolm::bench::RunRounds(ways, rounds);
    uint64_t bytes = 0;
    for (const kolm::sample::SampleFile& f : kolm::sample::SampleFiles()) {
      bytes += f.bytes.size();
      for (const char* folder : {"IMAGE", "FOLDER"}) {
        if (!kolm::bench::SameBytes(files / f.name, c / folder / f.name))
          throw std::runtime_error(f.name + " copied from " + folder + " differs");
      }
    }

    std::printf("the sample's %zu files, %llu bytes, median of %d rounds\n",
                kolm::sample::SampleFiles().size(), static_cast<unsigned long long>(bytes), rounds);
    for (const Way& way : ways) {
      std::printf("%-16s %7.3f ms  (%.3f to %.3f)\n", way.name.c_str(), way.Median() * 1e3,
                  way.Fastest() * 1e3, way.Slowest() * 1e3);
    }
    std::printf("image / folder:  %7.2f   (target: 1.0 or less, within the noise)\n",
                ways[0].Median() / ways[1].Median());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "image_bench: %s\n", e.what());
    return 1;
  }
}
