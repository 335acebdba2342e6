// The command interpreter with A: on a diskette image: listings with the
// volume label, files shown and batch files run from the image, the spectra
// archive unpacked from it through a sealed memory file, and nothing on it
// started as a host program or changed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dos/image_drive.h"
#include "fixtures/fake_helper.h"
#include "fixtures/interpreter_fixture.h"
#include "shell/interpreter_files.h"
#include "support/sample_images.h"

namespace kolm::testing {
namespace {

// Beside the sample: a text, a batch file, and host programs that must
// not run from the image (one named as a DOS program, one without an
// extension).
const std::string kText = "Erste Zeile\nzweite Zeile\r\n";
const std::string kBatch = "@ECHO OFF\r\nECHO vom Abbild\r\nMD VOMBILD\r\n";
const std::string kScript = "#!/bin/sh\necho lief > LIEF.TXT\n";

// The image, made once for the test program.
const fs::path& InterpreterImage() {
  static const TempFolder folder;
  static const fs::path image = [] {
    const test::FixedTimeZone utc("UTC0");
    const fs::path files = folder.path() / "files";
    fs::create_directories(files);
    sample::WriteSample(files);
    WriteHostFile(files / "LIESMICH.TXT", kText);
    WriteHostFile(files / "ZEIGE.BAT", kBatch);
    WriteHostFile(files / "SKRIPT.EXE", kScript, 0755);
    WriteHostFile(files / "HALLO", kScript, 0755);
    const fs::path path = folder.path() / "KOLMDAT.IMG";
    test::Mtools("mformat", path, {"-C", "-f", "1440", "-v", test::kImageLabel, "::"});
    std::vector<std::string> copy = {"-m"};
    for (const sample::SampleFile& f : sample::SampleFiles())
      copy.push_back((files / f.name).string());
    for (const char* name : {"LIESMICH.TXT", "ZEIGE.BAT", "SKRIPT.EXE", "HALLO"})
      copy.push_back((files / name).string());
    copy.push_back("::");
    test::Mtools("mcopy", path, copy);
    test::Mtools("mmd", path, {"::SPEKTRUM"});
    return path;
  }();
  return image;
}

class ImageInterpreterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::HaveMtools()) GTEST_SKIP() << test::kNoMtools;
    fs::create_directories(tmp_.path() / "c");
    dos::DriveTable table;
    table.roots[0] = InterpreterImage();
    table.drives[0] = dos::OpenImageDrive(InterpreterImage());
    table.roots[2] = tmp_.path() / "c";
    table.startDrive = 'C';
    table.startDirectory = "\\";
    dos_ = std::make_unique<dos::Dos>(table);
    interpreter_ = std::make_unique<CommandInterpreter>(*dos_, console_);
    interpreter_->SetUnpackHelper(kUnpackHelper);
  }

  std::string Run(std::string_view line) {
    console_.Reset();
    interpreter_->Run(Cp437(line));
    return console_.Utf8();
  }
  fs::path Host(const std::string& relative) const { return tmp_.path() / relative; }

  TempFolder tmp_;
  std::unique_ptr<dos::Dos> dos_;
  RecordingConsole console_;
  std::unique_ptr<CommandInterpreter> interpreter_;
};

// 631029 as "631.029".
std::string Grouped(int64_t value) {
  std::string digits = std::to_string(value);
  for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(i, ".");
  return digits;
}

TEST_F(ImageInterpreterTest, DirNamesTheLabelAndListsTheImageInItsOrder) {
  const std::string listing = Run("DIR/W A:\\");
  const dos::FreeSpace space = dos_->GetFreeSpace(1);
  const std::string free =
      Grouped(int64_t{space.availableUnits} * space.sectorsPerUnit * space.bytesPerSector);
  std::size_t bytes = 2 * kScript.size() + kText.size() + kBatch.size();
  for (const sample::SampleFile& f : sample::SampleFiles()) bytes += f.bytes.size();
  const std::string expected =
      " Datenträger in Laufwerk A: ist KOLMDAT 23\r\n"
      " Verzeichnis von A:\\\r\n"
      "\r\n"
      "KOLM-DAT.EXE    KOLM-HLP.EXE    KOLM-HLP.TXT    KOLM-DAT.PIF    KOLM-SBC.ASC\r\n"
      "KOLM-MDC.ASC    KOLM-OPT.PCX    KOLMINST.EXE    KOLM-SPR.EXE    LIESMICH.TXT\r\n"
      "ZEIGE.BAT       SKRIPT.EXE      HALLO           [SPEKTRUM]\r\n"
      "      13 Datei(en)      " +
      Grouped(static_cast<int64_t>(bytes)) + " Bytes\r\n" + std::string(31 - free.size(), ' ') +
      free + " Bytes frei\r\n";
  EXPECT_EQ(listing, expected);
  EXPECT_NE(Run("DIR A:\\KOLM-HLP.TXT").find("KOLM-HLP TXT        60.546 14.05.96  12:00\r\n"),
            std::string::npos);
  EXPECT_NE(Run("DIR C:\\").find(" Datenträger in Laufwerk C: hat keine Bezeichnung\r\n"),
            std::string::npos);
}

