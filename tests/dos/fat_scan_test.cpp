// Before an image is written the whole volume is walked: what an
// interrupted writer leaves is repaired at the first write (so that the run
// after it ends clean), and damage that a write could make worse keeps the
// image from being written at all.
#include "dos/fat_scan.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/failure.h"
#include "dos/fat_writer.h"
#include "support/sample_images.h"
#include "support/written_images.h"

namespace kolm::dos {
namespace {

using test::FailureOf;
using test::PutLe16;

// Where things lie in a diskette image with a few files and a directory.
struct Layout {
  FatGeometry geometry;
  FatEntry one;     // EINS.TXT, one cluster
  FatEntry three;   // DREI.DAT, three clusters
  FatEntry folder;  // ORDNER
  FatEntry empty;   // LEER.TXT, no cluster
};

void SetFat12(std::string& b, const FatGeometry& g, uint32_t copy, uint32_t cluster,
              uint32_t value) {
  const std::size_t at = g.fatOffset + copy * g.fatBytes + cluster * 3 / 2;
  const uint32_t pair = static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8;
  const uint32_t next = cluster % 2 == 0 ? (pair & 0xF000) | value : (pair & 0x000F) | value << 4;
  b[at] = static_cast<char>(next & 0xFF);
  b[at + 1] = static_cast<char>(next >> 8);
}

void SetBoth(std::string& b, const FatGeometry& g, uint32_t cluster, uint32_t value) {
  SetFat12(b, g, 0, cluster, value);
  SetFat12(b, g, 1, cluster, value);
}

class ScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::HaveWriteTools()) GTEST_SKIP() << test::kNoWriteTools;
    image_.emplace(test::TargetFormats()[0]);
    FatWriter& w = image_->writer();
    const auto make = [&](std::string_view name, std::size_t bytes) {
      auto file = w.CreateFile(FatDirectory::Root(), name);
      file->Write(0, std::string(bytes, 'k'));
      file->Close();
      return *image_->image().Find(FatDirectory::Root(), name);
    };
    layout_.one = make("EINS.TXT", 100);
    layout_.three = make("DREI.DAT", 1200);
    layout_.folder = w.MakeDirectory(FatDirectory::Root(), "ORDNER");
    layout_.empty = make("LEER.TXT", 0);
    layout_.geometry = image_->image().geometry();
    image_->Close();
    bytes_ = test::FileBytes(image_->path());
  }

  // The image with the patch, opened for writing again.
  void Patch(const std::function<void(std::string&, const Layout&)>& patch) {
    std::string b = bytes_;
    patch(b, layout_);
    std::ofstream(image_->path(), std::ios::binary | std::ios::trunc).write(b.data(), b.size());
    patched_ = b;
    image_->Open();
  }

  std::optional<test::WrittenImage> image_;
  Layout layout_;
  std::string bytes_;
  std::string patched_;
};

// The leftovers of a cut, all at once: fsck.fat finds only the kinds a cut
// may leave; the first write of the next run repairs them.
TEST_F(ScanTest, WhatACutLeavesIsRepairedAtTheFirstWrite) {
  Patch([](std::string& b, const Layout& l) {
    const FatGeometry& g = l.geometry;
    SetBoth(b, g, 100, 101);  // a chain of two lost clusters
    SetBoth(b, g, 101, 0xFFF);
    SetFat12(b, g, 0, 200, 0xFFF);  // lost in the first FAT only: the copies differ
    // EINS.TXT's chain runs two clusters ahead of its length.
    SetBoth(b, g, l.one.firstCluster, 300);
    SetBoth(b, g, 300, 301);
    SetBoth(b, g, 301, 0xFFF);
    // LEER.TXT has a cluster and length 0.
    SetBoth(b, g, 400, 0xFFF);
    PutLe16(b, l.empty.record + 26, 400);
  });
  const test::FsckReport cut = image_->Fsck();
  EXPECT_EQ(cut.status, 1);
  EXPECT_TRUE(cut.unexpected.empty()) << cut.output;
  EXPECT_TRUE(image_->image().Writable()) << image_->image().WriteRefusal();
  // Opening writes nothing, and the free space it tells counts the six
  // clusters the repairs will free (100, 101, 200, 300, 301, 400), which a
  // reader of the image as it is counts as used.
  EXPECT_EQ(test::FileBytes(image_->path()), patched_);
  const uint64_t cluster = image_->image().geometry().ClusterBytes();
  const uint64_t told = image_->image().FreeBytes();
  EXPECT_EQ(told, test::OpenImageBytes(patched_).FreeBytes() + 6 * cluster);

  image_->writer().MakeDirectory(FatDirectory::Root(), "KOLM-DAT");
  EXPECT_EQ(image_->image().FreeBytes(), told - cluster) << "the directory's cluster";
  const test::FsckReport after = image_->Fsck();
  EXPECT_EQ(after.status, 0) << after.output;
  EXPECT_EQ(image_->Mtools("mtype", {"::EINS.TXT"}), std::string(100, 'k'));
  EXPECT_EQ(image_->image().Find(FatDirectory::Root(), "LEER.TXT")->firstCluster, 0u);
}

