#include "shell/sfx_archive.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>

#include "fixtures/archive_fixtures.h"
#include "fixtures/interpreter_fixture.h"
#include "shell/interpreter_host.h"
#include "shell/unpack/extract.h"
#include "tools/sample_distribution.h"

namespace kolm::testing {
namespace {

using sample::Member;
using sample::ZipOffsets;
using sfx::PayloadFormat;

constexpr const char* kUsage =
    "usage: kolminst-unpack --fd N NAME\n       kolminst-unpack FILE [NAME]\n";

const time_t kStamp = sample::SampleTime();

std::vector<Member> TwoSpectra() {
  return {{"SPEKTR01.SPC", "1.0 100.0\r\n2.0 50.0\r\n", Member::Kind::File, kStamp},
          {"SUB/SPEKTR02.SPC", std::string(3000, 'x') + "\r\n", Member::Kind::File, kStamp - 3600}};
}

struct Recorder {
  std::vector<std::string> extracted;
  std::map<std::string, std::string> skipped;  // name: reason
  std::vector<std::string> damaged;
  sfx::ExtractEvents Events() {
    sfx::ExtractEvents e;
    e.extracting = [this](const Text& n) { extracted.push_back(Utf8Of(n)); };
    e.skipped = [this](const Text& n, const Text& r) { skipped[Utf8Of(n)] = Utf8Of(r); };
    e.damaged = [this](const Text& n) { damaged.push_back(Utf8Of(n)); };
    return e;
  }
};

class SfxTest : public ::testing::Test {
 protected:
  SfxTest() { fs::create_directories(target()); }
  fs::path target() const { return tmp_.path() / "target"; }
  fs::path Write(const std::string& name, const std::string& bytes) const {
    const fs::path p = tmp_.path() / name;
    WriteHostFile(p, bytes);
    return p;
  }
  sfx::ExtractResult Unpack(const fs::path& file, Recorder& r) const {
    const sfx::Payload payload = sfx::FindPayload(file);
    return sfx::Extract(file, payload, target(), r.Events());
  }
  TempFolder tmp_;
};

std::string CabHeader() {
  std::string h(36, '\0');
  h.replace(0, 4, "MSCF");
  sample::PutLe32(h, 8, 36);  // cabinet size
  h[24] = 3;                  // version 1.3
  h[25] = 1;
  return h;
}

TEST_F(SfxTest, RecognisesThePayloadBehindTheStub) {
  const std::string stub = sample::SfxStub();
  struct Case {
    const char* what;
    std::string bytes;
    PayloadFormat format;
    uint64_t offset;
  };
  const std::vector<Case> cases = {
      {"zip, offsets from the archive", sample::ZipSfx(TwoSpectra(), ZipOffsets::FromArchive),
       PayloadFormat::Zip, stub.size()},
      {"zip, offsets from the file", sample::ZipSfx(TwoSpectra(), ZipOffsets::FromFile),
       PayloadFormat::Zip, 0},
      {"lha", WithStub(LhaArchive({{"A.TXT", "abc", kStamp}})), PayloadFormat::Lha, stub.size()},
      {"rar", WithStub(std::string("Rar!\x1A\x07\x00", 7) + std::string(40, 'r')),
       PayloadFormat::Rar, stub.size()},
      {"rar5", WithStub(std::string("Rar!\x1A\x07\x01\x00", 8) + std::string(40, 'r')),
       PayloadFormat::Rar5, stub.size()},
      {"cab", WithStub(CabHeader()), PayloadFormat::Cab, stub.size()},
      {"7z", WithStub(sample::ArchiveOf(TwoSpectra(), sample::ArchiveFormat::SevenZip)),
       PayloadFormat::SevenZip, stub.size()},
      {"arj", WithStub(ArjArchive()), PayloadFormat::Arj, stub.size()},
      {"lha after some padding", WithStub(std::string(700, '\0') + LhaArchive({{"A", "b", 0}})),
       PayloadFormat::Lha, stub.size() + 700},
      {"a program alone", sample::MzProgram("Hallo\r\n"), PayloadFormat::None, 0},
      {"a program with filler", sample::FillerProgram(40000, 9, "X", {"-lh5-", "PK"}),
       PayloadFormat::None, 0},
      {"arj signature, wrong checksum", WithStub(ArjArchive().replace(10, 1, "\x55")),
       PayloadFormat::None, 0},
      {"lha method in a text", WithStub("Methode -lh5- wird benutzt"), PayloadFormat::None, 0},
      {"a zip without stub", sample::ArchiveOf(TwoSpectra()), PayloadFormat::None, 0},
      {"an empty file", "", PayloadFormat::None, 0},
  };
  for (const Case& c : cases) {
    const sfx::Payload p = sfx::FindPayload(Write("T.EXE", c.bytes));
    EXPECT_EQ(p.format, c.format) << c.what;
    if (c.format != PayloadFormat::None) {
      EXPECT_EQ(p.offset, c.offset) << c.what;
    }
  }
}

TEST_F(SfxTest, UnpacksZipWhereverItsOffsetsCountFrom) {
  for (ZipOffsets offsets : {ZipOffsets::FromArchive, ZipOffsets::FromFile}) {
    fs::remove_all(target());
    fs::create_directories(target());
    Recorder r;
    const auto result = Unpack(Write("SPR.EXE", sample::ZipSfx(TwoSpectra(), offsets)), r);
    EXPECT_TRUE(result.opened);
    EXPECT_EQ(result.files, 2);
    EXPECT_EQ(r.extracted, (std::vector<std::string>{"SPEKTR01.SPC", "SUB\\SPEKTR02.SPC"}));
    for (const Member& m : TwoSpectra()) {
      EXPECT_EQ(ReadHostFile(target() / m.name), m.data) << m.name;
      struct stat st {};
      ASSERT_EQ(::stat((target() / m.name).c_str(), &st), 0);
      EXPECT_EQ(st.st_mtime, m.mtime) << m.name;
    }
  }
}

TEST_F(SfxTest, UnpacksLhaAnd7Zip) {
  const std::vector<StoredFile> lha = {{"SPEKTR01.SPC", "1.0 100.0\r\n", kStamp},
                                       {"SPEKTR02.SPC", std::string(5000, 'z'), kStamp}};
  Recorder r;
  auto result = Unpack(Write("LHA.EXE", WithStub(LhaArchive(lha))), r);
  EXPECT_TRUE(result.opened);
  EXPECT_EQ(result.files, 2);
  EXPECT_TRUE(r.damaged.empty());
  for (const StoredFile& f : lha) {
    EXPECT_EQ(ReadHostFile(target() / f.name), f.data);
    struct stat st {};
    ASSERT_EQ(::stat((target() / f.name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, f.mtime);
  }

  Recorder r7;
  result = Unpack(
      Write("7Z.EXE", WithStub(sample::ArchiveOf(TwoSpectra(), sample::ArchiveFormat::SevenZip))),
      r7);
  EXPECT_EQ(result.files, 2);
  for (const Member& m : TwoSpectra()) EXPECT_EQ(ReadHostFile(target() / m.name), m.data);
}

TEST_F(SfxTest, ReadsNamesAsCp437AndStoresThemAsUtf8) {
  const std::vector<Member> members = {
      {"MESSUNG\x8E.SPC", "a", Member::Kind::File, kStamp},       // Ä
      {"\x84RGER\\\x94L.SPC", "b", Member::Kind::File, kStamp}};  // ä, ö; DOS separator
  Recorder r;
  Unpack(Write("N.EXE", sample::ZipSfx(members, ZipOffsets::FromFile)), r);
  EXPECT_EQ(ReadHostFile(target() / "MESSUNGÄ.SPC"), "a");
  EXPECT_EQ(ReadHostFile(target() / "ärger" / "öL.SPC"), "");  // not lower-cased
  EXPECT_EQ(ReadHostFile(target() / "äRGER" / "öL.SPC"), "b");
  EXPECT_EQ(r.extracted, (std::vector<std::string>{"MESSUNGÄ.SPC", "äRGER\\öL.SPC"}));

  // The same in an LHA archive.
  Recorder rl;
  Unpack(Write("L.EXE", WithStub(LhaArchive({{"GR\x9A\xE1"
                                              ".TXT",
                                              "c", kStamp}}))),
         rl);
  EXPECT_EQ(ReadHostFile(target() / "GRÜß.TXT"), "c");
}

TEST_F(SfxTest, NothingLeavesTheDirectoryAndTheRestIsUnpacked) {
  const fs::path outside = tmp_.path() / "outside";
  fs::create_directories(outside);
  // Links that are there before unpacking: a directory and a file outside.
  fs::create_directory_symlink(outside, target() / "PLANT");
  WriteHostFile(tmp_.path() / "victim.txt", "unchanged");
  fs::create_symlink(tmp_.path() / "victim.txt", target() / "OVER.TXT");
  const auto file = [](std::string name) {
    return Member{std::move(name), "evil", Member::Kind::File, kStamp};
  };
  const std::vector<Member> members = {
      file("GOOD.TXT"),
      file((outside / "ABS.TXT").string()),
      file("../UP.TXT"),
      file("SUB/../../UP2.TXT"),
      file("..\\BACK.TXT"),
      file("C:\\DRIVE.TXT"),
      {"LINK", outside.string(), Member::Kind::Symlink, kStamp},
      file("LINK/THRU.TXT"),
      {"REL", "../outside", Member::Kind::Symlink, kStamp},
      file("REL/THRU2.TXT"),
      file("SUB/OK.TXT"),
      {"INNER", "SUB", Member::Kind::Symlink, kStamp},
      file("INNER/VIA.TXT"),
      file("PLANT/THRU3.TXT"),
      file("OVER.TXT"),
  };
  Recorder r;
  const auto result = Unpack(Write("EVIL.EXE", sample::ZipSfx(members, ZipOffsets::FromFile)), r);
  EXPECT_TRUE(result.opened);

  EXPECT_TRUE(fs::is_empty(outside));
  EXPECT_EQ(ReadHostFile(tmp_.path() / "victim.txt"), "unchanged");
  EXPECT_EQ(ReadHostFile(target() / "OVER.TXT"), "evil");  // the link was replaced
  for (const char* name : {"UP.TXT", "UP2.TXT", "BACK.TXT", "..\\BACK.TXT"}) {
    EXPECT_FALSE(fs::exists(tmp_.path() / name)) << name;
  }
  EXPECT_EQ(ReadHostFile(target() / "GOOD.TXT"), "evil");
  EXPECT_EQ(ReadHostFile(target() / "SUB" / "OK.TXT"), "evil");
  EXPECT_FALSE(fs::is_symlink(target() / "LINK"));
  EXPECT_FALSE(fs::is_symlink(target() / "REL"));
  EXPECT_TRUE(fs::is_symlink(target() / "INNER"));  // points inside: harmless
  EXPECT_FALSE(fs::exists(target() / "SUB" / "VIA.TXT"));

  const std::map<std::string, std::string> expected = {
      {(outside / "ABS.TXT").string(), "absoluter Pfad"},
      {"..\\UP.TXT", "führt aus dem Verzeichnis hinaus"},
      {"SUB\\..\\..\\UP2.TXT", "führt aus dem Verzeichnis hinaus"},
      {"..\\BACK.TXT", "führt aus dem Verzeichnis hinaus"},
      {"C:\\DRIVE.TXT", "absoluter Pfad"},
      {"LINK", "Verknüpfung nach außerhalb"},
      {"REL", "Verknüpfung nach außerhalb"},
      {"INNER\\VIA.TXT", "kann nicht angelegt werden"},
      {"PLANT\\THRU3.TXT", "kann nicht angelegt werden"},
  };
  std::map<std::string, std::string> got = r.skipped;
  // The absolute name is shown with backslashes.
  std::map<std::string, std::string> want;
  for (const auto& [name, reason] : expected) {
    std::string shown = name;
    std::replace(shown.begin(), shown.end(), '/', '\\');
    want[shown] = reason;
  }
  EXPECT_EQ(got, want);
  EXPECT_EQ(result.skipped, static_cast<int>(want.size()));
}

TEST_F(SfxTest, ABrokenEntryLeavesNoFileAndTheOthersAreUnpacked) {
  // Bytes that do not compress are stored as they are: one changed byte
  // spoils the checksum and nothing else.
  std::string noise = sample::Filler(20000, 5, {});
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>(noise[i] ^ (i * 131));
  std::string zip = sample::ZipSfx(
      {{"A.TXT", noise, Member::Kind::File, kStamp}, {"B.TXT", "bbb", Member::Kind::File, kStamp}},
      ZipOffsets::FromFile);
  const std::size_t a = zip.find(noise.substr(8000, 64));
  ASSERT_NE(a, std::string::npos);
  zip[a] = static_cast<char>(zip[a] ^ 0x5A);
  Recorder r;
  const auto result = Unpack(Write("BAD.EXE", zip), r);
  EXPECT_EQ(r.damaged, std::vector<std::string>{"A.TXT"});
  EXPECT_EQ(result.damaged, 1);
  EXPECT_FALSE(fs::exists(target() / "A.TXT"));
  EXPECT_EQ(ReadHostFile(target() / "B.TXT"), "bbb");
}

TEST_F(SfxTest, APayloadTheLibraryCannotReadIsNotOpened) {
  Recorder r;
  const fs::path file =
      Write("RAR.EXE", WithStub(std::string("Rar!\x1A\x07\x00", 7) + std::string(64, '\x11')));
  ASSERT_EQ(sfx::FindPayload(file).format, PayloadFormat::Rar);
  EXPECT_FALSE(Unpack(file, r).opened);
  EXPECT_TRUE(fs::is_empty(target()));

  const fs::path arj = Write("ARJ.EXE", WithStub(ArjArchive()));
  EXPECT_FALSE(sfx::IsReadable(sfx::FindPayload(arj).format));
  EXPECT_FALSE(Unpack(arj, r).opened);
}

TEST_F(SfxTest, LeavesTheWorkingDirectoryAsItWas) {
  const fs::path before = fs::current_path();
  Recorder r;
  Unpack(Write("SPR.EXE", sample::ZipSfx(TwoSpectra(), ZipOffsets::FromFile)), r);
  EXPECT_EQ(fs::current_path(), before);
}

TEST_F(SfxTest, TheSampleDistributionHasItsEightFilesAndTheSpectra) {
  const fs::path disk = tmp_.path() / "disk";
  fs::create_directories(disk);
  sample::WriteSample(disk);
  const std::vector<std::string> names = {"KOLM-DAT.EXE", "KOLM-HLP.EXE", "KOLM-HLP.TXT",
                                          "KOLM-DAT.PIF", "KOLM-SBC.ASC", "KOLM-MDC.ASC",
                                          "KOLM-OPT.PCX", "KOLMINST.EXE"};
  uintmax_t total = 0;
  for (const std::string& name : names) {
    const fs::path p = disk / name;
    ASSERT_TRUE(fs::is_regular_file(p)) << name;
    total += fs::file_size(p);
    struct stat st {};
    ::stat(p.c_str(), &st);
    EXPECT_EQ(st.st_mtime, kStamp) << name;
    if (name.ends_with(".EXE")) {
      EXPECT_TRUE(sfx::IsDosProgram(p)) << name;
      EXPECT_EQ(sfx::FindPayload(p).format, PayloadFormat::None) << name;
    }
  }
  EXPECT_EQ(fs::file_size(disk / "KOLM-DAT.PIF"), 545u);
  EXPECT_GT(total, 550000u);
  EXPECT_LT(total, 700000u);  // what the installer asks to be free

  Recorder r;
  const fs::path spr = disk / "KOLM-SPR.EXE";
  const auto result = sfx::Extract(spr, sfx::FindPayload(spr), target(), r.Events());
  EXPECT_EQ(result.files, 7);
  EXPECT_EQ(r.extracted.front(), "SPEKTR01.SPC");
  const std::string spectrum = ReadHostFile(target() / "SPEKTR04.SPC");
  EXPECT_NE(spectrum.find("Substanz: Stickstoff N2\r\n"), std::string::npos);
  EXPECT_NE(spectrum.find(cp437("  Masse   Intensität\r\n")), std::string::npos);
}

// --- The helper program ---

TEST_F(SfxTest, TheHelperUnpacksIntoItsWorkingDirectoryAndTellsItInUtf8) {
  fs::create_directories(tmp_.path() / "disk");
  sample::WriteSample(tmp_.path() / "disk");
  Write("RAR.EXE", WithStub(std::string("Rar!\x1A\x07\x00", 7) + std::string(64, '\x11')));
  Write("ARJ.EXE", WithStub(ArjArchive()));
  Write("NUR.EXE", sample::MzProgram("Hallo\r\n"));
  Write("TEIL.EXE", sample::ZipSfx({{"../RAUS.TXT", "x", Member::Kind::File, kStamp},
                                    {"DRIN.TXT", "d", Member::Kind::File, kStamp}},
                                   ZipOffsets::FromFile));
  std::string spectra;
  for (const Member& m : sample::SpectraMembers()) spectra += "  Entpacke: " + m.name + "\n";
  struct Case {
    std::vector<std::string> arguments;
    std::string output;
    int status;
  };
  const std::string dir = tmp_.path().string() + "/";
  const std::vector<Case> cases = {
      {{dir + "disk/KOLM-SPR.EXE", "KOLM-SPR.EXE"}, spectra, 0},
      {{dir + "TEIL.EXE", "TEIL.EXE"},
       "  Übersprungen: ..\\RAUS.TXT (führt aus dem Verzeichnis hinaus)\n"
       "  Entpacke: DRIN.TXT\n",
       1},
      {{dir + "RAR.EXE", "KAPUTT.EXE"}, "Das Archiv in KAPUTT.EXE kann nicht gelesen werden\n", 1},
      {{dir + "ARJ.EXE"},
       "Das Archiv in ARJ.EXE hat das Format ARJ und kann nicht entpackt werden\n",
       1},
      {{dir + "NUR.EXE", "NUR.EXE"}, "NUR.EXE enthält kein Archiv\n", 1},
      {{dir + "FEHLT.EXE", "FEHLT.EXE"}, "Das Archiv in FEHLT.EXE kann nicht gelesen werden\n", 1},
      {{}, kUsage, 2},
      {{"--fd", "x", "A.EXE"}, kUsage, 2},
      {{"--fd", "3"}, kUsage, 2},
      {{"--fd", "999", "ZU.EXE"}, "Das Archiv in ZU.EXE kann nicht gelesen werden\n", 1},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv{kUnpackHelper};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    std::string output;
    const HostRun run = RunHostProgram(kUnpackHelper, argv, target(), -1,
                                       [&](std::string_view bytes) { output += bytes; });
    ASSERT_TRUE(run.started);
    EXPECT_EQ(output, c.output) << argv.back();
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == c.status) << argv.back();
  }
  for (const Member& m : sample::SpectraMembers()) {
    EXPECT_EQ(ReadHostFile(target() / m.name), m.data) << m.name;
  }
  EXPECT_EQ(ReadHostFile(target() / "DRIN.TXT"), "d");
  EXPECT_FALSE(fs::exists(tmp_.path() / "RAUS.TXT"));
}

// The installer's form: the archive is an open descriptor the helper
// inherits, and the file is never looked up by name (it is renamed away
// before the helper starts).
TEST_F(SfxTest, TheHelperUnpacksAnInheritedDescriptor) {
  fs::create_directories(tmp_.path() / "disk");
  sample::WriteSample(tmp_.path() / "disk");
  const fs::path spr = tmp_.path() / "disk" / "KOLM-SPR.EXE";
  const int fd = ::open(spr.c_str(), O_RDONLY);  // inherited: no O_CLOEXEC
  ASSERT_GE(fd, 0);
  fs::rename(spr, tmp_.path() / "disk" / "WEG.EXE");
  const std::vector<std::string> argv{kUnpackHelper, "--fd", std::to_string(fd), "KOLM-SPR.EXE"};
  std::string output;
  const HostRun run = RunHostProgram(kUnpackHelper, argv, target(), -1,
                                     [&](std::string_view bytes) { output += bytes; });
  ::close(fd);
  ASSERT_TRUE(run.started);
  EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << output;
  for (const Member& m : sample::SpectraMembers()) {
    EXPECT_NE(output.find("  Entpacke: " + m.name + "\n"), std::string::npos) << output;
    EXPECT_EQ(ReadHostFile(target() / m.name), m.data) << m.name;
  }
}

// The shared libraries a program loads, as ldd lists them; nothing when
// ldd cannot be run.
std::string LoadedLibraries(const std::string& program) {
  std::string listing;
  const std::unique_ptr<FILE, int (*)(FILE*)> ldd(
      ::popen(("ldd '" + program + "' 2>/dev/null").c_str(), "r"), ::pclose);
  if (!ldd) return listing;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, ldd.get())) > 0) listing.append(buffer, n);
  return listing;
}

TEST(UnpackHelper, OnlyTheHelperLoadsTheArchiveLibrary) {
  const std::string helper = LoadedLibraries(kUnpackHelper);
  if (helper.empty()) GTEST_SKIP() << "ldd cannot be run here";
  EXPECT_NE(helper.find("libarchive"), std::string::npos) << helper;
  const std::string installer = LoadedLibraries(KOLMINST_BINARY);
  EXPECT_NE(installer.find("libc.so"), std::string::npos) << installer;
  EXPECT_EQ(installer.find("libarchive"), std::string::npos) << installer;
}

}  // namespace
}  // namespace kolm::testing
