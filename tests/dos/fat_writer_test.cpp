// Writing FAT images as DOS writes its disks, on fresh images of the three
// kinds people keep (a 1.44 MB diskette by mformat, a 720 KB one by
// mkfs.fat, the FAT16 partition of a hard-disk image): what is written is
// what fsck.fat finds clean and mtools reads back, with DOS's names,
// attributes and stamps, and DOS's refusals.
#include "dos/fat_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/failure.h"
#include "support/pattern.h"
#include "support/written_images.h"

namespace kolm::dos {
namespace {

namespace fs = std::filesystem;

using test::FailureOf;
using test::kWriteStamp;

using test::Pattern;

// Writes a file as the copy does: the length modulo 32768 first, then
// pieces of 16384 bytes.
void WriteInPieces(FatWriteFile& file, const std::string& bytes) {
  // For 100000 bytes the remainder is 100000 % 32768 = 1696, so the first write takes 1696 bytes
  // and six pieces of 16384 follow from there. An empty string gives no write at all.
  std::size_t at = 0;
  const std::size_t first = bytes.size() % 32768;
  // A length that is a multiple of 32768 has no remainder, and the loop then starts at 0 with full
  // pieces.
  if (first > 0) file.Write(0, std::string_view(bytes).substr(0, first));
  for (at = first; at < bytes.size(); at += 16384)
    file.Write(at, std::string_view(bytes).substr(at, 16384));
}

// Reads by the length in the directory entry. A read may bring fewer bytes than asked for, so the
// loop adds up what came and asks for the rest until the whole length is there.
std::string ReadAll(const FatImage& image, const FatEntry& entry) {
  std::string bytes(entry.size, '\0');
  FatFile file = image.OpenFile(entry);
  std::size_t done = 0;
  while (done < bytes.size()) done += file.Read(done, std::span(bytes).subspan(done));
  return bytes;
}

// The image as a reader that opens it afresh sees it: what reached the file.
FatImage Reread(const test::WrittenImage& written) {
  // A descriptor of its own, so that the check does not go through the writer's open image.
  const int fd = ::open(written.path().c_str(), O_RDONLY | O_CLOEXEC);
  // Closes the descriptor when the function returns, which is after the FatImage has been built
  // from it. Callers go on reading from the returned image, so it must not depend on this
  // descriptor staying open.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  return FatImage(fd);
}

// fsck.fat's status 0 means it found nothing to repair; its output is shown when the check fails.
void ExpectClean(const test::WrittenImage& image) {
  const test::FsckReport report = image.Fsck();
  EXPECT_EQ(report.status, 0) << report.output;
}

// Each test runs once per target format, on an image made for it alone, so tests may fill the disk
// or the root directory without touching each other.
class WriteImage : public ::testing::TestWithParam<test::TargetFormat> {
 protected:
  void SetUp() override {
    // The skip returns from SetUp before the image is made, and gtest then does not run the test
    // body; image() and writer() are therefore only reached with image_ set.
    if (!test::HaveWriteTools()) GTEST_SKIP() << test::kNoWriteTools;
    image_.emplace(GetParam());
  }
  test::WrittenImage& image() { return *image_; }
  FatWriter& writer() { return image_->writer(); }
  std::optional<FatEntry> Find(const FatDirectory& directory, std::string_view name) {
    return image_->image().Find(directory, name);
  }
  // The entry is looked up again after the close, because the length and first cluster are only
  // settled once the bytes are written. A later OpenFile or DeleteFile needs such an entry, not
  // one from before the writing.
  FatEntry Made(std::string_view name, const std::string& bytes,
                const FatDirectory& directory = FatDirectory::Root()) {
    auto file = writer().CreateFile(directory, name);
    WriteInPieces(*file, bytes);
    file->Close();
    return *Find(directory, name);
  }

