// Whole installations in-process with spectra archives of every kind the
// distribution may carry: the helper decodes, the installer writes each
// spectrum into SPEKTRUM through the DOS layer, and tells each on the text
// screen before the summary.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "setup/installation.h"
#include "shell/fixtures/archive_fixtures.h"
#include "support/installer_harness.h"
#include "support/sample_installer.h"
#include "support/sized_mount.h"
#include "tools/sample_distribution.h"

namespace kolm {
namespace {

namespace fs = std::filesystem;
using sample::Member;

const time_t kStamp = sample::SampleTime();

class SpectraInstallation : public ::testing::Test, public test::SampleInstaller {
 protected:
  // Installs with `archive` as the distribution's KOLM-SPR.EXE, every
  // question answered with Enter.
  void Install(const std::string& archive) {
    h.WriteFile('A', "KOLM-SPR.EXE", archive, timespec{kStamp, 0});
    for (int step = 0; step < 8; ++step)
      h.terminal.Expect([](const ui::Snapshot&) { return test::kEnter; });
    RunInstallation(h.ctx, interpreter);
  }

  // The lines the unpacking wrote (every line of the text screens before
  // the summary that belongs to it), as UTF-8, one a line.
  std::string UnpackLines() const {
    std::string lines;
    for (const Text& line : h.terminal.TextLog()) {
      const std::string utf8 = GlyphsOf(line);
      if (utf8.find("┌") != std::string::npos) break;  // the summary's box
      if (utf8.rfind("  ", 0) == 0 || utf8.rfind("Das Archiv", 0) == 0 ||
          utf8.rfind("Entpacken", 0) == 0) {
        lines += utf8 + "\n";
      }
    }
    return lines;
  }

  fs::path Spektrum(const std::string& name = "") const {
    return h.Host('C', "KOLM-DAT/SPEKTRUM/" + name);
  }

  // Every entry in SPEKTRUM, sorted.
  std::vector<std::string> SpektrumEntries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(Spektrum()))
      names.push_back(e.path().lexically_relative(Spektrum()).string());
    std::sort(names.begin(), names.end());
    return names;
  }

  bool Completed() const {
    return test::TextScreenOf(h).find("erfolgreich abgeschlossen") != std::string::npos;
  }
};

std::vector<testing::StoredFile> SpectraAsStored() {
  std::vector<testing::StoredFile> files;
  for (const Member& m : sample::SpectraMembers()) files.push_back({m.name, m.data, m.mtime});
  return files;
}

enum class Kind { Zip, Lha, Zip64 };

std::string ArchiveOfKind(Kind kind) {
  switch (kind) {
    case Kind::Zip:
      return sample::ZipSfx(sample::SpectraMembers(), sample::ZipOffsets::FromFile);
    case Kind::Lha:
      return testing::WithStub(testing::LhaArchive(SpectraAsStored()));
    case Kind::Zip64:
      return sample::SfxStub() +
             sample::ArchiveOf(sample::SpectraMembers(), sample::ArchiveFormat::Zip64);
  }
  return {};
}

class ArchiveKinds : public SpectraInstallation, public ::testing::WithParamInterface<Kind> {};

TEST_P(ArchiveKinds, UnpackEverySpectrumWithItsStampAndNothingElse) {
  Install(ArchiveOfKind(GetParam()));
  std::string expected;
  std::vector<std::string> names;
  for (const Member& m : sample::SpectraMembers()) {
    expected += "  Entpacke: " + m.name + "\n";
    names.push_back(m.name);
    EXPECT_EQ(h.ReadFile('C', "KOLM-DAT/SPEKTRUM/" + m.name), m.data) << m.name;
    EXPECT_EQ(test::Harness::StampOf(Spektrum(m.name)).tv_sec, m.mtime) << m.name;
  }
  EXPECT_EQ(UnpackLines(), expected);
  EXPECT_EQ(SpektrumEntries(), names) << "nothing else, nothing hidden";
  EXPECT_TRUE(Completed());
}

INSTANTIATE_TEST_SUITE_P(Formats, ArchiveKinds,
                         ::testing::Values(Kind::Zip, Kind::Lha, Kind::Zip64),
                         [](const auto& info) {
                           switch (info.param) {
                             case Kind::Zip:
                               return "Zip";
                             case Kind::Lha:
                               return "Lha";
                             case Kind::Zip64:
                               return "Zip64";
                           }
                           return "";
                         });

