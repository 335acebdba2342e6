// Self-extracting archives: the payload recognised behind the stub, and
// each format's entries decoded by the helper's decoder and written by the
// installer's side through the DOS layer (in one process here, as
// shell/unpack/in_process.h joins them).
#include "shell/sfx_archive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>

#include "fixtures/archive_fixtures.h"
#include "fixtures/interpreter_fixture.h"
#include "fixtures/unpack_folder.h"
#include "support/resolutions.h"
#include "tools/sample_distribution.h"

namespace kolm::testing {
namespace {

using sample::Member;
using sample::ZipOffsets;
using sfx::PayloadFormat;

// One time shared by the fixtures, so that a test can compare a file's st_mtime with it exactly.
// It comes from the sample distribution because the last test expects the files written there to
// carry the same time.
const time_t kStamp = sample::SampleTime();

// The second entry lies in a subdirectory, is long enough to be worth compressing and is an hour
// older than the first. A test that compares times therefore notices when both files get the same
// one.
std::vector<Member> TwoSpectra() {
  return {{"SPEKTR01.SPC", "1.0 100.0\r\n2.0 50.0\r\n", Member::Kind::File, kStamp},
          {"SUB/SPEKTR02.SPC", std::string(3000, 'x') + "\r\n", Member::Kind::File, kStamp - 3600}};
}

// Adds nothing to the base fixture and only gives these tests their suite name. The target folder,
// the writing of archives and the unpacking itself are inherited.
class SfxTest : public UnpackFolderTest {};

// A cabinet header with no folders or files after it: enough to be recognised, with nothing in it
// to unpack. The size field at offset 8 must agree with the length of the string, 36 bytes.
std::string CabHeader() {
  std::string h(36, '\0');
  h.replace(0, 4, "MSCF");
  sample::PutLe32(h, 8, 36);  // cabinet size
  h[24] = 3;                  // version 1.3
  h[25] = 1;
  return h;
}

// More entries than the classic end record can count: the archiver writes
// the ZIP64 end records.
std::string ManyEntries() {
  std::vector<Member> members;
  // Makes 65636 entries where a 16-bit count ends at 65535; cut to 16 bits the number would read
  // as 100. The entries are empty to keep the archive small.
  for (int i = 0; i < 65536 + 100; ++i)
    members.push_back({"F" + std::to_string(i), "", Member::Kind::File, kStamp});
  return WithStub(sample::ArchiveOf(members, sample::ArchiveFormat::Zip));
}

// Each case is written to a file and given to FindPayload. The table holds the formats to be
// recognised first, then look-alikes that must come out as None.
TEST_F(SfxTest, RecognisesThePayloadBehindTheStub) {
  const std::string stub = sample::SfxStub();
  struct Case {
    const char* what;
    std::string bytes;
    PayloadFormat format;
    // For a ZIP this is the place its stored offsets count from, not always where the archive
    // begins. That is why the case with offsets from the file expects 0 although a stub stands in
    // front, while the one with offsets from the archive expects the stub's size.
    uint64_t offset;
  };
  // In the lone locator case 4 + 16 = 20 bytes precede the end record. That record gives a
  // directory of size 0 at offset 0, so the archive's base is the end record itself, at
  // stub.size() + 20. Strings with zero bytes are built with explicit lengths, since a plain
  // literal would end at the first zero; the two RAR signatures differ only from their seventh
  // byte on. The last cases show that a method name or "PK" in the data is not enough, and that an
  // archive needs a program in front of it.
  const std::vector<Case> cases = {
      {"zip, offsets from the archive", sample::ZipSfx(TwoSpectra(), ZipOffsets::FromArchive),
       PayloadFormat::Zip, stub.size()},
      {"zip, offsets from the file", sample::ZipSfx(TwoSpectra(), ZipOffsets::FromFile),
       PayloadFormat::Zip, 0},
      {"zip64 end records", WithStub(sample::ArchiveOf(TwoSpectra(), sample::ArchiveFormat::Zip64)),
       PayloadFormat::Zip, stub.size()},
      {"zip64, more entries than 65535", ManyEntries(), PayloadFormat::Zip, stub.size()},
      {"zip64 locator without its record: an empty zip",
       WithStub(std::string("PK\x06\x07", 4) + std::string(16, '\0') + "PK\x05\x06" +
                std::string(18, '\0')),
       PayloadFormat::Zip, stub.size() + 20},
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
    // The offset is compared only where a payload is expected, so the 0 in the None rows is not
    // itself tested.
    if (c.format != PayloadFormat::None) {
      EXPECT_EQ(p.offset, c.offset) << c.what;
    }
  }
}

// Builds the console text for files that are all unpacked, in the given order. Names must be
// passed as the console shows them, with backslashes and in upper case: "SUB\\A.TXT" gives "
// Entpacke: SUB\\A.TXT" and a line end.
std::string Lines(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& name : names) out += "  Entpacke: " + name + "\r\n";
  return out;
}

TEST_F(SfxTest, UnpacksZipWhereverItsOffsetsCountFromAndWithZip64Records) {
  const std::string stub = sample::SfxStub();
  const std::vector<std::pair<const char*, std::string>> archives = {
      {"offsets from the archive", sample::ZipSfx(TwoSpectra(), ZipOffsets::FromArchive)},
      {"offsets from the file", sample::ZipSfx(TwoSpectra(), ZipOffsets::FromFile)},
      {"zip64", stub + sample::ArchiveOf(TwoSpectra(), sample::ArchiveFormat::Zip64)},
  };
  for (const auto& [what, bytes] : archives) {
    // The three archives hold the same files. Without a fresh folder, what an earlier round wrote
    // could satisfy the checks of a later one that wrote nothing.
    fs::remove_all(target());
    fs::create_directories(target());
    EXPECT_EQ(UnpackIntoTarget(Write("SPR.EXE", bytes)),
              Lines({"SPEKTR01.SPC", "SUB\\SPEKTR02.SPC"}))
        << what;
    EXPECT_TRUE(unpacked()) << what;
    for (const Member& m : TwoSpectra()) {
      EXPECT_EQ(ReadHostFile(target() / m.name), m.data) << what << ": " << m.name;
      struct stat st {};
      ASSERT_EQ(::stat((target() / m.name).c_str(), &st), 0);
      // Each file is held against its own entry's time, kStamp for the first and kStamp - 3600 for
      // the second, so the time of unpacking or a common time would fail.
      EXPECT_EQ(st.st_mtime, m.mtime) << what << ": " << m.name;
    }
  }
}

TEST_F(SfxTest, UnpacksLhaAnd7Zip) {
  const std::vector<StoredFile> lha = {{"SPEKTR01.SPC", "1.0 100.0\r\n", kStamp},
                                       {"SPEKTR02.SPC", std::string(5000, 'z'), kStamp}};
  EXPECT_EQ(UnpackIntoTarget(Write("LHA.EXE", WithStub(LhaArchive(lha)))),
            Lines({"SPEKTR01.SPC", "SPEKTR02.SPC"}));
  for (const StoredFile& f : lha) {
    EXPECT_EQ(ReadHostFile(target() / f.name), f.data);
    struct stat st {};
    ASSERT_EQ(::stat((target() / f.name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, f.mtime);
  }
  // The folder is not emptied after the LHA run, so SPEKTR01.SPC exists already, with one line
  // instead of two. The comparison of contents below thus also shows that the file was replaced.
  EXPECT_EQ(UnpackIntoTarget(Write("7Z.EXE", WithStub(sample::ArchiveOf(
                                                 TwoSpectra(), sample::ArchiveFormat::SevenZip)))),
            Lines({"SPEKTR01.SPC", "SUB\\SPEKTR02.SPC"}));
  for (const Member& m : TwoSpectra()) EXPECT_EQ(ReadHostFile(target() / m.name), m.data);
}

// Names are read as CP437 and written as DOS writes them, upper-cased:
// names of the archive that DOS sees as one are one file, the one written
// last.
TEST_F(SfxTest, ReadsNamesAsCp437AndWritesThemUpperCased) {
  const std::vector<Member> members = {
      {"MESSUNG\x8E.SPC", "a", Member::Kind::File, kStamp},      // Ä
      {"\x84rger\\\x94l.spc", "b", Member::Kind::File, kStamp},  // ä, ö; DOS separator
      {"spektr02.spc", "klein", Member::Kind::File, kStamp},     // lower case
      {"SPEKTR02.SPC", "GROSS", Member::Kind::File, kStamp},     // the same name for DOS
      {"Sub/Gemischt.Spc", "gemischt", Member::Kind::File, kStamp}};
  // SPEKTR02.SPC is listed twice because each entry gets its own line, even when the second one
  // overwrites the file of the first.
  EXPECT_EQ(UnpackIntoTarget(Write("N.EXE", sample::ZipSfx(members, ZipOffsets::FromFile))),
            Lines({"MESSUNGÄ.SPC", "ÄRGER\\ÖL.SPC", "SPEKTR02.SPC", "SPEKTR02.SPC",
                   "SUB\\GEMISCHT.SPC"}));
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(target()))
    names.push_back(e.path().lexically_relative(target()).string());
  // A directory iterator gives no fixed order, so the names are sorted before they are compared.
  // The sort goes by bytes: Ä begins with 0xC3 in UTF-8 and therefore follows all the ASCII names.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"MESSUNGÄ.SPC", "SPEKTR02.SPC", "SUB",
                                             "SUB/GEMISCHT.SPC", "ÄRGER", "ÄRGER/ÖL.SPC"}));
  // "klein" was written first under the same DOS name; the later entry's contents must be the ones
  // that remain.
  EXPECT_EQ(ReadHostFile(target() / "SPEKTR02.SPC"), "GROSS");
  EXPECT_EQ(ReadHostFile(target() / "ÄRGER" / "ÖL.SPC"), "b");

  // The same in an LHA archive, which stores no Unicode; ß has no capital.
  EXPECT_EQ(UnpackIntoTarget(Write("L.EXE", WithStub(LhaArchive({{"gr\x81\xE1"
                                                                  ".txt",
                                                                  "c", kStamp}})))),
            Lines({"GRÜß.TXT"}));
  EXPECT_EQ(ReadHostFile(target() / "GRÜß.TXT"), "c");
}