  std::optional<test::WrittenImage> image_;
};

TEST_P(WriteImage, AFileWrittenInTheCopysPiecesIsWhatMtoolsReadsBack) {
  const std::string bytes = Pattern(100000, 1);
  auto file = writer().CreateFile(FatDirectory::Root(), "kolm-dat.exe");
  WriteInPieces(*file, bytes);
  // A FAT time keeps the hour from bit 11 up, and a date keeps the years since 1980 from bit 9,
  // the month from bit 5 and the day below. This is 12:00 on 1996-05-14, as mdir must list it
  // below.
  const FatStamp source{12 << 11, (1996 - 1980) << 9 | 5 << 5 | 14};
  // The stamp is given after the last write and before the close, and must survive the close.
  file->SetStamp(source);
  file->Close();

  ExpectClean(image());
  EXPECT_EQ(image().Mtools("mtype", {"::KOLM-DAT.EXE"}), bytes);
  const std::string listing = image().Mtools("mdir", {"::KOLM-DAT.EXE"});
  EXPECT_NE(listing.find("KOLM-DAT EXE    100000 1996-05-14  12:00"), std::string::npos) << listing;
  EXPECT_NE(image().Mtools("mattrib", {"::KOLM-DAT.EXE"}).find("  A  "), std::string::npos);
  const FatImage reread = Reread(image());
  const std::optional<FatEntry> entry = reread.Find(FatDirectory::Root(), "KOLM-DAT.EXE");
  ASSERT_TRUE(entry);
  // The record holds the name as 8 + 3 characters without the dot. KOLM-DAT fills all eight, so no
  // padding shows between name and extension.
  EXPECT_EQ(std::string(entry->stored.data(), 11), "KOLM-DATEXE");
  EXPECT_EQ(entry->attributes, kFatArchive);
  EXPECT_EQ(ReadAll(reread, *entry), bytes);
}

TEST_P(WriteImage, AFileWithoutAStampOfItsOwnGetsTheTimeOfItsWriting) {
  Made("A.TXT", "Hallo\r\n");
  const std::optional<FatEntry> entry = Find(FatDirectory::Root(), "A.TXT");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->time, kWriteStamp.time);
  EXPECT_EQ(entry->date, kWriteStamp.date);
  EXPECT_NE(image().Mtools("mdir", {"::A.TXT"}).find("2004-03-03  10:20"), std::string::npos);
}

// No write happens between creating and closing, so no cluster may be taken; FAT marks that with
// first cluster 0.
TEST_P(WriteImage, AnEmptyFileHasNoCluster) {
  writer().CreateFile(FatDirectory::Root(), "LEER.DAT")->Close();
  const std::optional<FatEntry> entry = Find(FatDirectory::Root(), "LEER.DAT");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->size, 0u);
  EXPECT_EQ(entry->firstCluster, 0u);
  ExpectClean(image());
}

TEST_P(WriteImage, DirectoriesAreMadeWithTheirDotEntriesAndRemovedOnlyWhenEmpty) {
  // Compared with the count at the end. The root of these volumes has a fixed size and takes no
  // clusters for new entries, so the count must come back exactly once both directories and the
  // file are gone.
  const uint32_t freeBefore = image().image().GetFreeSpace().availableUnits;
  const FatEntry kolm = writer().MakeDirectory(FatDirectory::Root(), "kolm-dat");
  EXPECT_EQ(kolm.name, "KOLM-DAT");
  const FatEntry ergebnis = writer().MakeDirectory(FatDirectory::Of(kolm), "ERGEBNIS");
  Made("INST-SPR.BAT", "@ECHO OFF\r\n", FatDirectory::Of(ergebnis));
  ExpectClean(image());  // fsck.fat checks "." and ".." of each
  EXPECT_NE(image().Mtools("mdir", {"::KOLM-DAT/ERGEBNIS"}).find("INST-SPR BAT"),
            std::string::npos);

  const FatDirectory inKolm = FatDirectory::Of(kolm);
  // ERGEBNIS still holds INST-SPR.BAT, so it is refused. The removal then goes from the inside
  // out: the file, ERGEBNIS, and last KOLM-DAT, each empty by its turn.
  EXPECT_EQ(FailureOf([&] { writer().RemoveDirectory(inKolm, ergebnis); }), kPathFileAccessError);
  writer().DeleteFile(FatDirectory::Of(ergebnis),
                      *Find(FatDirectory::Of(ergebnis), "INST-SPR.BAT"));
  writer().RemoveDirectory(inKolm, ergebnis);
  writer().RemoveDirectory(FatDirectory::Root(), kolm);
  EXPECT_FALSE(Find(FatDirectory::Root(), "KOLM-DAT"));
  EXPECT_EQ(image().image().GetFreeSpace().availableUnits, freeBefore);
  ExpectClean(image());
}