// DOS writes names upper-cased, and names that differ in case only are one
// file to it: the one written last.
TEST_F(SpectraInstallation, NamesInLowerCaseBecomeOneFileEachInUpperCase) {
  Install(sample::ZipSfx({{"spektr01.spc", "klein", Member::Kind::File, kStamp},
                          {"Spektr01.Spc", "gemischt", Member::Kind::File, kStamp},
                          {"kurven/m\x84rz.spc", "maerz", Member::Kind::File, kStamp}},
                         sample::ZipOffsets::FromFile));
  EXPECT_EQ(UnpackLines(),
            "  Entpacke: SPEKTR01.SPC\n"
            "  Entpacke: SPEKTR01.SPC\n"
            "  Entpacke: KURVEN\\MÄRZ.SPC\n");
  EXPECT_EQ(SpektrumEntries(),
            (std::vector<std::string>{"KURVEN", "KURVEN/MÄRZ.SPC", "SPEKTR01.SPC"}));
  EXPECT_EQ(h.ReadFile('C', "KOLM-DAT/SPEKTRUM/SPEKTR01.SPC"), "gemischt");
  EXPECT_TRUE(Completed());
}

// ESC, CR and line feed in a name: each entry keeps its one line, the
// control bytes shown as their glyphs within it, and nothing is written.
TEST_F(SpectraInstallation, ControlCharactersInANameKeepItsLineWhole) {
  Install(sample::ZipSfx({{"A\x1B[31mB.SPC", "e", Member::Kind::File, kStamp},
                          {"ZEILE\rFALSCH.SPC", "r", Member::Kind::File, kStamp},
                          {"ZEILE\nInstallation erfolgreich!", "n", Member::Kind::File, kStamp},
                          {"GUT.SPC", "gut", Member::Kind::File, kStamp}},
                         sample::ZipOffsets::FromFile));
  EXPECT_EQ(UnpackLines(),
            "  Übersprungen: A←[31mB.SPC (kein DOS-Name)\n"
            "  Übersprungen: ZEILE♪FALSCH.SPC (kein DOS-Name)\n"
            "  Übersprungen: ZEILE◙Installation erfolgreich! (kein DOS-Name)\n"
            "  Entpacke: GUT.SPC\n");
  EXPECT_EQ(SpektrumEntries(), std::vector<std::string>{"GUT.SPC"});
  EXPECT_TRUE(Completed());
}

// A disk that fills up during an entry: the entry is removed and named,
// the entries after it that fit are unpacked, and the installation goes on
// to its summary.
TEST_F(SpectraInstallation, AFullDiskDuringAnEntryRemovesItAndGoesOn) {
  test::SizedMount disk(h.Host('C'), std::to_string(211 * 4096));
  if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
  if (::sysconf(_SC_PAGESIZE) != 4096) GTEST_SKIP() << "the pages are not 4 KiB";
  // Bytes that do not compress, so that the archive is as large as the
  // entry and the distribution still fits its diskette.
  std::string noise = sample::Filler(400 * 1024, 3, {});
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>(noise[i] ^ (i * 131));
  Install(sample::ZipSfx({{"ERSTES.SPC", "1.0 100.0\r\n", Member::Kind::File, kStamp},
                          {"GROSS.SPC", noise, Member::Kind::File, kStamp},
                          {"LETZTES.SPC", "2.0 50.0\r\n", Member::Kind::File, kStamp}},
                         sample::ZipOffsets::FromFile));
  EXPECT_EQ(UnpackLines(),
            "  Entpacke: ERSTES.SPC\n"
            "  Entpacke: GROSS.SPC\n"
            "  Nicht entpackt: GROSS.SPC (Geräte-E/A-Fehler)\n"
            "  Entpacke: LETZTES.SPC\n");
  EXPECT_EQ(SpektrumEntries(), (std::vector<std::string>{"ERSTES.SPC", "LETZTES.SPC"}));
  EXPECT_TRUE(Completed()) << test::TextScreenOf(h);
}

}  // namespace
}  // namespace kolm
