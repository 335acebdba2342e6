// Images written by hand, as no fresh copy with mtools lays them out, read
// and written as DOS does: a fragmented chain that jumps back and forth, a
// disk full to its last cluster, one- and two-letter extensions, files that
// are only hidden or only system, entries behind a directory's end mark, a
// root directory that is no whole number of sectors, a name whose first
// byte is stored as 05.
#include "support/hand_made_image.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/failure.h"
#include "dos/fat_image.h"
#include "dos/fat_writer.h"
#include "fuzz/checks/fat_reference.h"
#include "support/sample_images.h"
#include "support/written_images.h"

namespace kolm::dos {
namespace {

namespace fs = std::filesystem;

using test::FailureOf;
using test::HandMadeImage;

// Bytes that tell each cluster of a file from the others.
std::string Numbered(std::size_t clusters, std::size_t clusterBytes, std::size_t tail = 0) {
  // Each cluster starts with its number, and the letters after it are shifted by that number too,
  // so clusters read in the wrong order or twice are noticed. A `tail` other than 0 shortens the
  // last cluster to that many bytes.
  std::string bytes;
  for (std::size_t i = 0; i < clusters; ++i) {
    std::string part = "cluster " + std::to_string(i) + " ";
    while (part.size() < clusterBytes) part += static_cast<char>('a' + (part.size() + i) % 26);
    bytes += part.substr(0, clusterBytes);
  }
  // For 6 clusters of 512 and a tail of 100, 412 of the 3072 bytes are cut off and 2660 remain.
  return bytes.substr(0, bytes.size() - (tail == 0 ? 0 : clusterBytes - tail));
}

// Reads the file in requests of `piece` bytes, each starting where the collected bytes end. The
// read fills the buffer and gives its count before append runs, so a short last read adds only
// what it delivered.
std::string ReadAll(const FatImage& image, const FatEntry& entry, std::size_t piece) {
  std::string bytes;
  std::string buffer(piece, '\0');
  FatFile file = image.OpenFile(entry);
  while (bytes.size() < entry.size) bytes.append(buffer, 0, file.Read(bytes.size(), buffer));
  return bytes;
}

// The names stay in the order of the directory's records. Tests rely on this to see which record a
// new file took.
std::vector<std::string> NamesOf(const std::vector<FatEntry>& entries) {
  std::vector<std::string> names;
  for (const FatEntry& e : entries) names.push_back(e.name);
  return names;
}

// The hand-made image in a file, opened for writing.
test::WrittenImage Writable(const HandMadeImage& made) {
  return test::WrittenImage(
      [&](const fs::path& path) {
        // The stream is a temporary that closes at the end of the statement, so the file is
        // complete when the callback returns.
        std::ofstream(path, std::ios::binary).write(made.bytes().data(), made.bytes().size());
      },
      0);
}

// Consistent by the independent reading, and by fsck.fat where it reads
// such a volume at all.
void ExpectClean(const test::WrittenImage& image, bool fsckReadsIt = true) {
  // The volume is read again from the file on disk, so the check does not rest on what the writer
  // holds in memory.
  const fuzz::reference::Reading reading =
      fuzz::reference::ReadVolume(test::FileBytes(image.path()));
  EXPECT_TRUE(reading.volume);
  EXPECT_EQ(fuzz::reference::ProblemsOf(reading), "");
  if (!fsckReadsIt) return;
  const test::FsckReport report = image.Fsck();
  EXPECT_EQ(report.status, 0) << report.output;
}

class HandMade : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so the tests can use the tools without
    // asking for them again.
    if (!test::HaveWriteTools()) GTEST_SKIP() << test::kNoWriteTools;
  }
};

