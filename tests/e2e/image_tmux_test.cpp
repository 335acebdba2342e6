// The installer binary in tmux with A: on a diskette image made by mtools:
// started outside every listed folder it starts on the image's root and
// installs from it as from the diskette; an image that is no FAT file
// system leaves one line on standard error that says why, after the screen
// is left.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "dos/dos.h"
#include "support/sample_images.h"
#include "support/temp_folder.h"
#include "toolkit/term/tmux_session.h"

namespace kolm {
namespace {

namespace fs = std::filesystem;

constexpr const char* kZone = "CET-1CEST,M3.5.0,M10.5.0/3";

// Runs the installer in `here` with A: on the image and C: on a folder;
// the window's shell reports the exit status and stays.
std::vector<std::string> Command(const fs::path& here, const fs::path& image, const fs::path& c) {
  return {"/bin/sh", "-c",
          "cd '" + here.string() + "' && TERM=xterm-256color TZ='" + kZone +
              "' KOLMINST_DRIVES='A=" + image.string() + ";C=" + c.string() +
              "' '" KOLMINST_BINARY "'; echo EXIT=$?; exec sleep 600"};
}

class ImageInTmux : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
    if (!test::HaveMtools()) GTEST_SKIP() << test::kNoMtools;
    fs::create_directories(c_);
  }
  test::TempFolder folder_;
  fs::path c_ = folder_.path() / "c";
};

TEST_F(ImageInTmux, InstallsFromTheImageAsFromTheDiskette) {
  const fs::path image = test::SampleImages::Get().Of(test::ImageFormats()[0]);
  test::TmuxSession tmux(Command(folder_.path(), image, c_));
  ASSERT_TRUE(tmux.started());
  ASSERT_FALSE(tmux.WaitForText("Wählen Sie 'Weiter'").empty()) << tmux.Capture();
  tmux.SendKeys({"Enter"});
  for (const char* text :
       {"Quellverzeichnis:", "Zielverzeichnis:", "Geben Sie die Installationsoptionen an:",
        "Die Installation ist abgeschlossen."}) {
    const std::string screen = tmux.WaitForText(text);
    ASSERT_FALSE(screen.empty()) << "no \"" << text << "\" on\n" << tmux.Capture();
    if (std::string(text) == "Quellverzeichnis:") {
      EXPECT_NE(screen.find("│A:\\ "), std::string::npos) << "proposes the image's root\n"
                                                          << screen;
    }
    tmux.SendKeys({"Enter"});
  }
  // The summary as from the diskette: no note about the archive.
  const std::string summary = tmux.WaitForText("EXIT=0");
  for (const char* shown : {"erfolgreich abgeschlossen!", " Verzeichnis von C:\\KOLM-DAT"})
    EXPECT_NE(summary.find(shown), std::string::npos) << shown << " not on\n" << tmux.Capture();
  EXPECT_EQ(summary.find("Originaldiskette"), std::string::npos) << summary;

  const fs::path target = c_ / "KOLM-DAT";
  const test::FixedTimeZone zone(kZone);
  const timespec stamp = dos::HostTimeOf(test::kImageTime, test::kImageDate);
  for (const sample::SampleFile& f : sample::SampleFiles()) {
    if (f.name == "KOLM-SPR.EXE") continue;  // not one of the package's files
    EXPECT_TRUE(test::HostFileBytes(target / f.name) == f.bytes) << f.name;
    struct stat st {};
    ASSERT_EQ(::stat((target / f.name).c_str(), &st), 0) << f.name;
    EXPECT_EQ(st.st_mtim.tv_sec, stamp.tv_sec) << f.name;
  }
  for (const sample::Member& spectrum : sample::SpectraMembers())
    EXPECT_TRUE(test::HostFileBytes(target / "SPEKTRUM" / spectrum.name) == spectrum.data)
        << spectrum.name;
  EXPECT_FALSE(fs::exists(target / "SPEKTRUM" / "INST-SPR.BAT"));
}

TEST_F(ImageInTmux, AnUnusableImageIsNamedOnStandardErrorAfterTheScreen) {
  const fs::path image = folder_.path() / "KAPUTT.IMG";
  std::ofstream(image, std::ios::binary) << std::string(1474560, 'x');
  test::TmuxSession tmux(Command(folder_.path(), image, c_));
  ASSERT_TRUE(tmux.started());
  ASSERT_FALSE(tmux.WaitForText("Wählen Sie 'Weiter'").empty()) << tmux.Capture();
  tmux.SendKeys({"Enter"});
  ASSERT_FALSE(tmux.WaitForText("Quellverzeichnis:").empty()) << tmux.Capture();
  tmux.SendKeys({"Enter"});
  ASSERT_FALSE(tmux.WaitForText("Ungültige Pfadangabe: A:\\").empty()) << tmux.Capture();
  const std::string shown = tmux.Capture();
  EXPECT_EQ(shown.find("kolminst:"), std::string::npos) << "held back while the screen is shown";
  tmux.SendKeys({"Enter"});
  ASSERT_FALSE(tmux.WaitForText("Quellverzeichnis:").empty()) << tmux.Capture();
  tmux.SendKeys({"M-b"});
  ASSERT_FALSE(tmux.WaitForText("nicht ordnungsgemäß installiert").empty()) << tmux.Capture();
  tmux.SendKeys({"Enter"});
  const std::string screen = tmux.WaitForText("EXIT=0");
  ASSERT_FALSE(screen.empty()) << tmux.Capture();
  std::string joined;  // the line as one, wherever the window broke it
  for (const char c : screen)
    if (c != '\n') joined += c;
  EXPECT_NE(joined.find("kolminst: drive A: is not ready, the image " + image.string() +
                        " is not usable: no DOS boot sector"),
            std::string::npos)
      << screen;
  EXPECT_FALSE(fs::exists(c_ / "KOLM-DAT"));
}

}  // namespace
}  // namespace kolm