TEST_P(WriteImage, TruncatingAndDeletingGiveTheClustersBack) {
  const uint32_t freeBefore = image().image().GetFreeSpace().availableUnits;
  const FatEntry big = Made("GROSS.DAT", Pattern(70000, 2));
  EXPECT_LT(image().image().GetFreeSpace().availableUnits, freeBefore);

  // The last argument asks for truncation. The old chain is given back at the opening itself, so
  // the free count is already restored before anything is written or closed.
  auto file = writer().OpenFile(FatDirectory::Root(), big, true);
  EXPECT_EQ(file->size(), 0u);
  EXPECT_EQ(image().image().GetFreeSpace().availableUnits, freeBefore);
  const std::string small = Pattern(3000, 3);
  WriteInPieces(*file, small);
  file->Close();
  ExpectClean(image());
  EXPECT_EQ(image().Mtools("mtype", {"::GROSS.DAT"}), small);

  // Looked up anew, since the entry in big still tells the length and chain from before the
  // truncation.
  writer().DeleteFile(FatDirectory::Root(), *Find(FatDirectory::Root(), "GROSS.DAT"));
  EXPECT_FALSE(Find(FatDirectory::Root(), "GROSS.DAT"));
  EXPECT_EQ(image().image().GetFreeSpace().availableUnits, freeBefore);
  ExpectClean(image());
}

TEST_P(WriteImage, AFileOpenedWithoutTruncationIsOverwrittenAndExtended) {
  const std::string first = Pattern(5000, 4);
  const FatEntry entry = Made("TEIL.DAT", first);
  auto file = writer().OpenFile(FatDirectory::Root(), entry, false);
  std::string read(first.size(), '\0');
  EXPECT_EQ(file->Read(0, read), first.size());
  EXPECT_EQ(read, first);
  const std::string more = Pattern(40000, 5);
  // Overwrites bytes 1000 to 4999 and runs on past the old end. The file grows from 5000 to 41000
  // bytes, of which the first 1000 are the old ones.
  file->Write(1000, more);
  file->Close();
  ExpectClean(image());
  EXPECT_EQ(image().Mtools("mtype", {"::TEIL.DAT"}), first.substr(0, 1000) + more);
}