// Reduces a file type to a word for the maps that TreeOf returns. What is neither link, directory
// nor regular file, such as a FIFO, becomes "special".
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
  // symlink_status() describes the link itself, where status() would describe its destination. The
  // iterator does not descend into linked directories by default, so a link appears as one entry
  // with nothing below it.
  for (const auto& e : fs::recursive_directory_iterator(folder))
    tree[e.path().lexically_relative(folder).string()] = KindOf(e.symlink_status().type());
  return tree;
}

// Control characters in a name reach the console as their glyphs, within
// the one line of their entry; the name is no DOS name, so nothing is
// written.
TEST_F(SfxTest, ControlCharactersInANameStayWithinItsLine) {
  // The first name holds an escape sequence, a carriage return and a line feed, the second a
  // backspace. Sent raw, they could clear the screen, start new lines or wipe out characters
  // already shown. The third entry shows that unpacking goes on after them.
  const std::vector<Member> members = {{"A\x1B[2J\rB\nC.TXT", "x", Member::Kind::File, kStamp},
                                       {"OK\bX.TXT", "x", Member::Kind::File, kStamp},
                                       {"GUT.TXT", "gut", Member::Kind::File, kStamp}};
  RecordingConsole console;
  dos::DriveTable table;
  // The drives count from A, so index 2 is C:, the start drive set below. Its root is the target
  // folder, and files written to the current directory land there.
  table.roots[2] = target();
  table.startDrive = 'C';
  table.startDirectory = "\\";
  dos::Dos dos(table);
  sfx::DosDirectoryTarget into(dos, std::nullopt);
  sfx::UnpackInProcess(
      sfx::ArchiveFile(Write("C.EXE", sample::ZipSfx(members, ZipOffsets::FromFile))), "C.EXE",
      into, console);
  // Escape appears as ←, carriage return as ♪, line feed as ◙ and backspace as ◘, the glyphs CP437
  // has for these codes. The only real line ends are those closing each message.
  EXPECT_EQ(console.Utf8(),
            "  Übersprungen: A←[2J♪B◙C.TXT (kein DOS-Name)\r\n"
            "  Übersprungen: OK◘X.TXT (kein DOS-Name)\r\n"
            "  Entpacke: GUT.TXT\r\n");
  EXPECT_EQ(TreeOf(target()), (std::map<std::string, std::string>{{"GUT.TXT", "file"}}));
}

