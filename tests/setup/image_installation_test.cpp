// Whole installations in-process with A: on a diskette image made by
// mtools of the sample distribution: the files byte-identical with the FAT
// stamps of the image, the spectra unpacked from it, the summary as from a
// folder; and the damaged images of the shared table, each with what the
// installation makes of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "dialogs/dialogs.h"
#include "dos/image_drive.h"
#include "dos/write_protected_drive.h"
#include "setup/installation.h"
#include "setup/text_console.h"
#include "shell/interpreter.h"
#include "support/installed_image.h"
#include "support/installer_harness.h"
#include "support/sample_images.h"
#include "support/written_images.h"

namespace kolm {
namespace {

namespace fs = std::filesystem;

using test::kAltB;
using test::kEnter;
using test::kFailureMessage;
using ui::InputEvent;
using ui::Snapshot;

// A zone with summer time, so that a stamp taken as UTC would show.
constexpr const char* kZone = "CET-1CEST,M3.5.0,M10.5.0/3";

// One installation: A: the image (or the sample in a folder), C: a folder
// whose volume always has the same free space, so that two summaries can
// be compared.
class Installing {
 public:
  // From the image or the sample in a folder; into `target`, an image
  // that is written, or a folder.
  explicit Installing(const std::optional<fs::path>& image,
                      const std::optional<fs::path>& target = std::nullopt,
                      const test::HarnessOptions& more = {})
      : h_(Options(image, target, more)), console_(h_.ui), interpreter_(h_.dos, console_) {
    test::FillInstallerManifest(h_);
    RegisterForms(h_.ctx);
    if (!image) sample::WriteSample(h_.Host('A'));
    h_.dos.SetVolumeProbe([](const fs::path&) { return dos::VolumeSize{1ull << 30, 1ull << 29}; });
  }

  test::Harness& h() { return h_; }
  CommandInterpreter& interpreter() { return interpreter_; }

  void ExpectScreen(const std::string& text, InputEvent answer) {
    h_.terminal.Expect([text, answer](const Snapshot& s) {
      EXPECT_TRUE(s.Find(text).has_value()) << "expected \"" << text << "\" on\n"
                                            << test::ScreenText(s);
      return answer;
    });
  }
  // Enter at the welcome and at the source and target questions.
  void AcceptUpToTheTarget() {
    ExpectScreen("Installationsprogramm für KOLM-DAT Version 2.3", kEnter);
    ExpectScreen("Quellverzeichnis:", kEnter);
    ExpectScreen("Zielverzeichnis:", kEnter);
  }
  // Enter through every dialog, and "Weiter" after each failed copy.
  void AcceptAll(const std::vector<std::string>& failedCopies = {}) {
    AcceptUpToTheTarget();
    ExpectScreen("Geben Sie die Installationsoptionen an:", kEnter);
    for (const std::string& name : failedCopies)
      ExpectScreen("Konnte Datei " + name + " nicht kopieren !", kEnter);
    ExpectScreen("Die Installation ist abgeschlossen.", kEnter);
  }
  void Go() {
    RunInstallation(h_.ctx, interpreter_);
    EXPECT_EQ(h_.terminal.Pending(), 0u) << "the installation ended before its script";
  }
  std::string TextScreen() const { return test::TextScreenOf(h_); }
  fs::path Target(const std::string& name = "") const { return h_.Host('C', "KOLM-DAT/" + name); }