TEST_F(HandMade, AFragmentedFileIsReadAlongItsChainAndGrowsIntoFreeClusters) {
  HandMadeImage made({});
  const std::string bytes = Numbered(6, 512, 100);
  // Six clusters in an order that goes back and forth. A reader that took them as adjacent, or
  // sorted them, would give other bytes.
  made.File(made.RootRecord(0), "ZICKZACKDAT", {10, 4, 12, 3, 11, 5}, bytes);
  {
    const FatImage image = test::OpenImageBytes(made.bytes());
    const FatEntry entry = *image.Find(FatDirectory::Root(), "zickzack.dat");
    // 700 crosses the cluster borders, 512 is exactly one cluster, and 65536 asks for more than
    // the whole file at once.
    for (const std::size_t piece : {std::size_t{700}, std::size_t{512}, std::size_t{1} << 16})
      EXPECT_EQ(ReadAll(image, entry, piece), bytes) << piece;
  }
  test::WrittenImage image = Writable(made);
  const FatEntry entry = *image.image().Find(FatDirectory::Root(), "ZICKZACK.DAT");
  // Opened this way the file keeps its contents, as the bytes read back below show.
  auto file = image.writer().OpenFile(FatDirectory::Root(), entry, false);
  const std::string more(1500, '+');
  // The last cluster holds 100 bytes and has room for 412 more. The other 1088 need three new
  // clusters.
  file->Write(bytes.size(), more);
  file->Close();
  ExpectClean(image);
  EXPECT_EQ(image.Mtools("mtype", {"::ZICKZACK.DAT"}), bytes + more);
  // The entry is looked up again, because the copy from before the write still has the old size.
  image.writer().DeleteFile(FatDirectory::Root(),
                            *image.image().Find(FatDirectory::Root(), "ZICKZACK.DAT"));
  // Every cluster is free again, so both the old chain and the three clusters added to it were
  // released.
  EXPECT_EQ(image.image().GetFreeSpace().availableUnits, made.clusters());
  ExpectClean(image);
}

// FAT12 at its most clusters, 4,084: the last one is cluster FF5, which a
// reader that took FF0 and above for chain ends would stop at.
TEST_F(HandMade, ADiskFullToItsLastClusterIsReadWholeAndTakesNothingMore) {
  HandMadeImage made({.totalSectors = 4110});
  ASSERT_EQ(made.clusters(), 4084u);
  // Clusters are numbered from 2, so the last of 4084 is 4085, or FF5.
  ASSERT_EQ(made.LastCluster(), 0xFF5u);
  std::vector<uint32_t> chain;
  // The loop ends with FF3, and the chain then goes to FF5 and back to FF4. FF5 thus stands in the
  // middle as a link that must be followed.
  for (uint32_t c = 2; c < 0xFF4; ++c) chain.push_back(c);
  chain.push_back(0xFF5);  // through the last cluster and back
  chain.push_back(0xFF4);
  const std::string bytes = Numbered(chain.size(), 512, 7);
  made.File(made.RootRecord(0), "VOLL    DAT", chain, bytes);
  {
    const FatImage image = test::OpenImageBytes(made.bytes());
    EXPECT_EQ(image.GetFreeSpace().availableUnits, 0);
    EXPECT_EQ(ReadAll(image, *image.Find(FatDirectory::Root(), "VOLL.DAT"), 16384), bytes);
  }
  test::WrittenImage image = Writable(made);
  // A new directory needs a cluster of its own, so it cannot even be created.
  EXPECT_EQ(FailureOf([&] { image.writer().MakeDirectory(FatDirectory::Root(), "NEU"); }),
            kPathFileAccessError);
  // An empty file needs only a record in the root directory, so creating it succeeds. Its first
  // byte needs a cluster, and that write fails.
  auto file = image.writer().CreateFile(FatDirectory::Root(), "NEU.TXT");
  EXPECT_EQ(FailureOf([&] { file->Write(0, "x"); }), kDeviceIoError);
  file->Close();
  // The failed write must leave the size at 0, or the entry would claim bytes that have no
  // cluster.
  EXPECT_EQ(image.image().Find(FatDirectory::Root(), "NEU.TXT")->size, 0u);
  EXPECT_EQ(image.Mtools("mtype", {"::VOLL.DAT"}), bytes);
  ExpectClean(image);
}

struct MostClusters {
  const char* name;
  test::HandMadeLayout layout;
  uint32_t clusters;
};

// googletest prints a parameter with this function where there is one, instead of dumping its
// bytes.
void PrintTo(const MostClusters& m, std::ostream* os) {
  *os << m.name;
}

class AtTheLimit : public HandMade, public ::testing::WithParamInterface<MostClusters> {};