TEST_P(WriteImage, ASubdirectoryGrowsByAZeroedClusterWhenItIsFull) {
  const FatEntry spektrum = writer().MakeDirectory(FatDirectory::Root(), "SPEKTRUM");
  const FatDirectory inside = FatDirectory::Of(spektrum);
  // Twice as many entries as the first cluster holds besides "." and "..",
  // every 16th with bytes (the others take no cluster, so that they fit
  // where clusters are large).
  const std::size_t perCluster = image().image().geometry().ClusterBytes() / 32;
  // The length differs from file to file (100 bytes for the first, 116 for number 16), so contents
  // taken from the wrong entry would show.
  const auto contents = [](std::size_t i) {
    return i % 16 == 0 ? Pattern(100 + i, static_cast<unsigned>(i)) : std::string();
  };
  std::vector<std::string> names;
  // With clusters of 512 bytes there are 16 entries in each, so 32 files are made. With the two
  // dot entries that is 34 records, which need three clusters: the directory grows twice.
  for (std::size_t i = 0; i < 2 * perCluster; ++i) {
    names.push_back("SP" + std::to_string(i) + ".SPC");
    Made(names.back(), contents(i), inside);
  }
  const std::vector<FatEntry> listed = image().image().List(inside);
  // Stale bytes in a new cluster would be listed as further entries, which is why it has to be
  // zeroed. The count must hold before the names are compared by index.
  ASSERT_EQ(listed.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(listed[i].name, names[i]);
  ExpectClean(image());
  // File number perCluster lies beyond the first cluster, so mtools must follow the directory's
  // chain to find it. The number is a multiple of 16, so the file has bytes to compare.
  EXPECT_EQ(image().Mtools("mtype", {"::SPEKTRUM/SP" + std::to_string(perCluster) + ".SPC"}),
            contents(perCluster));
}

TEST_P(WriteImage, AFullRootDirectoryIsRefusedAsDosRefusesIt) {
  // The root holds the volume label and room for the rest.
  const uint32_t slots = image().image().geometry().rootEntries;
  // One slot less than the root has, since the label takes one: 224 slots would give F0 to F222.
  for (uint32_t i = 0; i + 1 < slots; ++i)
    writer().CreateFile(FatDirectory::Root(), "F" + std::to_string(i))->Close();
  EXPECT_EQ(FailureOf([&] { writer().CreateFile(FatDirectory::Root(), "ZUVIEL"); }),
            kPathFileAccessError);
  EXPECT_EQ(FailureOf([&] { writer().MakeDirectory(FatDirectory::Root(), "ZUVIEL"); }),
            kPathFileAccessError);
  ExpectClean(image());
  // A deleted entry makes room again.
  writer().DeleteFile(FatDirectory::Root(), *Find(FatDirectory::Root(), "F7"));
  writer().CreateFile(FatDirectory::Root(), "PLATZ")->Close();
  // PLATZ must take the very record F7 left. The listing leaves out the label and keeps the order
  // of the records, so index 7 is that place.
  EXPECT_EQ(image().image().List(FatDirectory::Root())[7].name, "PLATZ");
  ExpectClean(image());
}

TEST_P(WriteImage, AFullDiskFailsTheWriteAndKeepsWhatFitWithAChainAndLengthThatAgree) {
  const uint64_t clusterBytes = image().image().geometry().ClusterBytes();
  const uint64_t free = image().image().FreeBytes();
  // More than fits by three clusters and 7 bytes. The entry in the root takes no cluster, so the
  // file can get exactly the free bytes counted before it was created.
  const std::string bytes = Pattern(static_cast<std::size_t>(free + 3 * clusterBytes + 7), 6);
  auto file = writer().CreateFile(FatDirectory::Root(), "VOLL.DAT");
  EXPECT_EQ(FailureOf([&] { file->Write(0, bytes); }), kDeviceIoError);
  // The write fails, yet the part that fitted counts as written, and the close must record that
  // length.
  EXPECT_EQ(file->size(), free);
  file->Close();
  EXPECT_EQ(image().image().GetFreeSpace().availableUnits, 0);
  ExpectClean(image());
  EXPECT_EQ(image().Mtools("mtype", {"::VOLL.DAT"}), bytes.substr(0, free));
  // Nothing more fits: a directory, and a byte of a new file.
  EXPECT_EQ(FailureOf([&] { writer().MakeDirectory(FatDirectory::Root(), "NEU"); }),
            kPathFileAccessError);
  // Creating still succeeds on a full disk, because an empty file needs only a root entry. The
  // first byte asks for a cluster, and that fails.
  auto more = writer().CreateFile(FatDirectory::Root(), "NOCH.EIN");
  EXPECT_EQ(FailureOf([&] { more->Write(0, "x"); }), kDeviceIoError);
  more->Close();
  ExpectClean(image());
}

TEST_P(WriteImage, WhatDosRefusesIsRefused) {
  const FatEntry file = Made("DATEI.TXT", "x");
  const FatEntry folder = writer().MakeDirectory(FatDirectory::Root(), "ORDNER");
  struct Refusal {
    const char* what;
    std::function<void()> operation;
    int failure;
  };
  const FatDirectory root = FatDirectory::Root();
  // The same mistake fails differently by operation: a name DOS cannot write is a bad file name
  // for a file, but a path not found for a directory.
  const std::vector<Refusal> refusals = {
      {"an existing name for a file", [&] { writer().CreateFile(root, "datei.txt"); },
       kPathFileAccessError},
      {"an existing name for a directory", [&] { writer().MakeDirectory(root, "DATEI.TXT"); },
       kPathFileAccessError},
      {"a device name", [&] { writer().CreateFile(root, "NUL.TXT"); }, kPathFileAccessError},
      {"a device name for a directory", [&] { writer().MakeDirectory(root, "COM1"); },
       kPathFileAccessError},
      {"a name DOS cannot write", [&] { writer().CreateFile(root, "ZU-LANGER.NAME"); },
       kBadFileName},
      {"a directory name DOS cannot write", [&] { writer().MakeDirectory(root, "A+B"); },
       kPathNotFound},
      {"a directory opened as a file", [&] { writer().OpenFile(root, folder, true); },
       kPathFileAccessError},
      {"a directory deleted as a file", [&] { writer().DeleteFile(root, folder); },
       kPathFileAccessError},
      {"a file removed as a directory", [&] { writer().RemoveDirectory(root, file); },
       kPathNotFound},
      {"an entry of another directory",
       [&] { writer().DeleteFile(FatDirectory::Of(folder), file); }, kPathNotFound},
  };
  for (const Refusal& r : refusals) EXPECT_EQ(FailureOf(r.operation), r.failure) << r.what;
  ExpectClean(image());
  // Only DATEI.TXT and ORDNER remain, so no refused operation left an entry behind.
  EXPECT_EQ(image().image().List(root).size(), 2u);
}

TEST_P(WriteImage, AReadOnlyFileAndAFileOpenForWritingAreNotChanged) {
  const FatEntry file = Made("SCHUTZ.TXT", "x");
  image().Mtools("mattrib", {"+r", "::SCHUTZ.TXT"});
  // Looked up after mattrib has changed the image, so that the entry carries the read-only
  // attribute.
  const FatEntry locked = *Find(FatDirectory::Root(), "SCHUTZ.TXT");
  const FatDirectory root = FatDirectory::Root();
  EXPECT_EQ(FailureOf([&] { writer().OpenFile(root, locked, false); }), kPathFileAccessError);
  EXPECT_EQ(FailureOf([&] { writer().DeleteFile(root, locked); }), kPathFileAccessError);

  const FatEntry open = Made("OFFEN.TXT", "y");
  // While this handle is open, the file can be neither opened again nor deleted. The close lifts
  // that, and the same entry then serves for the delete.
  auto handle = writer().OpenFile(root, open, false);
  EXPECT_EQ(FailureOf([&] { writer().OpenFile(root, open, true); }), kPathFileAccessError);
  EXPECT_EQ(FailureOf([&] { writer().DeleteFile(root, open); }), kPathFileAccessError);
  handle->Close();
  writer().DeleteFile(root, open);
  ExpectClean(image());
}

TEST_P(WriteImage, AnEntryThatIsGoneIsNotWrittenThroughAnOldLookUp) {
  const FatEntry old = Made("ALT.TXT", Pattern(2000, 7));
  writer().DeleteFile(FatDirectory::Root(), old);
  Made("NEU.TXT", Pattern(3000, 8));  // takes the deleted record
  // The old entry points at a record that now belongs to NEU.TXT. The writer has to notice that
  // the record is no longer the one looked up; otherwise it would free or truncate the new file's
  // chain.
  EXPECT_EQ(FailureOf([&] { writer().DeleteFile(FatDirectory::Root(), old); }), kPathNotFound);
  EXPECT_EQ(FailureOf([&] { writer().OpenFile(FatDirectory::Root(), old, true); }),
            kPathFileAccessError);
  EXPECT_EQ(image().Mtools("mtype", {"::NEU.TXT"}), Pattern(3000, 8));
  ExpectClean(image());
}

TEST_P(WriteImage, LongNamePartsAreDeletedWithTheirFile) {
  const fs::path host = image().folder() / "Langer Name.txt";
  // The stream is a temporary, closed at the end of this statement, so the bytes are on the host
  // before mcopy reads them.
  std::ofstream(host) << "lang";
  image().Mtools("mcopy", {host.string(), "::"});
  // The long name is kept in extra records beside this short one, and deleting by the short entry
  // has to remove those too.
  const std::optional<FatEntry> entry = Find(FatDirectory::Root(), "LANGER~1.TXT");
  ASSERT_TRUE(entry);
  writer().DeleteFile(FatDirectory::Root(), *entry);
  ExpectClean(image());  // no orphaned long-name part
}

TEST_P(WriteImage, ANameThatStartsWithE5IsStoredAs05) {
  // In a FAT directory a first byte of E5 marks a deleted entry, so a name that really starts with
  // it is stored with 05 and turned back when read.
  const Text name = "\xE5RGER.TXT";  // CP437 σ
  Made(name, "x");
  const std::optional<FatEntry> entry = Find(FatDirectory::Root(), name);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->name, name);
  // The record's position counts from the start of the volume, so the volume's offset in the image
  // file is added.
  EXPECT_EQ(test::FileBytes(image().path(), image().offset() + entry->record, 1), "\x05");
  ExpectClean(image());
}

