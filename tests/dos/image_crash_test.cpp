// An image cut off after any single write is one fsck.fat accepts. Every
// write made during a sequence of operations like an installation's (the
// package copied into a new directory, the working directories made, the
// spectra written, the batch file deleted; then more files, a second
// installation over the first, a clean-up, a disk filled up) is recorded at
// the image's one write call. Then, one write after another, the writes
// are applied to a copy of the volume as it was before, and after each
// fsck.fat -n finds nothing but the leftovers a cut may leave (lost
// clusters, FAT copies that differ with the first intact, a chain ahead of
// its length). Between two flushes the storage may also take the writes in
// another order on a power loss: each write of such a stretch is also
// applied alone, on the state before the stretch. And from a spread of the
// cut-off images, a second installation completes and leaves the volume
// clean.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/failure.h"
#include "dos/fat_writer.h"
#include "dos/image_writes.h"
#include "support/image_cuts.h"
#include "support/written_images.h"
#include "tools/sample_distribution.h"

namespace kolm::dos {
namespace {

namespace fs = std::filesystem;

// The size of the writes the DOS layer's file buffers make.
constexpr std::size_t kBufferBytes = std::size_t{256} << 10;

const FatStamp kSourceStamp{12 << 11, (1996 - 1980) << 9 | 5 << 5 | 14};

// The operations of an installation on the writer, as the DOS layer makes
// them for the installer's calls.
class Installation {
 public:
  Installation(FatImage& image, FatWriter& writer) : image_(image), w_(writer) {}

  // A directory level as BuildDirectoryChain makes it: made, an existing
  // one tolerated (75), then entered.
  FatDirectory Level(const FatDirectory& parent, std::string_view name) {
    try {
      w_.MakeDirectory(parent, name);
    } catch (const Failure& failure) {
      if (failure.number() != kPathFileAccessError) throw;
    }
    return FatDirectory::Of(*image_.Find(parent, name));
  }

  // A file as TransferFile writes it: opened for output and closed (made or
  // cut to 0), opened again, written in the buffer's calls, closed, then
  // given the source's stamp through a handle opened for reading.
  void Transfer(const FatDirectory& dir, std::string_view name, const std::string& bytes) {
    if (const std::optional<FatEntry> old = image_.Find(dir, name))
      w_.OpenFile(dir, *old, true)->Close();
    else
      w_.CreateFile(dir, name)->Close();
    {
      auto file = w_.OpenFile(dir, *image_.Find(dir, name), false);
      for (std::size_t at = 0; at < bytes.size(); at += kBufferBytes)
        file->Write(at, std::string_view(bytes).substr(at, kBufferBytes));
      file->Close();
    }
    w_.SetStamp(dir, *image_.Find(dir, name), kSourceStamp);
  }

  void Delete(const FatDirectory& dir, std::string_view name) {
    w_.DeleteFile(dir, *image_.Find(dir, name));
  }

  // The package copied, the working directories made, the spectra
  // unpacked through a batch file that is deleted again.
  void Install() {
    const FatDirectory target = Level(FatDirectory::Root(), "KOLM-DAT");
    for (const sample::SampleFile& f : sample::SampleFiles())
      if (f.name != "KOLM-SPR.EXE") Transfer(target, f.name, f.bytes);
    Level(target, "ERGEBNIS");
    const FatDirectory spektrum = Level(target, "SPEKTRUM");
    Transfer(spektrum, "INST-SPR.BAT", "@ECHO OFF\r\nCLS\r\nA:\\KOLM-SPR\r\n");
    for (const sample::Member& m : sample::SpectraMembers()) Transfer(spektrum, m.name, m.data);
    Delete(spektrum, "INST-SPR.BAT");
  }

  // The files the installation leaves, with their bytes.
  static std::vector<std::pair<std::string, std::string>> Installed() {
    std::vector<std::pair<std::string, std::string>> files;
    for (const sample::SampleFile& f : sample::SampleFiles())
      if (f.name != "KOLM-SPR.EXE") files.emplace_back(f.name, f.bytes);
    for (const sample::Member& m : sample::SpectraMembers())
      files.emplace_back("SPEKTRUM\\" + m.name, m.data);
    return files;
  }