// The most clusters of each type, every one marked bad but the last three:
// a new file takes those, and its chain runs through cluster numbers that
// a reader taking the highest values for reserved ones would not follow.
TEST_P(AtTheLimit, AFileTakesTheLastClustersOfTheVolume) {
  HandMadeImage made(GetParam().layout);
  ASSERT_EQ(made.clusters(), GetParam().clusters);
  // The mark for a bad cluster is 8 below the highest value: FF7 for FAT12 and FFF7 for FAT16.
  const uint32_t bad = made.EndOfChain() - 8;
  // Stops three short of the end: on the FAT12 volume 2 to FF2 are marked, and FF3, FF4 and FF5
  // stay free.
  for (uint32_t c = 2; c + 3 <= made.LastCluster(); ++c) made.SetFat(c, bad);
  test::WrittenImage image = Writable(made);
  // Two full clusters and 200 bytes need exactly the three that are left.
  const std::string bytes = Numbered(3, 512, 200);
  auto file = image.writer().CreateFile(FatDirectory::Root(), "LETZTE.DAT");
  file->Write(0, bytes);
  file->Close();
  const FatEntry entry = *image.image().Find(FatDirectory::Root(), "LETZTE.DAT");
  // With three clusters free and three needed, the file must begin at the first of them and leave
  // none over.
  EXPECT_EQ(entry.firstCluster, made.LastCluster() - 2);
  EXPECT_EQ(image.image().GetFreeSpace().availableUnits, 0);
  // Read through a new image made from the file on disk, so the chain must really have been
  // written there.
  EXPECT_EQ(ReadAll(test::OpenImageBytes(test::FileBytes(image.path())), entry, 700), bytes);
  EXPECT_EQ(image.Mtools("mtype", {"::LETZTE.DAT"}), bytes);
  ExpectClean(image);
}