Member FileMember(std::string name, std::string data = "evil") {
  return Member{std::move(name), std::move(data), Member::Kind::File, kStamp};
}

TEST_F(SfxTest, NothingLeavesTheDirectoryAndTheRestIsUnpacked) {
  const fs::path outside = tmp_.path() / "outside";
  // The temporary folder differs from run to run, so the expected text for the absolute name is
  // computed. The console shows it with backslashes, the leading slash included.
  std::string shownAbsolute = (outside / "ABS.TXT").string();
  std::replace(shownAbsolute.begin(), shownAbsolute.end(), '/', '\\');
  // The order matters. LINK and REL are refused as links first, and the files below them then need
  // directories of these names. SUB/../../UP2.TXT goes one level down and two up, ending one above
  // the target. ISFILE comes once as a parent directory and once as a directory entry, and both
  // must give way to the file that is already there.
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
      // directory and of files, one of them dangling; a link inside,
      // which is followed to its directory.
      FileMember("PLANT/THRU3.TXT"),
      FileMember("OVER.TXT"),
      FileMember("GONE.TXT"),
      FileMember("DEEP/PLANT/X.TXT"),
      FileMember("INDIR/IN.TXT", "inside"),
      // A directory where a file belongs, a file where a directory does.
      FileMember("ISDIR.TXT"),
      FileMember("ISFILE/X.TXT"),
      {"ISFILE", "", Member::Kind::Directory, kStamp},
      FileMember("PIPE"),
  };
  const std::string zip = sample::ZipSfx(members, ZipOffsets::FromFile);
  const std::string expected =
      "  Entpacke: GOOD.TXT\r\n"
      "  Übersprungen: " +
      shownAbsolute +
      " (absoluter Pfad)\r\n"
      "  Übersprungen: ..\\UP.TXT (führt aus dem Verzeichnis hinaus)\r\n"
      "  Übersprungen: SUB\\..\\..\\UP2.TXT (führt aus dem Verzeichnis hinaus)\r\n"
      "  Übersprungen: ..\\BACK.TXT (führt aus dem Verzeichnis hinaus)\r\n"
      "  Übersprungen: C:\\DRIVE.TXT (absoluter Pfad)\r\n"
      "  Übersprungen: LINK (Verknüpfung nach außerhalb)\r\n"
      "  Entpacke: LINK\\THRU.TXT\r\n"
      "  Übersprungen: REL (Verknüpfung nach außerhalb)\r\n"
      "  Entpacke: REL\\THRU2.TXT\r\n"
      "  Entpacke: SUB\\OK.TXT\r\n"
      "  Übersprungen: INNER (Verknüpfung)\r\n"
      "  Übersprungen: PLANT\\THRU3.TXT (kann nicht angelegt werden)\r\n"
      "  Übersprungen: OVER.TXT (kann nicht angelegt werden)\r\n"
      "  Übersprungen: GONE.TXT (kann nicht angelegt werden)\r\n"
      "  Übersprungen: DEEP\\PLANT\\X.TXT (kann nicht angelegt werden)\r\n"
      "  Entpacke: INDIR\\IN.TXT\r\n"
      "  Übersprungen: ISDIR.TXT (Verzeichnis im Weg)\r\n"
      "  Übersprungen: ISFILE\\X.TXT (Datei im Weg)\r\n"
      "  Übersprungen: ISFILE\\ (Datei im Weg)\r\n"
      "  Übersprungen: PIPE (kann nicht angelegt werden)\r\n";
  for (const dos::Resolution way : test::AvailableResolutions()) {
    SCOPED_TRACE(test::ResolutionName(way));
    // The object has a name so that it lives until the end of the round; an unnamed temporary
    // would be gone before anything is unpacked.
    const test::ResolvingBy resolving(way);
    // Every way of resolving paths starts from the same state. Removing the tree deletes the links
    // themselves, not what they point to. The archive is also written below this folder, so it has
    // to be written again after this.
    fs::remove_all(tmp_.path());
    fs::create_directories(outside);
    fs::create_directories(target() / "DEEP");
    fs::create_directories(target() / "INSIDE");
    WriteHostFile(tmp_.path() / "victim.txt", "unchanged");
    fs::create_directory_symlink(outside, target() / "PLANT");
    // A relative link counts from the directory that holds it: from DEEP one step up is the
    // target, two steps up is the folder containing "outside".
    fs::create_directory_symlink("../../outside", target() / "DEEP" / "PLANT");
    fs::create_directory_symlink("INSIDE", target() / "INDIR");
    fs::create_symlink(tmp_.path() / "victim.txt", target() / "OVER.TXT");
    // NEW.TXT does not exist. Creating a file through this link would make it appear in "outside",
    // which the check for an empty folder below would notice.
    fs::create_symlink("../outside/NEW.TXT", target() / "GONE.TXT");
    fs::create_directory(target() / "ISDIR.TXT");
    WriteHostFile(target() / "ISFILE", "a file");
    // An ordinary open of a FIFO for writing waits until someone reads from it, so an unpacker
    // that simply opened PIPE would hang here instead of skipping it.
    ASSERT_EQ(::mkfifo((target() / "PIPE").c_str(), 0644), 0);

    EXPECT_EQ(UnpackIntoTarget(Write("EVIL.EXE", zip)), expected);
    // The run as a whole does not count as unpacked, although several files were written.
    EXPECT_FALSE(unpacked());
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_EQ(ReadHostFile(tmp_.path() / "victim.txt"), "unchanged");
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(tmp_.path()), {}).size(), 4u)
        << "only target, outside, victim.txt and EVIL.EXE";
    // The links of the archive are not made; names under them are plain
    // directories of the target. What was there before is left as it was.
    const std::map<std::string, std::string> tree = {
        {"GOOD.TXT", "file"},      {"SUB", "dir"},
        {"SUB/OK.TXT", "file"},    {"LINK", "dir"},
        {"LINK/THRU.TXT", "file"}, {"REL", "dir"},
        {"REL/THRU2.TXT", "file"}, {"PLANT", "link"},
        {"OVER.TXT", "link"},      {"GONE.TXT", "link"},
        {"DEEP", "dir"},           {"DEEP/PLANT", "link"},
        {"INSIDE", "dir"},         {"INSIDE/IN.TXT", "file"},
        {"INDIR", "link"},         {"ISDIR.TXT", "dir"},
        {"ISFILE", "file"},        {"PIPE", "special"},
    };
    EXPECT_EQ(TreeOf(target()), tree);
  }
}