INSTANTIATE_TEST_SUITE_P(Formats, WriteImage, ::testing::ValuesIn(test::TargetFormats()),
                         [](const auto& info) { return std::string(info.param.name); });

// --- FAT12's packed entries --------------------------------------------------

// The 12-bit entry of a cluster, read from the image's first FAT.
uint32_t Fat12EntryInImage(const std::string& image, const FatGeometry& g, uint32_t cluster) {
  // Two entries share three bytes, so a cluster's entry starts at byte cluster * 3 / 2. An even
  // cluster takes the low 12 bits of the pair read there, an odd one the high 12. Cluster 341
  // starts at byte 511 and is odd; 682 starts at byte 1023 and is even.
  const std::size_t at = g.fatOffset + cluster * 3 / 2;
  const uint32_t pair = static_cast<uint8_t>(image[at]) |
                        static_cast<uint32_t>(static_cast<uint8_t>(image[at + 1])) << 8;
  return cluster % 2 == 0 ? pair & 0xFFF : pair >> 4;
}

TEST(WriteFat12, EntriesThatStraddleASectorBoundaryAreWrittenWhole) {
  if (!test::HaveWriteTools()) GTEST_SKIP() << test::kNoWriteTools;
  test::WrittenImage image(test::TargetFormats()[0]);
  // Clusters 341 and 682 have entries across the ends of the FAT's first
  // and second sectors (bytes 511 and 512, 1023 and 1024): a file from
  // cluster 2 to past 700 runs over both.
  const std::string bytes = Pattern(710 * 512, 9);
  // With 512-byte clusters on a fresh volume the 710 clusters run from 2 to 711 without a gap.
  // Each entry therefore names the next cluster, and 711 holds the end mark 0xFFF.
  auto file = image.writer().CreateFile(FatDirectory::Root(), "QUER.DAT");
  WriteInPieces(*file, bytes);
  file->Close();
  const std::string raw = test::FileBytes(image.path());
  const FatGeometry& g = image.image().geometry();
  for (const uint32_t cluster : {340u, 341u, 342u, 681u, 682u, 683u})
    EXPECT_EQ(Fat12EntryInImage(raw, g, cluster), cluster + 1) << cluster;
  EXPECT_EQ(Fat12EntryInImage(raw, g, 711), 0xFFFu);
  // Both copies alike.
  EXPECT_EQ(raw.substr(g.fatOffset, g.fatBytes), raw.substr(g.fatOffset + g.fatBytes, g.fatBytes));
  ExpectClean(image);
  EXPECT_EQ(image.Mtools("mtype", {"::QUER.DAT"}), bytes);
}