// The FAT16 volume has 65524 clusters, so its last one is 65525, or FFF5, as close to the reserved
// values as FF5 is in FAT12.
INSTANTIATE_TEST_SUITE_P(
    Types, AtTheLimit,
    ::testing::Values(MostClusters{"Fat12", {.totalSectors = 4110}, 4084},
                      MostClusters{"Fat16", {.rootEntries = 512, .totalSectors = 66069}, 65524}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HandMade, NamesWithOneAndTwoLetterExtensionsAreTheirOwn) {
  HandMadeImage made({});
  // A record holds 8 bytes of name and 3 of extension, filled with blanks and without a dot. Each
  // file contains its own name, which shows which record a lookup reached.
  made.File(made.RootRecord(0), "A       B  ", {2}, "A.B");
  made.File(made.RootRecord(1), "AB      CD ", {3}, "AB.CD");
  made.File(made.RootRecord(2), "A          ", {4}, "A");
  made.File(made.RootRecord(3), "ABC     D  ", {5}, "ABC.D");
  {
    const FatImage image = test::OpenImageBytes(made.bytes());
    EXPECT_EQ(NamesOf(image.List(FatDirectory::Root())),
              (std::vector<std::string>{"A.B", "AB.CD", "A", "ABC.D"}));
    for (const char* name : {"a", "A.B", "ab.cd", "ABC.D"}) {
      const std::optional<FatEntry> found = image.Find(FatDirectory::Root(), name);
      ASSERT_TRUE(found) << name;
      EXPECT_EQ(ReadAll(image, *found, 512), DosUpper(name)) << name;
    }
    // Names that differ from an existing one only in the extension or its length must not match.
    for (const char* name : {"AB", "AB.C", "A.BC", "ABC"})
      EXPECT_FALSE(image.Find(FatDirectory::Root(), name)) << name;
  }
  test::WrittenImage image = Writable(made);
  // This frees record 2 in the middle. The first new file takes it, and the second goes behind the
  // last record.
  image.writer().DeleteFile(FatDirectory::Root(), *image.image().Find(FatDirectory::Root(), "A"));
  for (const char* name : {"x.y", "XY.Z"}) {
    auto file = image.writer().CreateFile(FatDirectory::Root(), name);
    file->Write(0, DosUpper(name));
    file->Close();
  }
  EXPECT_EQ(NamesOf(image.image().List(FatDirectory::Root())),
            (std::vector<std::string>{"A.B", "AB.CD", "X.Y", "ABC.D", "XY.Z"}));
  // The record holds the name in upper case and filled with blanks, with nothing left over from
  // the deleted entry.
  EXPECT_EQ(test::FileBytes(image.path(), made.RootRecord(2), 11), "X       Y  ");
  EXPECT_EQ(image.Mtools("mtype", {"::XY.Z"}), "XY.Z");
  EXPECT_EQ(image.Mtools("mtype", {"::A.B"}), "A.B");
  ExpectClean(image);
}

TEST_F(HandMade, AHiddenOnlyAndASystemOnlyFileAreOpenedByNameButNeverListed) {
  HandMadeImage made({});
  // The last argument is the attribute byte: 02 is hidden and 04 is system, each set without the
  // other.
  made.File(made.RootRecord(0), "VERSTECKTXT", {2}, "nur versteckt", 0x02);
  made.File(made.RootRecord(1), "SYSTEM  DAT", {3}, "nur System", 0x04);
  made.File(made.RootRecord(2), "SICHTBARTXT", {4}, "sichtbar");
  {
    const FatImage image = test::OpenImageBytes(made.bytes());
    EXPECT_EQ(NamesOf(image.List(FatDirectory::Root())),
              (std::vector<std::string>{"SICHTBAR.TXT"}));
    // Leaving a file out of the list must not keep it from being found by its name.
    EXPECT_EQ(ReadAll(image, *image.Find(FatDirectory::Root(), "versteck.txt"), 512),
              "nur versteckt");
    EXPECT_EQ(ReadAll(image, *image.Find(FatDirectory::Root(), "SYSTEM.DAT"), 512), "nur System");
  }
  test::WrittenImage image = Writable(made);
  const FatDirectory root = FatDirectory::Root();
  FatWriter& w = image.writer();
  for (const char* name : {"VERSTECK.TXT", "SYSTEM.DAT"}) {
    const FatEntry entry = *image.image().Find(root, name);
    EXPECT_EQ(FailureOf([&] { w.OpenFile(root, entry, true); }), kPathFileAccessError) << name;
    EXPECT_EQ(FailureOf([&] { w.CreateFile(root, name); }), kPathFileAccessError) << name;
    // Deleting gives another failure than opening or creating does: the file counts as not found.
    EXPECT_EQ(FailureOf([&] { w.DeleteFile(root, entry); }), kPathNotFound) << name;
  }
  // The refused calls, CreateFile among them, must not have emptied the file.
  EXPECT_EQ(image.Mtools("mtype", {"::VERSTECK.TXT"}), "nur versteckt");
  ExpectClean(image);
}

TEST_F(HandMade, EntriesBehindTheEndMarkAreNotThereAndStayAway) {
  HandMadeImage made({});
  made.File(made.RootRecord(0), "A       TXT", {2}, "a");
  // Record 1 is the end mark; behind it an entry with a chain of its own.
  made.File(made.RootRecord(2), "GEIST   TXT", {20, 21}, Numbered(2, 512));
  {
    const FatImage image = test::OpenImageBytes(made.bytes());
    // The listing stops at the empty record 1 and never looks at record 2. Find must stop there as
    // well.
    EXPECT_EQ(NamesOf(image.List(FatDirectory::Root())), (std::vector<std::string>{"A.TXT"}));
    EXPECT_FALSE(image.Find(FatDirectory::Root(), "GEIST.TXT"));
  }
  test::WrittenImage image = Writable(made);
  // The new file takes record 1, which was the end mark. Unless record 2 becomes the new end mark,
  // GEIST.TXT would appear in the directory.
  image.writer().CreateFile(FatDirectory::Root(), "NEU.TXT")->Close();
  EXPECT_EQ(NamesOf(image.image().List(FatDirectory::Root())),
            (std::vector<std::string>{"A.TXT", "NEU.TXT"}));
  // The end mark moved on with the new entry; the clusters of what lay
  // behind it, which nothing reaches, are free again.
  EXPECT_EQ(test::FileBytes(image.path(), made.RootRecord(2), 1), std::string(1, '\0'));
  // Only A.TXT holds a cluster, as NEU.TXT is empty and the two clusters of GEIST.TXT count as
  // free.
  EXPECT_EQ(image.image().GetFreeSpace().availableUnits, made.clusters() - 1);
  ExpectClean(image);
}

struct RootLayout {
  const char* name;
  test::HandMadeLayout layout;
};

void PrintTo(const RootLayout& r, std::ostream* os) {
  *os << r.name;
}

class OddRootDirectory : public HandMade, public ::testing::WithParamInterface<RootLayout> {};

TEST_P(OddRootDirectory, KeepsTheDataWhereTheSectorsBehindItBegin) {
  const test::HandMadeLayout& layout = GetParam().layout;
  HandMadeImage made(layout);
  // Makes sure that the layout is an odd one: 40 entries of 32 bytes are 1280 bytes, which fill
  // one sector of 1024 and 256 bytes of a second.
  ASSERT_NE(layout.rootEntries * 32 % layout.bytesPerSector, 0u);
  const std::string bytes = Numbered(2, made.ClusterBytes(), 5);
  made.File(made.RootRecord(0), "ERSTE   DAT", {2, 3}, bytes);
  {
    const FatImage image = test::OpenImageBytes(made.bytes());
    // The data begins after the whole last sector of the root, not right behind its last entry.
    // Rounding down would move every cluster.
    EXPECT_EQ(image.geometry().dataOffset, made.DataOffset());
    EXPECT_EQ(ReadAll(image, *image.Find(FatDirectory::Root(), "ERSTE.DAT"), 700), bytes);
  }
  test::WrittenImage image = Writable(made);
  // Record 0 is taken by ERSTE.DAT, so the files from F1 on fill the root to its last record.
  for (uint32_t i = 1; i < layout.rootEntries; ++i) {
    auto file = image.writer().CreateFile(FatDirectory::Root(), "F" + std::to_string(i));
    file->Write(0, "f" + std::to_string(i));
    file->Close();
  }
  // The root directory has a fixed size here and cannot grow, so one more file is refused although
  // clusters may still be free.
  EXPECT_EQ(FailureOf([&] { image.writer().CreateFile(FatDirectory::Root(), "ZUVIEL"); }),
            kPathFileAccessError);
  // mtools takes such a root for one sector less, and fsck.fat refuses to
  // check it, so the bytes are looked at where DOS has them: cluster 2
  // right behind the root's last sector.
  EXPECT_EQ(test::FileBytes(image.path(), made.ClusterOffset(2), bytes.size()), bytes);
  const uint32_t last = layout.rootEntries - 1;
  // The last file is checked because its record is the one nearest to the data: a wrong border
  // would show there first.
  const FatEntry entry = *image.image().Find(FatDirectory::Root(), "F" + std::to_string(last));
  EXPECT_EQ(test::FileBytes(image.path(), made.ClusterOffset(entry.firstCluster), entry.size),
            "f" + std::to_string(last));
  const fuzz::reference::Reading reading =
      fuzz::reference::ReadVolume(test::FileBytes(image.path()));
  // ERSTE.DAT and the files F1 onwards make exactly as many entries as the root can hold.
  EXPECT_EQ(reading.tree.size(), layout.rootEntries);
  EXPECT_EQ(reading.tree.at("\\ERSTE.DAT").bytes, bytes);
  ExpectClean(image, false);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, OddRootDirectory,
    ::testing::Values(RootLayout{"TwentyEntries", {.rootEntries = 20}},
                      RootLayout{"FortyEntriesOf1024ByteSectors",
                                 {.bytesPerSector = 1024, .rootEntries = 40, .totalSectors = 300}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HandMade, ANameWhoseFirstByteIsStoredAs05IsReadWithE5) {
  HandMadeImage made({});
  // E5 as the first byte of a record marks it as deleted, so a name that really begins with E5 is
  // stored with 05 there.
  made.File(made.RootRecord(0), "\x05RGER   TXT", {2}, "Sigma");
  const Text name = "\xE5RGER.TXT";
  {
    const FatImage image = test::OpenImageBytes(made.bytes());
    EXPECT_EQ(NamesOf(image.List(FatDirectory::Root())), (std::vector<std::string>{name}));
    EXPECT_EQ(ReadAll(image, *image.Find(FatDirectory::Root(), "\xE5rger.txt"), 512), "Sigma");
  }
  test::WrittenImage image = Writable(made);
  image.writer().DeleteFile(FatDirectory::Root(), *image.image().Find(FatDirectory::Root(), name));
  EXPECT_TRUE(image.image().List(FatDirectory::Root()).empty());
  // After the delete the byte is a real E5, the mark of a free record, and no longer the 05 that
  // stood for a letter.
  EXPECT_EQ(test::FileBytes(image.path(), made.RootRecord(0), 1), "\xE5");
  ExpectClean(image);
}

}  // namespace
}  // namespace kolm::dos