// A second installation over the first: the files of the archive exist
// already and are written anew, as DOS writes a file of that name; new
// files and directories get the modes of any new one (0666 and 0777 less
// the umask), not the archive's.
TEST_F(SfxTest, UnpackingAgainWritesTheFilesAnew) {
  // With this mask new files get 0666 less 027 = 0640 and new directories 0777 less 027 = 0750.
  // The mask belongs to the whole process, so the old one is put back right after unpacking,
  // before any check can fail.
  const mode_t saved = ::umask(027);
  // The old text has 33 bytes and the new one 21. A file overwritten without being cut first would
  // keep 12 old bytes at its end, and the comparison of contents would fail.
  WriteHostFile(target() / "SPEKTR01.SPC", "old contents, longer than the new", 0600);
  std::vector<Member> members = TwoSpectra();
  members.push_back({"LEER", "", Member::Kind::Directory, kStamp - 7200});
  const std::string lines =
      UnpackIntoTarget(Write("SPR.EXE", sample::ZipSfx(members, ZipOffsets::FromFile)));
  ::umask(saved);
  // The directory entry LEER is created without a line of its own; only files are announced.
  EXPECT_EQ(lines, Lines({"SPEKTR01.SPC", "SUB\\SPEKTR02.SPC"}));
  EXPECT_EQ(ReadHostFile(target() / "SPEKTR01.SPC"), members[0].data);
  for (const char* name : {"SUB/SPEKTR02.SPC", "SUB", "LEER"}) {
    struct stat st {};
    ASSERT_EQ(::stat((target() / name).c_str(), &st), 0) << name;
    EXPECT_EQ(st.st_mode & 07777, S_ISDIR(st.st_mode) ? 0750u : 0640u) << name;
  }
  // The four are SPEKTR01.SPC, SUB, SUB/SPEKTR02.SPC and LEER. A temporary file left behind, or a
  // second spelling of a name, would raise the count.
  EXPECT_EQ(TreeOf(target()).size(), 4u) << "nothing under another name";
}