 private:
  static test::HarnessOptions Options(const std::optional<fs::path>& image,
                                      const std::optional<fs::path>& target,
                                      test::HarnessOptions options) {
    options.drives = std::string(image ? "" : "A") + (target ? "" : "C");
    if (image) options.images['A'] = *image;
    if (target) {
      options.images['C'] = *target;
      options.writtenImages = "C";
    }
    return options;
  }
  test::Harness h_;
  TextScreenConsole console_;
  CommandInterpreter interpreter_;
};

class ImageInstallation : public ::testing::TestWithParam<test::ImageFormat> {
 protected:
  void SetUp() override {
    if (!test::HaveMtools()) GTEST_SKIP() << test::kNoMtools;
  }
  test::FixedTimeZone zone_{kZone};
};

// The stamp a file of the images gets on the host: its FAT words in local
// time, to the second.
timespec ImageStampOnTheHost() {
  return dos::HostTimeOf(test::kImageTime, test::kImageDate);
}

void ExpectCopied(const fs::path& target, const sample::SampleFile& source) {
  EXPECT_TRUE(test::HostFileBytes(target) == source.bytes) << source.name;
  const timespec stamp = test::Harness::StampOf(target);
  EXPECT_EQ(stamp.tv_sec, ImageStampOnTheHost().tv_sec) << source.name;
  EXPECT_EQ(stamp.tv_nsec, 0) << source.name;
  const dos::FileStamp words = dos::StampOf(stamp);
  EXPECT_EQ(words.time, test::kImageTime) << source.name;
  EXPECT_EQ(words.date, test::kImageDate) << source.name;
}

void ExpectSpectra(const fs::path& spectra) {
  EXPECT_FALSE(fs::exists(spectra / "INST-SPR.BAT"));
  for (const sample::Member& spectrum : sample::SpectraMembers())
    EXPECT_TRUE(test::HostFileBytes(spectra / spectrum.name) == spectrum.data) << spectrum.name;
}

// A summary without what tells one drive from another: the volume label,
// the free space, and the order of the listing (a folder's by name, an
// image's its directory's own), whose names are given sorted.
std::string Unlabelled(const std::string& screen) {
  std::string kept;
  std::vector<std::string> listed;
  bool inListing = false;
  std::istringstream in(screen);
  for (std::string line; std::getline(in, line);) {
    if (line.find("Datenträger") != std::string::npos || line.find("frei") != std::string::npos)
      continue;
    if (line.find(" Verzeichnis von ") == 0) inListing = true;
    if (line.find("Datei(en)") != std::string::npos) {
      inListing = false;
      std::sort(listed.begin(), listed.end());
      for (const std::string& name : listed) kept += name + " ";
      kept += "\n";
    }
    if (inListing && line.find(" Verzeichnis von ") != 0) {
      std::istringstream names(line);
      for (std::string name; names >> name;) listed.push_back(name);
      continue;
    }
    kept += line + "\n";
  }
  return kept;
}

std::vector<sample::SampleFile> PackageFiles(test::Harness& h) {
  std::vector<sample::SampleFile> files;
  const std::vector<std::string> names = test::PackageFiles(h);
  for (const sample::SampleFile& f : sample::SampleFiles())
    if (std::find(names.begin(), names.end(), f.name) != names.end()) files.push_back(f);
  return files;
}

TEST_P(ImageInstallation, InstallsAsFromTheOriginalDiskette) {
  Installing image(test::SampleImages::Get().Of(GetParam()));
  image.AcceptAll();
  image.Go();
  EXPECT_EQ(image.h().ctx.SourcePath, "A:\\") << "started on the image's root";
  const std::vector<sample::SampleFile> files = PackageFiles(image.h());
  ASSERT_EQ(files.size(), 8u);
  for (const sample::SampleFile& f : files) ExpectCopied(image.Target(f.name), f);
  EXPECT_TRUE(fs::is_directory(image.Target("ERGEBNIS")));
  ExpectSpectra(image.Target("SPEKTRUM"));

  // The same installation from the sample in a folder leaves the same
  // summary, to the byte.
  Installing folder(std::nullopt);
  folder.AcceptAll();
  folder.Go();
  EXPECT_EQ(image.TextScreen(), folder.TextScreen());
  EXPECT_NE(image.TextScreen().find(" Verzeichnis von C:\\KOLM-DAT\n"), std::string::npos)
      << image.TextScreen();
  for (const sample::SampleFile& f : files) {
    EXPECT_EQ(test::Harness::StampOf(image.Target(f.name)).tv_sec,
              test::Harness::StampOf(folder.Target(f.name)).tv_sec)
        << f.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, ImageInstallation, ::testing::ValuesIn(test::ImageFormats()),
                         [](const ::testing::TestParamInfo<test::ImageFormat>& info) {
                           return info.param.name;
                         });

// --- Installing into an image ------------------------------------------------

// The sample in a folder as A:, C: on a fresh image of a format, written.
class IntoImage : public ::testing::TestWithParam<test::TargetFormat> {
 protected:
  void SetUp() override {
    if (!test::HaveWriteTools()) GTEST_SKIP() << test::kNoWriteTools;
    GetParam().make(image_.path());
  }
  test::FixedTimeZone zone_{kZone};
  test::TempFolder folder_;
  test::ImageOnDisk image_{folder_.path() / "target.img", GetParam().volumeOffset};
};

TEST_P(IntoImage, InstallsAsIntoAFolder) {
  std::string summary;
  {
    Installing into(std::nullopt, image_.path());
    into.AcceptAll();
    into.Go();
    summary = into.TextScreen();
  }
  const test::FsckReport report = image_.Fsck();
  EXPECT_EQ(report.status, 0) << report.output;

  // mtools sees every file with its bytes and its source's stamp, the
  // working directories and the spectra unpacked into SPEKTRUM.
  test::ExpectSampleInstalled(image_);
  Installing folder(std::nullopt);

  // The summary as from a folder, but for what the drive itself shows: its
  // label and its free space.
  folder.AcceptAll();
  folder.Go();
  EXPECT_NE(summary.find("erfolgreich abgeschlossen!"), std::string::npos) << summary;
  EXPECT_EQ(Unlabelled(summary), Unlabelled(folder.TextScreen()));
}

// An image drive that tells a free space larger than its own, so that the
// free-space check lets an installation start that the image cannot hold.
class FreeSpaceFaked final : public dos::ForwardingDrive {
 public:
  using ForwardingDrive::ForwardingDrive;
  dos::FreeSpace GetFreeSpace(const dos::VolumeProbe&) override { return {2000, 2, 512}; }
};

// A 360 KB diskette image, made by mformat.
fs::path SmallDiskette(const fs::path& folder) {
  const fs::path image = folder / "small.img";
  test::Mtools("mformat", image, {"-C", "-f", "360", "::"});
  return image;
}

TEST(IntoASmallImage, TheFreeSpaceCheckRefusesAsOnAFolder) {
  if (!test::HaveWriteTools()) GTEST_SKIP() << test::kNoWriteTools;
  test::TempFolder folder;
  const fs::path image = SmallDiskette(folder.path());
  const std::string before = test::HostFileBytes(image);
  Installing into(std::nullopt, image);
  into.AcceptUpToTheTarget();
  // 700,000 bytes asked for, 362,496 free: 337,504 missing.
  into.ExpectScreen("noch 337504 Byte benötigt.", kEnter);
  into.ExpectScreen(kFailureMessage, kEnter);
  into.Go();
  EXPECT_TRUE(test::HostFileBytes(image) == before) << "nothing was written";
}

// The disk fills during the second file: the first stays whole, the second
// holds what fit, with a chain and a length that agree; the user ends the
// installation at the copy's failure message.
TEST(IntoASmallImage, ThatFillsDuringTheCopyKeepsThePartialFile) {
  if (!test::HaveWriteTools()) GTEST_SKIP() << test::kNoWriteTools;
  test::FixedTimeZone zone(kZone);
  test::TempFolder folder;
  const test::ImageOnDisk image(SmallDiskette(folder.path()), 0);
  test::HarnessOptions faked;
  faked.wrapImage = [](std::shared_ptr<dos::Drive> drive) {
    return std::make_shared<FreeSpaceFaked>(std::move(drive));
  };
  {
    Installing into(std::nullopt, image.path(), faked);
    into.AcceptUpToTheTarget();
    into.ExpectScreen("Geben Sie die Installationsoptionen an:", kEnter);
    into.ExpectScreen("Konnte Datei KOLM-HLP.EXE nicht kopieren !", kAltB);
    into.ExpectScreen(kFailureMessage, kEnter);
    into.Go();
  }
  const test::FsckReport report = image.Fsck();
  EXPECT_EQ(report.status, 0) << report.output;
  const std::vector<sample::SampleFile> files = sample::SampleFiles();
  EXPECT_EQ(image.Mtools("mtype", {"::KOLM-DAT/KOLM-DAT.EXE"}), files[0].bytes);
  // 354 clusters of 1 KiB: one for KOLM-DAT, 277 for KOLM-DAT.EXE, the
  // rest for the beginning of KOLM-HLP.EXE.
  const std::string partial = image.Mtools("mtype", {"::KOLM-DAT/KOLM-HLP.EXE"});
  EXPECT_EQ(partial.size(), 76u * 1024);
  EXPECT_TRUE(partial == files[1].bytes.substr(0, partial.size()));
  EXPECT_NE(image.Mtools("mdir", {"::KOLM-DAT"}).find("KOLM-HLP EXE     77824"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Formats, IntoImage, ::testing::ValuesIn(test::TargetFormats()),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Damaged images ----------------------------------------------------------

class DamagedImageInstallation : public ::testing::TestWithParam<test::ImageDamage> {
 protected:
  void SetUp() override {
    if (!test::HaveMtools()) GTEST_SKIP() << test::kNoMtools;
  }
  test::FixedTimeZone zone_{kZone};
  test::TempFolder folder_;
};

TEST_P(DamagedImageInstallation, IsRefusedOrInstallsAllTheFilesItCanRead) {
  const test::ImageDamage& damage = GetParam();
  const fs::path path = folder_.path() / "KOLMDAT.IMG";
  std::ofstream(path, std::ios::binary) << damage.Bytes();
  Installing image(path);
  test::Harness& h = image.h();

  if (damage.outcome == test::DamageOutcome::NotReady) {
    // The drive is not ready: the listing probe refuses the proposed
    // source, and the user can only stop.
    image.ExpectScreen("Installationsprogramm für KOLM-DAT Version 2.3", kEnter);
    image.ExpectScreen("Quellverzeichnis:", kEnter);
    image.ExpectScreen("Ungültige Pfadangabe: A:\\", kEnter);
    image.ExpectScreen("Quellverzeichnis:", kAltB);
    image.ExpectScreen(kFailureMessage, kEnter);
    image.Go();
    EXPECT_FALSE(fs::exists(image.Target()));
    const std::vector<std::string> problems = h.dos.drives().ImageProblems();
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find(damage.reason), std::string::npos) << problems[0];
    return;
  }

  const std::vector<sample::SampleFile> files = PackageFiles(h);
  const bool packageFileFails = std::any_of(files.begin(), files.end(), [&](const auto& f) {
    return damage.outcome == test::DamageOutcome::FileFails && f.name == damage.file;
  });
  image.AcceptAll(packageFileFails ? std::vector<std::string>{damage.file}
                                   : std::vector<std::string>{});
  image.Go();
  for (const sample::SampleFile& f : files) {
    if (f.name != damage.file) {
      ExpectCopied(image.Target(f.name), f);
      continue;
    }
    // What reached the target is the file's true beginning.
    const std::string copied = test::HostFileBytes(image.Target(f.name));
    EXPECT_LT(copied.size(), f.bytes.size() + 3000) << f.name;
    const std::size_t common = std::min(copied.size(), f.bytes.size());
    EXPECT_TRUE(copied.compare(0, common, f.bytes, 0, common) == 0) << f.name;
  }
  EXPECT_NE(image.TextScreen().find("erfolgreich abgeschlossen"), std::string::npos);
  if (damage.outcome == test::DamageOutcome::FileFails &&
      damage.file == std::string("KOLM-SPR.EXE"))
    EXPECT_TRUE(fs::is_empty(image.Target("SPEKTRUM"))) << "the archive cannot be read";
  else
    ExpectSpectra(image.Target("SPEKTRUM"));

  if (damage.outcome == test::DamageOutcome::ListingEnds) {
    h.terminal.ClearText();
    image.interpreter().Run("DIR/W A:\\SPEKTRUM");
    EXPECT_NE(image.TextScreen().find("KURZ.TXT\n       1 Datei(en)"), std::string::npos)
        << image.TextScreen();
  }
}

INSTANTIATE_TEST_SUITE_P(Damages, DamagedImageInstallation,
                         ::testing::ValuesIn(test::ImageDamages()),
                         [](const ::testing::TestParamInfo<test::ImageDamage>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace kolm
