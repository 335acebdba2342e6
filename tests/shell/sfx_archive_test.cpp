#include "shell/sfx_archive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>

#include "fixtures/archive_fixtures.h"
#include "fixtures/interpreter_fixture.h"
#include "fixtures/unpack_folder.h"
#include "shell/unpack/extract.h"
#include "support/resolutions.h"
#include "tools/sample_distribution.h"

namespace kolm::testing {
namespace {

using sample::Member;
using sample::ZipOffsets;
using sfx::PayloadFormat;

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

class SfxTest : public UnpackFolderTest {
 protected:
  sfx::ExtractResult Unpack(const fs::path& file, Recorder& r) const {
    const sfx::ArchiveFile archive(file);
    const sfx::TargetDirectory directory = sfx::TargetDirectory::Open(target());
    return sfx::Extract(archive, sfx::FindPayload(archive), directory, r.Events());
  }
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

Member FileMember(std::string name, std::string data = "evil") {
  return Member{std::move(name), std::move(data), Member::Kind::File, kStamp};
}

// Names shown with backslashes, as the lines show them.
std::map<std::string, std::string> Shown(const std::map<std::string, std::string>& skipped) {
  std::map<std::string, std::string> shown;
  for (const auto& [name, reason] : skipped) {
    std::string backslashed = name;
    std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
    shown[backslashed] = reason;
  }
  return shown;
}

std::string KindOf(fs::file_type type) {
  switch (type) {
    case fs::file_type::symlink:
      return "link";
    case fs::file_type::directory:
      return "dir";
    case fs::file_type::regular:
      return "file";
    default:
      return "special";
  }
}

// Everything below `folder`, links not followed: relative name and kind.
std::map<std::string, std::string> TreeOf(const fs::path& folder) {
  std::map<std::string, std::string> tree;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    tree[e.path().lexically_relative(folder).string()] = KindOf(e.symlink_status().type());
  return tree;
}

TEST_F(SfxTest, NothingLeavesTheDirectoryAndTheRestIsUnpacked) {
  const fs::path outside = tmp_.path() / "outside";
  const std::vector<Member> members = {
      FileMember("GOOD.TXT"),
      FileMember((outside / "ABS.TXT").string()),
      FileMember("../UP.TXT"),
      FileMember("SUB/../../UP2.TXT"),
      FileMember("..\\BACK.TXT"),
      FileMember("C:\\DRIVE.TXT"),
      {"LINK", outside.string(), Member::Kind::Symlink, kStamp},
      FileMember("LINK/THRU.TXT"),
      {"REL", "../outside", Member::Kind::Symlink, kStamp},
      FileMember("REL/THRU2.TXT"),
      FileMember("SUB/OK.TXT"),
      {"INNER", "SUB", Member::Kind::Symlink, kStamp},
      // What was there before: links leading out, in the way of a
      // directory and of files, one of them dangling.
      FileMember("PLANT/THRU3.TXT"),
      FileMember("OVER.TXT"),
      FileMember("GONE.TXT"),
      FileMember("DEEP/PLANT/X.TXT"),
      // A directory where a file belongs, a file where a directory does.
      FileMember("ISDIR.TXT"),
      FileMember("ISFILE/X.TXT"),
      {"ISFILE", "", Member::Kind::Directory, kStamp},
      FileMember("PIPE"),
  };
  const std::string zip = sample::ZipSfx(members, ZipOffsets::FromFile);
  const std::map<std::string, std::string> expected = Shown({
      {(outside / "ABS.TXT").string(), "absoluter Pfad"},
      {"../UP.TXT", "führt aus dem Verzeichnis hinaus"},
      {"SUB/../../UP2.TXT", "führt aus dem Verzeichnis hinaus"},
      {"../BACK.TXT", "führt aus dem Verzeichnis hinaus"},
      {"C:/DRIVE.TXT", "absoluter Pfad"},
      {"LINK", "Verknüpfung nach außerhalb"},
      {"REL", "Verknüpfung nach außerhalb"},
      {"INNER", "Verknüpfung"},
      {"PLANT/THRU3.TXT", "Verknüpfung im Weg"},
      {"OVER.TXT", "Verknüpfung im Weg"},
      {"GONE.TXT", "Verknüpfung im Weg"},
      {"DEEP/PLANT/X.TXT", "Verknüpfung im Weg"},
      {"ISDIR.TXT", "Verzeichnis im Weg"},
      {"ISFILE/X.TXT", "Datei im Weg"},
      {"ISFILE/", "Datei im Weg"},
      {"PIPE", "Sonderdatei im Weg"},
  });
  for (const dos::Resolution way : test::AvailableResolutions()) {
    SCOPED_TRACE(test::ResolutionName(way));
    const test::ResolvingBy resolving(way);
    fs::remove_all(tmp_.path());
    fs::create_directories(outside);
    fs::create_directories(target() / "DEEP");
    WriteHostFile(tmp_.path() / "victim.txt", "unchanged");
    fs::create_directory_symlink(outside, target() / "PLANT");
    fs::create_directory_symlink("../../outside", target() / "DEEP" / "PLANT");
    fs::create_symlink(tmp_.path() / "victim.txt", target() / "OVER.TXT");
    fs::create_symlink("../outside/NEW.TXT", target() / "GONE.TXT");
    fs::create_directory(target() / "ISDIR.TXT");
    WriteHostFile(target() / "ISFILE", "a file");
    ASSERT_EQ(::mkfifo((target() / "PIPE").c_str(), 0644), 0);

    Recorder r;
    const auto result = Unpack(Write("EVIL.EXE", zip), r);
    EXPECT_TRUE(result.opened);
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_EQ(ReadHostFile(tmp_.path() / "victim.txt"), "unchanged");
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(tmp_.path()), {}).size(), 4u)
        << "only target, outside, victim.txt and EVIL.EXE";
    EXPECT_EQ(r.skipped, expected);
    EXPECT_EQ(result.skipped, static_cast<int>(expected.size()));
    EXPECT_EQ(result.files, 4);
    // The links of the archive are not made; names under them are plain
    // directories of the target. What was there before is left as it was.
    const std::map<std::string, std::string> tree = {
        {"GOOD.TXT", "file"},      {"SUB", "dir"},
        {"SUB/OK.TXT", "file"},    {"LINK", "dir"},
        {"LINK/THRU.TXT", "file"}, {"REL", "dir"},
        {"REL/THRU2.TXT", "file"}, {"PLANT", "link"},
        {"OVER.TXT", "link"},      {"GONE.TXT", "link"},
        {"DEEP", "dir"},           {"DEEP/PLANT", "link"},
        {"ISDIR.TXT", "dir"},      {"ISFILE", "file"},
        {"PIPE", "special"},
    };
    EXPECT_EQ(TreeOf(target()), tree);
  }
}

// A second installation over the first: the files of the archive exist
// already. Each is replaced by a new file, never written into, so a hard
// link to it elsewhere keeps the old bytes; the new one has the mode of a
// new file, not the archive's nor the old file's.
TEST_F(SfxTest, UnpackingAgainReplacesTheFilesAndWritesThroughNoLink) {
  const mode_t saved = ::umask(027);
  WriteHostFile(target() / "SPEKTR01.SPC", "old", 0600);
  fs::create_hard_link(target() / "SPEKTR01.SPC", tmp_.path() / "elsewhere");
  std::vector<Member> members = TwoSpectra();
  members.push_back({"LEER", "", Member::Kind::Directory, kStamp - 7200});
  Recorder r;
  const auto result = Unpack(Write("SPR.EXE", sample::ZipSfx(members, ZipOffsets::FromFile)), r);
  ::umask(saved);
  EXPECT_EQ(result.files, 2);
  EXPECT_TRUE(r.skipped.empty());
  EXPECT_EQ(ReadHostFile(target() / "SPEKTR01.SPC"), members[0].data);
  EXPECT_EQ(ReadHostFile(tmp_.path() / "elsewhere"), "old");
  for (const char* name : {"SPEKTR01.SPC", "SUB/SPEKTR02.SPC", "SUB", "LEER"}) {
    struct stat st {};
    ASSERT_EQ(::stat((target() / name).c_str(), &st), 0) << name;
    EXPECT_EQ(st.st_mode & 07777, S_ISDIR(st.st_mode) ? 0750u : 0640u) << name;
  }
  struct stat leer {};
  ::stat((target() / "LEER").c_str(), &leer);
  EXPECT_EQ(leer.st_mtime, kStamp - 7200);
  // Nothing is left under a temporary name.
  EXPECT_EQ(TreeOf(target()).size(), 4u);
}

TEST_F(SfxTest, NamesDosCannotReachAreSkipped) {
  const std::map<std::string, std::string> refused = {
      {"CON", "DOS-Gerätename"},
      {"con.txt", "DOS-Gerätename"},
      {"CLOCK$", "DOS-Gerätename"},
      {"LPT3.DOC", "DOS-Gerätename"},
      {"Com4", "DOS-Gerätename"},
      {"AUX/IN.TXT", "DOS-Gerätename"},
      {"NUL/", "DOS-Gerätename"},
      {"LONGNAME.TEXT", "kein DOS-Name"},
      {"LANGNAMEN", "kein DOS-Name"},
      {"A.B.C", "kein DOS-Name"},
      {"MIT LEER.TXT", "kein DOS-Name"},
      {".VERSTECK", "kein DOS-Name"},
      {"LANGES-VERZEICHNIS/A.TXT", "kein DOS-Name"},
      {"A+B.TXT", "kein DOS-Name"},
  };
  const std::vector<std::string> accepted = {"COM5",  "CONSOLE.TXT", "LPT.DOC",
                                             "CLOCK", "NULL.TXT",    "$KURZ$.A"};
  std::vector<Member> members;
  for (const auto& [name, reason] : refused) {
    members.push_back(name.back() == '/' ? Member{name, "", Member::Kind::Directory, kStamp}
                                         : FileMember(name));
  }
  for (const std::string& name : accepted) members.push_back(FileMember(name));
  Recorder r;
  const auto result = Unpack(Write("N.EXE", sample::ZipSfx(members, ZipOffsets::FromFile)), r);
  EXPECT_EQ(r.skipped, Shown(refused));
  EXPECT_EQ(result.files, static_cast<int>(accepted.size()));
  std::map<std::string, std::string> tree;
  for (const std::string& name : accepted) tree[name] = "file";
  EXPECT_EQ(TreeOf(target()), tree);
}

// A file's lines name it as it is written: empty and "." components are
// left out. An entry for the folder itself ("./") is passed over quietly.
TEST_F(SfxTest, AFileIsNamedAsItIsWritten) {
  const std::vector<Member> members = {FileMember("./PUNKT.TXT", "p"),
                                       FileMember("SUB//DOPPELT.TXT", "d"), FileMember("./", "x")};
  Recorder r;
  const auto result = Unpack(Write("N.EXE", sample::ZipSfx(members, ZipOffsets::FromFile)), r);
  EXPECT_EQ(r.extracted, (std::vector<std::string>{"PUNKT.TXT", "SUB\\DOPPELT.TXT"}));
  EXPECT_EQ(result.files, 2);
  EXPECT_EQ(ReadHostFile(target() / "SUB" / "DOPPELT.TXT"), "d");
  EXPECT_TRUE(r.skipped.empty());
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
  const auto result = Unpack(disk / "KOLM-SPR.EXE", r);
  EXPECT_EQ(result.files, 7);
  EXPECT_EQ(r.extracted.front(), "SPEKTR01.SPC");
  const std::string spectrum = ReadHostFile(target() / "SPEKTR04.SPC");
  EXPECT_NE(spectrum.find("Substanz: Stickstoff N2\r\n"), std::string::npos);
  EXPECT_NE(spectrum.find(Cp437("  Masse   Intensität\r\n")), std::string::npos);
}

}  // namespace
}  // namespace kolm::testing