// An entry that names the archive being read, in whatever case the host
// spells it, is passed over: writing it would cut the file the helper
// reads. The entries after it are unpacked.
TEST_F(SfxTest, AnEntryNamedAsTheArchiveLeavesTheArchiveAlone) {
  const std::vector<Member> members = {FileMember("SELF.EXE", "would cut the archive"),
                                       FileMember("SPEKTR01.SPC", "1.0 100.0\r\n")};
  const std::string zip = sample::ZipSfx(members, ZipOffsets::FromFile);
  // On a host that tells case apart, "self.exe" and "SELF.EXE" are two files, but to DOS they are
  // one. A comparison of host names alone would miss the second spelling.
  for (const char* hostName : {"SELF.EXE", "self.exe"}) {
    SCOPED_TRACE(hostName);
    fs::remove_all(target());
    fs::create_directories(target());
    const fs::path archive = target() / hostName;
    WriteHostFile(archive, zip);
    // The archive lies inside the target this time, and its DOS path is passed along with the name
    // to show.
    EXPECT_EQ(UnpackIntoTarget(archive, "SELF.EXE", "C:\\SELF.EXE"),
              "  Übersprungen: SELF.EXE (das Archiv selbst)\r\n" + Lines({"SPEKTR01.SPC"}));
    EXPECT_EQ(ReadHostFile(archive), zip);
    EXPECT_EQ(ReadHostFile(target() / "SPEKTR01.SPC"), members[1].data);
    EXPECT_EQ(TreeOf(target()).size(), 2u) << "no second file beside the archive";
  }
}

