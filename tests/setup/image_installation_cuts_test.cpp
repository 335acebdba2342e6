// A whole installation into an image, cut off after any single write: every
// write the DOS layer makes to the image during the installation is
// recorded at the image's one write call, then applied, one after another,
// to a copy of the volume as it was before, and after each fsck.fat -n finds
// nothing but the leftovers of a cut (test::CheckEveryCut). From a spread of
// the cut-off images a second installation completes and leaves the volume
// clean.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "dialogs/dialogs.h"
#include "dos/fat_image.h"
#include "setup/fill_manifest.h"
#include "setup/installation.h"
#include "setup/text_console.h"
#include "shell/interpreter.h"
#include "support/image_cuts.h"
#include "support/installed_image.h"
#include "support/installer_harness.h"
#include "support/written_images.h"
#include "tools/sample_distribution.h"

namespace kolm {
namespace {

namespace fs = std::filesystem;

using test::kEnter;

// The sample in a folder as A:, installed into C: on the image, every
// dialog accepted; or, where `refused`, refused by the free-space check.
void Install(const fs::path& image, bool refused = false) {
  test::HarnessOptions options;
  options.drives = "A";
  options.images['C'] = image;
  options.writtenImages = "C";
  test::Harness h(options);
  test::FillInstallerManifest(h);
  RegisterForms(h.ctx);
  sample::WriteSample(h.Host('A'));
  TextScreenConsole console(h.ui);
  CommandInterpreter interpreter(h.dos, console);
  std::vector<const char*> screens = {"Installationsprogramm für KOLM-DAT Version 2.3",
                                      "Quellverzeichnis:", "Zielverzeichnis:"};
  if (refused) {
    screens.insert(screens.end(), {"ist nicht genügend Plattenspeicher", test::kFailureMessage});
  } else {
    screens.insert(screens.end(), {"Geben Sie die Installationsoptionen an:",
                                   "Die Installation ist abgeschlossen."});
  }
  for (const char* text : screens) {
    h.terminal.Expect([text](const ui::Snapshot& s) {
      EXPECT_TRUE(s.Find(text).has_value()) << "expected \"" << text << "\"";
      return kEnter;
    });
  }
  RunInstallation(h.ctx, interpreter);
  EXPECT_EQ(h.terminal.Pending(), 0u) << "the installation ended before its script";
}

// The free space the installation's check finds on the image, which
// counts what the repairs of a cut will free.
int64_t FreeBytesTold(const fs::path& image) {
  const int fd = ::open(image.c_str(), O_RDWR | O_CLOEXEC);
  const dos::FatImage fat(fd, {.writable = true});
  ::close(fd);
  return static_cast<int64_t>(fat.FreeBytes());
}

int32_t RequiredBytes() {
  Manifest manifest;
  ui::DesktopSettings desktop;
  FillManifest(manifest, desktop);
  return manifest.RequiredBytes;
}

void ExpectInstalled(const test::ImageOnDisk& image) {
  const test::FsckReport report = image.Fsck();
  EXPECT_EQ(report.status, 0) << report.output;
  test::ExpectSampleInstalled(image);
}

class InstallationCuts : public ::testing::TestWithParam<test::TargetFormat> {
 protected:
  void SetUp() override {
    if (!test::HaveWriteTools()) GTEST_SKIP() << test::kNoWriteTools;
  }
  test::TempFolder folder_;
};

TEST_P(InstallationCuts, EveryCutLeavesAVolumeThatFsckAcceptsAndASecondRunCompletes) {
  const auto started = std::chrono::steady_clock::now();
  const test::TargetFormat& format = GetParam();
  const test::ImageOnDisk image(folder_.path() / "target.img", format.volumeOffset);
  format.make(image.path());
  const fs::path imageBefore = folder_.path() / "before.img";
  fs::copy_file(image.path(), imageBefore);
  const fs::path volumeBefore = folder_.path() / "volume-before.img";
  fs::copy_file(image.VolumeCopy(), volumeBefore);
  const uint64_t volumeBytes = fs::file_size(volumeBefore);

  std::vector<test::RecordedWrite> calls;
  {
    const test::CutRecorder recorder(image.offset(), image.offset() + volumeBytes);
    Install(image.path());
    EXPECT_EQ(recorder.outside, 0);
    calls = recorder.calls;
  }
  ExpectInstalled(image);

  // Every twentieth cut gets a second installation. It completes where
  // the image has the free space the installation asks for; where the
  // first run took too much of a small diskette for that, it is refused as
  // on a folder with as little space, and writes nothing.
  std::vector<std::size_t> reruns;
  std::size_t cuts = 0;
  const test::CutFigures figures = test::CheckEveryCut(
      calls, volumeBefore, folder_.path() / "working.img", [&](std::size_t last) {
        if (cuts++ % 20 == 10) reruns.push_back(last);
      });
  EXPECT_EQ(test::FileBytes(folder_.path() / "working.img"), test::FileBytes(image.VolumeCopy()));

  test::VolumeFile cut(imageBefore, folder_.path() / "cut.img");
  std::size_t next = 0;
  std::size_t refused = 0;
  for (std::size_t index = 0; index < calls.size() && next < reruns.size(); ++index) {
    if (calls[index].sync) continue;
    cut.Put(image.offset() + calls[index].offset, calls[index].bytes);
    if (index != reruns[next]) continue;
    ++next;
    SCOPED_TRACE("a second installation after the first " + std::to_string(index + 1) + " calls");
    const test::ImageOnDisk rerun(folder_.path() / "rerun.img", image.offset());
    fs::copy_file(cut.path(), rerun.path(), fs::copy_options::overwrite_existing);
    if (FreeBytesTold(rerun.path()) < RequiredBytes()) {
      Install(rerun.path(), true);
      EXPECT_EQ(test::FileBytes(rerun.path()), test::FileBytes(cut.path()));
      ++refused;
      continue;
    }
    Install(rerun.path());
    ExpectInstalled(rerun);
  }
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started);
  std::printf(
      "%s: an installation of %zu writes and %zu flushes; %zu cuts and %zu writes alone checked "
      "with fsck.fat, %zu second installations (%zu of them refused for want of space), in %.1f "
      "s\n",
      format.name, figures.writes, figures.syncs, figures.prefixes, figures.alone, next, refused,
      seconds.count());
}

INSTANTIATE_TEST_SUITE_P(Formats, InstallationCuts, ::testing::ValuesIn(test::TargetFormats()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kolm