TEST_F(ImageInterpreterTest, ShowsTextsAndRunsBatchFilesFromTheImage) {
  EXPECT_EQ(Run("TYPE A:\\LIESMICH.TXT"), "Erste Zeile\r\nzweite Zeile\r\n");
  EXPECT_EQ(Run("A:\\ZEIGE"), "vom Abbild\r\n");
  EXPECT_TRUE(fs::is_directory(Host("c/VOMBILD"))) << "made in the current directory, on C:";
}

TEST_F(ImageInterpreterTest, UnpacksTheSpectraArchiveFromTheImage) {
  Run("MD ZIEL");
  Run("CD ZIEL");
  const std::string output = Run("A:\\KOLM-SPR");
  for (const sample::Member& spectrum : sample::SpectraMembers()) {
    EXPECT_NE(output.find("  Entpacke: " + spectrum.name + "\r\n"), std::string::npos) << output;
    EXPECT_EQ(ReadHostFile(Host("c/ZIEL/" + spectrum.name)), spectrum.data) << spectrum.name;
  }
}

// The helper gets a memory file, never a path or a descriptor of a drive.
TEST_F(ImageInterpreterTest, TheHelperGetsASealedMemoryFile) {
  WriteFakeHelper(Host("helfer/zeige"), Host("helfer/report"), Host("helfer/keine"), false);
  interpreter_->SetUnpackHelper(Host("helfer/zeige"));
  EXPECT_EQ(Run("A:\\KOLM-SPR"), "Entpacken von KOLM-SPR.EXE abgebrochen\r\n");
  // Open for reading and writing, as a memory file is made; its seals
  // refuse every change (below).
  EXPECT_EQ(ReadHostFile(Host("helfer/report")),
            "--fd --records\n/memfd:KOLM-SPR.EXE (deleted)\n2\nMZ\n");

  DriveFile file(*dos_, "A:\\KOLM-SPR.EXE");
  const dos::HostFd copy = SealedCopy(file, "KOLM-SPR.EXE");
  const int seals = ::fcntl(copy.get(), F_GET_SEALS);
  for (const int seal : {F_SEAL_SHRINK, F_SEAL_GROW, F_SEAL_WRITE, F_SEAL_SEAL})
    EXPECT_NE(seals & seal, 0) << seal;
  EXPECT_EQ(::pwrite(copy.get(), "x", 1, 0), -1) << "it cannot be changed";
  EXPECT_EQ(::ftruncate(copy.get(), 1), -1);
  std::string bytes(static_cast<std::size_t>(::lseek(copy.get(), 0, SEEK_END)), '\0');
  ASSERT_EQ(::pread(copy.get(), bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  EXPECT_TRUE(bytes == sample::SampleFiles().back().bytes) << "KOLM-SPR.EXE whole";
}

// An image has no run bits: a host program on it is never started.
TEST_F(ImageInterpreterTest, NothingOnTheImageRunsAsAHostProgram) {
  EXPECT_EQ(Run("A:\\SKRIPT"), "Zugriff verweigert - SKRIPT.EXE\r\n");
  EXPECT_EQ(Run("A:\\HALLO"), "Befehl oder Dateiname nicht gefunden\r\n");
  EXPECT_FALSE(fs::exists(Host("c/LIEF.TXT")));
}

TEST_F(ImageInterpreterTest, ChangesOfTheImageAreRefusedAsOnAWriteProtectedDiskette) {
  const std::string before = test::HostFileBytes(InterpreterImage());
  EXPECT_EQ(Run("MD A:\\NEU"), "Zugriff verweigert\r\n");
  EXPECT_EQ(Run("MD A:\\SPEKTRUM"), "Verzeichnis existiert bereits\r\n");
  EXPECT_EQ(Run("DEL A:\\LIESMICH.TXT"), "Zugriff verweigert - LIESMICH.TXT\r\n");
  EXPECT_EQ(Run("RD A:\\SPEKTRUM"), "Zugriff verweigert\r\n");
  // Unpacking into a directory of the image could write nothing.
  Run("A:");
  EXPECT_EQ(Run("KOLM-SPR"), "Zugriff verweigert\r\n");
  EXPECT_EQ(Run("CD SPEKTRUM"), "");
  EXPECT_EQ(dos_->CurrentDirectory(), "A:\\SPEKTRUM");
  EXPECT_TRUE(test::HostFileBytes(InterpreterImage()) == before);
}

}  // namespace
}  // namespace kolm::testing