TEST_F(SfxTest, NamesDosCannotReachAreSkipped) {
  // Device names are refused with an extension, in any case of letters, and as a directory. The
  // others break the 8.3 form or use a character it does not allow: LONGNAME.TEXT has an extension
  // of four letters, LANGNAMEN a name of nine.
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
  // Near misses that must pass: a device name with a letter more or a character less, or a port
  // number beyond the refused ones.
  const std::vector<std::string> accepted = {"COM5",  "CONSOLE.TXT", "LPT.DOC",
                                             "CLOCK", "NULL.TXT",    "$KURZ$.A"};
  std::vector<Member> members;
  std::string expected;
  for (const auto& [name, reason] : refused) {
    members.push_back(name.back() == '/' ? Member{name, "", Member::Kind::Directory, kStamp}
                                         : FileMember(name));
    // A skipped entry is shown in the archive's own spelling, only with backslashes: "con.txt"
    // stays in lower case. Archive and expected text are built in the same loop, so their order
    // agrees.
    std::string shown = name;
    std::replace(shown.begin(), shown.end(), '/', '\\');
    expected += "  Übersprungen: " + shown + " (" + reason + ")\r\n";
  }
  for (const std::string& name : accepted) {
    members.push_back(FileMember(name));
    expected += "  Entpacke: " + name + "\r\n";
  }
  EXPECT_EQ(UnpackIntoTarget(Write("N.EXE", sample::ZipSfx(members, ZipOffsets::FromFile))),
            expected);
  std::map<std::string, std::string> tree;
  for (const std::string& name : accepted) tree[name] = "file";
  EXPECT_EQ(TreeOf(target()), tree);
}