  // Enough results to grow ERGEBNIS past its first cluster on every kind,
  // most of them empty, so that they fit on a 720 KB diskette beside the
  // package.
  void Results(int count) {
    const FatDirectory target = FatDirectory::Of(*image_.Find(FatDirectory::Root(), "KOLM-DAT"));
    const FatDirectory results = FatDirectory::Of(*image_.Find(target, "ERGEBNIS"));
    for (int i = 0; i < count; ++i) {
      const std::size_t size = i % 4 == 0 ? static_cast<std::size_t>(300 + 7 * i) : 0;
      Transfer(results, "MESS" + std::to_string(i) + ".ERG",
               std::string(size, static_cast<char>('a' + i % 26)));
    }
  }

  void RemoveResults() {
    const FatDirectory target = FatDirectory::Of(*image_.Find(FatDirectory::Root(), "KOLM-DAT"));
    const FatEntry ergebnis = *image_.Find(target, "ERGEBNIS");
    for (const FatEntry& e : image_.List(FatDirectory::Of(ergebnis)))
      w_.DeleteFile(FatDirectory::Of(ergebnis), e);
    w_.RemoveDirectory(target, ergebnis);
  }

  // A file larger than the free space: its write fails with 57, what fit
  // stays; then it is deleted.
  void FillUp() {
    const std::string bytes(static_cast<std::size_t>(image_.FreeBytes() + 4096), 'v');
    w_.CreateFile(FatDirectory::Root(), "VOLL.DAT")->Close();
    auto file =
        w_.OpenFile(FatDirectory::Root(), *image_.Find(FatDirectory::Root(), "VOLL.DAT"), false);
    int failure = 0;
    try {
      for (std::size_t at = 0; at < bytes.size(); at += kBufferBytes)
        file->Write(at, std::string_view(bytes).substr(at, kBufferBytes));
    } catch (const Failure& f) {
      failure = f.number();
    }
    file->Close();
    EXPECT_EQ(failure, kDeviceIoError);
    Delete(FatDirectory::Root(), "VOLL.DAT");
  }