// --- The partition of a hard-disk image ----------------------------------------

TEST(WritePartition, NothingOutsideThePartitionIsWritten) {
  if (!test::HaveWriteTools()) GTEST_SKIP() << test::kNoWriteTools;
  test::WrittenImage image(test::TargetFormats()[2]);
  const std::string before = test::FileBytes(image.path());
  const FatEntry folder = image.writer().MakeDirectory(FatDirectory::Root(), "KOLM-DAT");
  auto file = image.writer().CreateFile(FatDirectory::Of(folder), "KOLM-DAT.EXE");
  WriteInPieces(*file, Pattern(300000, 10));
  file->Close();
  const std::string after = test::FileBytes(image.path());
  // The sizes must agree before the parts are compared: a write must not lengthen the image file.
  ASSERT_EQ(after.size(), before.size());
  const std::size_t start = image.offset();
  EXPECT_EQ(after.substr(0, start), before.substr(0, start));
  // Shows that the writes did reach the partition; without it the check above would also pass if
  // nothing had been written.
  EXPECT_NE(after.substr(start), before.substr(start));
  ExpectClean(image);
}

// --- Images that are not written -----------------------------------------------

TEST(WriteRefused, AnImageOpenForReadingOnlyIsWriteProtected) {
  if (!test::HaveWriteTools()) GTEST_SKIP() << test::kNoWriteTools;
  test::WrittenImage written(test::TargetFormats()[0]);
  written.Close();
  const int fd = ::open(written.path().c_str(), O_RDONLY | O_CLOEXEC);
  // Writing is asked for, but the descriptor was opened for reading only, and that decides. The
  // reason is kept in the image, so it can still be asked for after the descriptor is closed.
  const FatImage image(fd, {.writable = true});
  ::close(fd);
  EXPECT_FALSE(image.Writable());
  EXPECT_EQ(image.WriteRefusal(), "the image is open for reading only");
  // A writer can be built on such an image; the refusal comes with each operation, as permission
  // denied.
  FatWriter writer(image, [] { return kWriteStamp; });
  EXPECT_EQ(FailureOf([&] { writer.CreateFile(FatDirectory::Root(), "A"); }), kPermissionDenied);
  EXPECT_EQ(FailureOf([&] { writer.MakeDirectory(FatDirectory::Root(), "A"); }), kPermissionDenied);
}

}  // namespace
}  // namespace kolm::dos