// A file's lines name it as it is written: empty and "." components are
// left out. An entry for the folder itself ("./") is passed over quietly.
TEST_F(SfxTest, AFileIsNamedAsItIsWritten) {
  const std::vector<Member> members = {FileMember("./PUNKT.TXT", "p"),
                                       FileMember("SUB//DOPPELT.TXT", "d"),
                                       {"./", "", Member::Kind::Directory, kStamp}};
  EXPECT_EQ(UnpackIntoTarget(Write("N.EXE", sample::ZipSfx(members, ZipOffsets::FromFile))),
            Lines({"PUNKT.TXT", "SUB\\DOPPELT.TXT"}));
  // Passing over "./" does not count as a skipped entry; the run is still a complete one.
  EXPECT_TRUE(unpacked());
  EXPECT_EQ(ReadHostFile(target() / "SUB" / "DOPPELT.TXT"), "d");
}

TEST_F(SfxTest, ABrokenEntryLeavesNoFileAndTheOthersAreUnpacked) {
  // Bytes that do not compress are stored as they are: one changed byte
  // spoils the checksum and nothing else.
  std::string noise = sample::Filler(20000, 5, {});
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>(noise[i] ^ (i * 131));
  std::string zip = sample::ZipSfx(
      {{"A.TXT", noise, Member::Kind::File, kStamp}, {"B.TXT", "bbb", Member::Kind::File, kStamp}},
      ZipOffsets::FromFile);
  // The search succeeds only if the bytes were stored uncompressed. If they were not, the
  // assertion below ends the test before zip is indexed with npos.
  const std::size_t a = zip.find(noise.substr(8000, 64));
  ASSERT_NE(a, std::string::npos);
  zip[a] = static_cast<char>(zip[a] ^ 0x5A);
  // A.TXT is announced before its data are read, and the checksum is known only at the end. Hence
  // two lines for the same file, and what was written by then has to be removed again.
  EXPECT_EQ(UnpackIntoTarget(Write("BAD.EXE", zip)),
            "  Entpacke: A.TXT\r\n"
            "  Fehlerhaft, nicht entpackt: A.TXT\r\n"
            "  Entpacke: B.TXT\r\n");
  EXPECT_FALSE(fs::exists(target() / "A.TXT"));
  EXPECT_EQ(ReadHostFile(target() / "B.TXT"), "bbb");
}