 private:
  FatImage& image_;
  FatWriter& w_;
};

// A second installation on a copy of a cut-off volume: it completes, and
// the volume is clean and holds the package.
void ExpectASecondRunCompletes(const fs::path& cut, std::size_t calls) {
  SCOPED_TRACE("second installation after the first " + std::to_string(calls) + " calls");
  test::WrittenImage rerun(
      [&](const fs::path& path) { fs::copy_file(cut, path, fs::copy_options::overwrite_existing); },
      0);
  ASSERT_TRUE(rerun.image().Writable()) << rerun.image().WriteRefusal();
  Installation(rerun.image(), rerun.writer()).Install();
  const test::FsckReport report = rerun.Fsck();
  EXPECT_EQ(report.status, 0) << report.output;
  const fs::path copied = rerun.folder() / "copied";
  rerun.Mtools("mcopy", {"-s", "-n", "::KOLM-DAT", copied.string()});
  for (auto [name, bytes] : Installation::Installed()) {
    std::replace(name.begin(), name.end(), '\\', '/');
    EXPECT_EQ(test::FileBytes(copied / name), bytes) << name;
  }
}

class CrashTest : public ::testing::TestWithParam<test::TargetFormat> {
 protected:
  void SetUp() override {
    if (!test::HaveWriteTools()) GTEST_SKIP() << test::kNoWriteTools;
  }
};

TEST_P(CrashTest, EveryCutLeavesAVolumeThatFsckAccepts) {
  const auto started = std::chrono::steady_clock::now();
  test::WrittenImage image(GetParam());
  const fs::path before = image.folder() / "before.img";
  fs::copy_file(image.VolumeCopy(), before);
  const uint64_t volumeBytes = fs::file_size(before);
  std::size_t checked = 0;

  std::vector<test::RecordedWrite> calls;
  {
    const test::CutRecorder recorder(image.offset(), image.offset() + volumeBytes);
    Installation installation(image.image(), image.writer());
    installation.Install();
    installation.Results(80);
    installation.Install();  // again, over the first
    installation.RemoveResults();
    installation.FillUp();
    EXPECT_EQ(recorder.outside, 0);
    calls = recorder.calls;
  }
  const test::FsckReport finished = image.Fsck();
  ASSERT_EQ(finished.status, 0) << finished.output;

  // One working copy, taken write by write through every prefix.
  std::vector<std::size_t> cutsForReruns;
  const test::CutFigures figures =
      test::CheckEveryCut(calls, before, image.folder() / "working.img", [&](std::size_t j) {
        if (++checked % 29 == 0) cutsForReruns.push_back(j);
      });
  EXPECT_EQ(test::FileBytes(image.folder() / "working.img"), test::FileBytes(image.VolumeCopy()));

  // Second runs on a spread of the cuts: each starts from `before` with
  // the writes up to the cut.
  test::VolumeFile cut(before, image.folder() / "cut.img");
  std::size_t applied = 0;
  for (std::size_t index = 0; index < calls.size() && applied < cutsForReruns.size(); ++index) {
    if (calls[index].sync) continue;
    cut.Apply(calls[index]);
    if (index == cutsForReruns[applied]) {
      ExpectASecondRunCompletes(cut.path(), index + 1);
      ++applied;
    }
  }
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started);
  std::printf(
      "%s: %zu writes and %zu flushes; %zu cuts and %zu writes alone checked with "
      "fsck.fat, %zu second installations, in %.1f s\n",
      GetParam().name, figures.writes, figures.syncs, figures.prefixes, figures.alone, applied,
      seconds.count());
}

// The check of the cuts takes exactly the leftovers of a cut: reports that
// fsck.fat 4.2 gave on volumes cut by hand.
TEST(CrashCheck, AcceptsOnlyTheLeftoversOfACut) {
  const std::string banner = "fsck.fat 4.2 (2021-01-31)\n";
  const std::string tail = "\nLeaving filesystem unchanged.\nt.img: 3 files, 2/2847 clusters\n";
  struct Report {
    const char* kind;
    std::string findings;
    bool accepted;
  };
  const std::vector<Report> reports = {
      {"clean", "", true},
      {"lost clusters", "Reclaimed 2 unused clusters (1024 bytes).\n", true},
      {"one lost cluster", "Reclaimed 1 unused cluster (512 bytes).\n", true},
      {"FATs differ",
       "FATs differ but appear to be intact.\n  Using first FAT.\nReclaimed 1 unused cluster "
       "(512 bytes).\n",
       true},
      {"chain ahead",
       "/H.TXT\n  File size is 5 bytes, cluster chain length is > 512 bytes.\n  Truncating file "
       "to 5 bytes.\n",
       true},
      {"empty file with a cluster",
       "/KOLM-DAT/A.TXT\n  File size is 0 bytes, cluster chain length is > 0 bytes.\n  "
       "Truncating file to 0 bytes.\n",
       true},
      {"length beyond the chain",
       "/H.TXT\n  File size is 600 bytes, cluster chain length is 512 bytes.\n  Truncating file "
       "to 512 bytes.\n",
       false},
      {"free cluster in a chain",
       "/H.TXT\n  Contains a free cluster (2). Assuming EOF.\n/H.TXT\n  File size is 5 bytes, "
       "cluster chain length is 0 bytes.\n  Truncating file to 0 bytes.\n",
       false},
      {"orphaned long name", "Orphaned long file name part \"Langer Name.txt\"\n  Auto-deleting.\n",
       false},
      {"FATs differ, no choice", "FATs differ but appear to be intact.\n", false},
  };
  for (const Report& r : reports)
    EXPECT_EQ(test::UnexpectedFsckLines(banner + r.findings + tail).empty(), r.accepted) << r.kind;
}

INSTANTIATE_TEST_SUITE_P(Formats, CrashTest, ::testing::ValuesIn(test::TargetFormats()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kolm::dos