struct Damage {
  const char* name;
  std::function<void(std::string&, const Layout&)> patch;
  const char* words;  // of the reason
};

void PrintTo(const Damage& d, std::ostream* os) {
  *os << d.name;
}

const std::vector<Damage>& Damages() {
  static const std::vector<Damage> damages = {
      {"TwoFilesShareACluster",
       [](std::string& b, const Layout& l) {
         SetBoth(b, l.geometry, l.one.firstCluster, l.three.firstCluster + 1);
       },
       "which another chain (or its own) reaches too"},
      {"AChainLoops",
       [](std::string& b, const Layout& l) {
         SetBoth(b, l.geometry, l.three.firstCluster + 2, l.three.firstCluster);
       },
       "reaches cluster"},
      {"AChainRunsIntoAFreeCluster",
       [](std::string& b, const Layout& l) {
         SetBoth(b, l.geometry, l.three.firstCluster + 1, 500);
       },
       "a free cluster follows"},
      {"AChainMeetsABadCluster",
       [](std::string& b, const Layout& l) {
         SetBoth(b, l.geometry, l.three.firstCluster + 1, 0xFF7);
       },
       "no cluster follows"},
      {"ALengthBeyondItsChain",
       [](std::string& b, const Layout& l) { PutLe16(b, l.one.record + 28, 5000); },
       "its chain holds 512"},
      {"ALengthWithoutACluster",
       [](std::string& b, const Layout& l) { PutLe16(b, l.empty.record + 28, 10); },
       "has no cluster"},
      {"AFirstClusterOutsideTheVolume",
       [](std::string& b, const Layout& l) { PutLe16(b, l.one.record + 26, 4000); },
       "which the volume does not have"},
      {"ADirectoryWithoutACluster",
       [](std::string& b, const Layout& l) { PutLe16(b, l.folder.record + 26, 0); },
       "the directory \\ORDNER has no cluster"},
      {"ADirectoryReachedTwice",
       [](std::string& b, const Layout& l) {
         // EINS.TXT made a second entry of ORDNER's directory.
         b[l.one.record + 11] = 0x10;
         PutLe16(b, l.one.record + 26, l.folder.firstCluster);
       },
       "reaches cluster"},
  };
  return damages;
}

class DamageTest : public ScanTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamageTest, IsNotWrittenAndStaysReadable) {
  Patch(GetParam().patch);
  const FatImage& image = image_->image();
  EXPECT_FALSE(image.Writable());
  EXPECT_NE(image.WriteRefusal().find("the image is damaged, so it is not written ("),
            std::string::npos);
  EXPECT_NE(image.WriteRefusal().find(GetParam().words), std::string::npos) << image.WriteRefusal();
  FatWriter& w = image_->writer();
  EXPECT_EQ(FailureOf([&] { w.MakeDirectory(FatDirectory::Root(), "NEU"); }), kPermissionDenied);
  EXPECT_EQ(FailureOf([&] { w.CreateFile(FatDirectory::Root(), "NEU"); }), kPermissionDenied);
  EXPECT_EQ(FailureOf([&] { w.DeleteFile(FatDirectory::Root(), layout_.three); }),
            kPermissionDenied);
  EXPECT_EQ(test::FileBytes(image_->path()), patched_);
  EXPECT_FALSE(image.List(FatDirectory::Root()).empty());
}

INSTANTIATE_TEST_SUITE_P(Damages, DamageTest, ::testing::ValuesIn(Damages()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ScanTrimmed, AnImageShorterThanItsVolumeIsNotWritten) {
  if (!test::HaveWriteTools()) GTEST_SKIP() << test::kNoWriteTools;
  test::WrittenImage image(test::TargetFormats()[0]);
  image.Close();
  std::filesystem::resize_file(image.path(), 200 * 1024);
  image.Open();
  EXPECT_FALSE(image.image().Writable());
  EXPECT_EQ(image.image().WriteRefusal(),
            "the image ends before its volume does (204800 of 1474560 bytes), so it is not "
            "written");
}

}  // namespace
}  // namespace kolm::dos