TEST_F(SfxTest, AnArchiveThatBreaksOffRemovesItsLastFileAndSaysSo) {
  const std::string noise = sample::Filler(200000, 7, {});
  const std::string zip = sample::ArchiveOf(
      {{"A.TXT", "aaa", Member::Kind::File, kStamp}, {"B.TXT", noise, Member::Kind::File, kStamp}});
  // A ZIP cut short loses its central directory; an LHA archive is read
  // from its front and breaks off in the entry.
  const std::string lha = LhaArchive({{"A.TXT", "aaa", kStamp}, {"B.TXT", noise, kStamp}});
  // The last 1000 bytes are missing from B.TXT, so A.TXT is whole and stays. The messages say
  // TEST.EXE although the host file is CUT.EXE: the name shown is not taken from the host path.
  EXPECT_EQ(UnpackIntoTarget(Write("CUT.EXE", WithStub(lha.substr(0, lha.size() - 1000)))),
            "  Entpacke: A.TXT\r\n"
            "  Entpacke: B.TXT\r\n"
            "  Fehlerhaft, nicht entpackt: B.TXT\r\n"
            "Das Archiv in TEST.EXE ist beschädigt\r\n");
  EXPECT_EQ(TreeOf(target()), (std::map<std::string, std::string>{{"A.TXT", "file"}}));
  // Without the end of the ZIP no payload is recognised. The file is then treated as an ordinary
  // program, which cannot be run, and not as a damaged archive.
  EXPECT_EQ(UnpackIntoTarget(Write("CUT.EXE", WithStub(zip.substr(0, zip.size() / 2)))),
            "Dieses Programm kann auf diesem System nicht ausgeführt werden: TEST.EXE\r\n");
}

TEST_F(SfxTest, APayloadTheLibraryCannotReadIsTold) {
  // The signature is enough to recognise a RAR archive, but the bytes after it are no valid one,
  // so the failure comes only on reading. ARJ below is refused by its format and gets a message
  // naming it.
  EXPECT_EQ(UnpackIntoTarget(Write(
                "RAR.EXE", WithStub(std::string("Rar!\x1A\x07\x00", 7) + std::string(64, '\x11')))),
            "Das Archiv in TEST.EXE kann nicht gelesen werden\r\n");
  EXPECT_EQ(UnpackIntoTarget(Write("ARJ.EXE", WithStub(ArjArchive()))),
            "Das Archiv in TEST.EXE hat das Format ARJ und kann nicht entpackt werden\r\n");
  EXPECT_TRUE(fs::is_empty(target()));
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
    // The programs must be recognised as DOS programs but not as archives, or starting one would
    // unpack it. KOLM-SPR.EXE, the archive, is not in this list and not in the total.
    if (name.ends_with(".EXE")) {
      EXPECT_TRUE(sfx::IsDosProgram(p)) << name;
      EXPECT_EQ(sfx::FindPayload(p).format, PayloadFormat::None) << name;
    }
  }
  EXPECT_EQ(fs::file_size(disk / "KOLM-DAT.PIF"), 545u);
  EXPECT_GT(total, 550000u);
  EXPECT_LT(total, 700000u);  // what the installer asks to be free

  const std::string lines = UnpackIntoTarget(disk / "KOLM-SPR.EXE");
  // Each entry gives one line, so seven line ends mean seven spectra with no message besides.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 7) << lines;
  // rfind with position 0 can match only at the very start, so the result 0 means that the text
  // begins with this line.
  EXPECT_EQ(lines.rfind("  Entpacke: SPEKTR01.SPC\r\n", 0), 0u) << lines;
  const std::string spectrum = ReadHostFile(target() / "SPEKTR04.SPC");
  EXPECT_NE(spectrum.find("Substanz: Stickstoff N2\r\n"), std::string::npos);
  // The file holds CP437, where ä is a single byte, while the literal here is UTF-8 with two. It
  // has to be converted before the search.
  EXPECT_NE(spectrum.find(Cp437("  Masse   Intensität\r\n")), std::string::npos);
}

}  // namespace
}  // namespace kolm::testing
