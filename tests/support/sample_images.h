// FAT images of the sample distribution, made with mtools in the 1.44 MB
// and 720 KB diskette formats and as a small FAT16 disk, and a table of
// copies damaged on purpose, each with what the reader makes of it. The
// reader's own tests and the tests of image drives, of the interpreter on
// them and of whole installations from them share both.
//
//   if (!test::HaveMtools()) GTEST_SKIP() << test::kNoMtools;
//   const fs::path image = test::SampleImages::Get().Of(test::ImageFormats()[0]);
//
// Beside the sample's files each image holds what DOS keeps out of a
// listing or shows otherwise: the volume label, a hidden system file, a
// file with a long name (listed by its short one), a deleted file and a
// subdirectory with a file. Every file carries the stamp 14 May 1996,
// 12:00:00 in its FAT words, whatever the time zone of the test.
#pragma once

#include <stdlib.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "dos/fat_image.h"
#include "support/mtools_images.h"
#include "support/temp_folder.h"
#include "tools/sample_distribution.h"

namespace kolm::test {

// The stamp of every file in the images: 14 May 1996, 12:00:00.
inline constexpr uint16_t kImageTime = 12 << 11;
inline constexpr uint16_t kImageDate = (1996 - 1980) << 9 | 5 << 5 | 14;

inline constexpr const char* kImageLabel = "KOLMDAT 23";
inline constexpr const char* kHiddenFile = "IO.SYS";
inline constexpr const char* kLongHostName = "Lange Datei.txt";
inline constexpr const char* kLongShortName = "LANGED~1.TXT";
inline constexpr const char* kDeletedFile = "WEG.TMP";
inline constexpr const char* kSubdirectory = "SPEKTRUM";
inline constexpr const char* kFileInSubdirectory = "KURZ.TXT";
inline const std::string kSmallContents = "Referenzspektrum\r\n";

struct ImageFormat {
  const char* name;
  std::vector<std::string> arguments;  // mformat's, besides the image and the label
  dos::FatKind kind;
};

inline void PrintTo(const ImageFormat& format, std::ostream* os) {
  *os << format.name;
}

inline const std::vector<ImageFormat>& ImageFormats() {
  static const std::vector<ImageFormat> formats = {
      {"Diskette144", {"-f", "1440"}, dos::FatKind::Fat12},
      {"Diskette720", {"-f", "720"}, dos::FatKind::Fat12},
      {"SmallFat16", {"-T", "8192", "-h", "4", "-s", "32", "-c", "1"}, dos::FatKind::Fat16},
  };
  return formats;
}

inline std::string HostFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Sets TZ for as long as it lives, and puts the one before back.
class FixedTimeZone {
 public:
  explicit FixedTimeZone(const char* zone) {
    if (const char* saved = ::getenv("TZ")) saved_ = saved;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~FixedTimeZone() {
    if (saved_)
      ::setenv("TZ", saved_->c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }
  FixedTimeZone(const FixedTimeZone&) = delete;
  FixedTimeZone& operator=(const FixedTimeZone&) = delete;

 private:
  std::optional<std::string> saved_;
};

// The images of every format, made once for the whole test program in a
// temporary folder, with the time zone fixed while mtools writes the stamps.
class SampleImages {
 public:
  static const SampleImages& Get() {
    static const SampleImages images;
    return images;
  }
  std::filesystem::path Of(const ImageFormat& format) const {
    return folder_.path() / (std::string(format.name) + ".img");
  }

 private:
  SampleImages() {
    namespace fs = std::filesystem;
    const FixedTimeZone utc("UTC0");
    const fs::path files = folder_.path() / "files";
    fs::create_directories(files);
    sample::WriteSample(files);
    const time_t stamp = sample::SampleTime();
    for (const char* name : {kHiddenFile, kLongHostName, kDeletedFile, kFileInSubdirectory})
      sample::WriteFile(files / name, kSmallContents, stamp);
    for (const ImageFormat& format : ImageFormats()) {
      const fs::path image = Of(format);
      std::vector<std::string> arguments = {"-C", "-v", kImageLabel};
      arguments.insert(arguments.end(), format.arguments.begin(), format.arguments.end());
      arguments.push_back("::");
      Mtools("mformat", image, arguments);
      std::vector<std::string> copy = {"-m"};
      for (const sample::SampleFile& f : sample::SampleFiles())
        copy.push_back((files / f.name).string());
      for (const char* name : {kHiddenFile, kLongHostName, kDeletedFile})
        copy.push_back((files / name).string());
      copy.push_back("::");
      Mtools("mcopy", image, copy);
      Mtools("mattrib", image, {"+h", "+s", "+r", std::string("::") + kHiddenFile});
      Mtools("mdel", image, {std::string("::") + kDeletedFile});
      Mtools("mmd", image, {std::string("::") + kSubdirectory});
      Mtools("mcopy", image,
             {"-m", (files / kFileInSubdirectory).string(), std::string("::") + kSubdirectory});
    }
  }
  TempFolder folder_;
};

// A memory file holding the bytes (close-on-exec); the caller closes it.
inline int MemoryFileOf(const std::string& bytes) {
  const int fd = ::memfd_create("image", MFD_CLOEXEC);
  if (fd < 0) throw std::runtime_error("memfd_create failed");
  if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    ::close(fd);
    throw std::runtime_error("cannot fill the memory file");
  }
  return fd;
}

// The image of the given bytes, read from a memory file.
inline dos::FatImage OpenImageBytes(const std::string& bytes) {
  const int fd = MemoryFileOf(bytes);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  return dos::FatImage(fd);
}

// --- Damaged images ----------------------------------------------------------

// Where things are in the good 1.44 MB image, for the patches.
struct ImageLayout {
  dos::FatGeometry geometry;
  std::map<std::string, dos::FatEntry> root;  // every listed entry by name
  std::string bytes;                          // the good image

  // The offset of the root directory record of a name.
  std::size_t RecordOf(const std::string& name) const { return root.at(name).record; }
  uint64_t DataOf(const std::string& name) const {
    return geometry.ClusterOffset(root.at(name).firstCluster);
  }
};

inline const ImageLayout& GoodLayout() {
  static const ImageLayout layout = [] {
    ImageLayout l;
    l.bytes = HostFileBytes(SampleImages::Get().Of(ImageFormats()[0]));
    const dos::FatImage image = OpenImageBytes(l.bytes);
    l.geometry = image.geometry();
    for (const dos::FatEntry& e : image.List(dos::FatDirectory::Root())) l.root[e.name] = e;
    return l;
  }();
  return layout;
}

inline void PutLe16(std::string& b, std::size_t at, uint32_t v) {
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>(v >> 8 & 0xFF);
}

// Sets a FAT12 entry of the first FAT.
inline void SetFat12(std::string& b, const ImageLayout& l, uint32_t cluster, uint32_t value) {
  const std::size_t at = l.geometry.fatOffset + cluster * 3 / 2;
  const uint32_t pair = static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8;
  PutLe16(b, at, cluster % 2 == 0 ? (pair & 0xF000) | value : (pair & 0x000F) | value << 4);
}

enum class DamageOutcome {
  NotReady,     // opening refuses the image: 71 with a reason
  FileFails,    // the read of `file` fails with 57; every other file reads whole
  ListingEnds,  // the subdirectory lists its file once and ends
};

struct ImageDamage {
  const char* name;
  std::function<void(std::string& bytes, const ImageLayout& layout)> patch;
  DamageOutcome outcome;
  const char* file = "";    // FileFails: the file whose read fails
  const char* reason = "";  // NotReady: words of the reason

  // The good 1.44 MB image with this damage.
  std::string Bytes() const {
    std::string bytes = GoodLayout().bytes;
    patch(bytes, GoodLayout());
    return bytes;
  }
};

inline void PrintTo(const ImageDamage& damage, std::ostream* os) {
  *os << damage.name;
}

inline const std::vector<ImageDamage>& ImageDamages() {
  using Outcome = DamageOutcome;
  static const std::vector<ImageDamage> damages = {
      {"ZeroBytes", [](std::string& b, const ImageLayout&) { b.clear(); }, Outcome::NotReady, "",
       "empty"},
      {"Garbage",
       [](std::string& b, const ImageLayout&) {
         uint32_t x = 1;
         for (char& c : b) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
         b[0] = 0x4D;  // whatever the generator gives, no jump
       },
       Outcome::NotReady, "", "no DOS boot sector"},
      {"CutInTheFat",
       [](std::string& b, const ImageLayout& l) { b.resize(l.geometry.fatOffset + 1000); },
       Outcome::NotReady, "", "ends before its data area"},
      {"CutInTheRootDirectory",
       [](std::string& b, const ImageLayout& l) { b.resize(l.geometry.rootOffset + 100); },
       Outcome::NotReady, "", "ends before its data area"},
      {"ZeroBytesPerSector", [](std::string& b, const ImageLayout&) { PutLe16(b, 11, 0); },
       Outcome::NotReady, "", "0 bytes per sector"},
      {"SectorOf4096PastTheEnd", [](std::string& b, const ImageLayout&) { PutLe16(b, 11, 4096); },
       Outcome::NotReady, "", "runs past the image's end"},
      {"SectorOf1000", [](std::string& b, const ImageLayout&) { PutLe16(b, 11, 1000); },
       Outcome::NotReady, "", "1000 bytes per sector"},
      {"ThreeSectorsPerCluster", [](std::string& b, const ImageLayout&) { b[13] = 3; },
       Outcome::NotReady, "", "3 sectors per cluster"},
      {"Fat32ParameterBlock", [](std::string& b, const ImageLayout&) { PutLe16(b, 22, 0); },
       Outcome::NotReady, "", "FAT32"},
      {"FatTooSmallForItsClusters", [](std::string& b, const ImageLayout&) { PutLe16(b, 22, 1); },
       Outcome::NotReady, "", "cannot hold"},
      {"NoMediaDescriptorInTheFat",
       [](std::string& b, const ImageLayout& l) { b[l.geometry.fatOffset] = 0x12; },
       Outcome::NotReady, "", "media descriptor"},
      {"CutInAFilesData",
       [](std::string& b, const ImageLayout& l) { b.resize(l.DataOf("KOLM-SPR.EXE") + 3000); },
       Outcome::FileFails, "KOLM-SPR.EXE"},
      {"ChainLoopsBack",
       [](std::string& b, const ImageLayout& l) {
         const uint32_t first = l.root.at("KOLM-HLP.EXE").firstCluster;
         SetFat12(b, l, first + 40, first + 3);
       },
       Outcome::FileFails, "KOLM-HLP.EXE"},
      {"ChainLeavesTheVolume",
       [](std::string& b, const ImageLayout& l) {
         SetFat12(b, l, l.root.at("KOLM-HLP.TXT").firstCluster + 2, l.geometry.LastCluster() + 1);
       },
       Outcome::FileFails, "KOLM-HLP.TXT"},
      {"LengthPastTheEndOfItsChain",
       [](std::string& b, const ImageLayout& l) {
         const std::size_t record = l.RecordOf("KOLM-SBC.ASC");
         PutLe16(b, record + 28, static_cast<uint32_t>(l.root.at("KOLM-SBC.ASC").size + 3000));
       },
       Outcome::FileFails, "KOLM-SBC.ASC"},
      {"FirstClusterOutsideTheVolume",
       [](std::string& b, const ImageLayout& l) { PutLe16(b, l.RecordOf("KOLM-DAT.PIF") + 26, 1); },
       Outcome::FileFails, "KOLM-DAT.PIF"},
      {"SubdirectoryLoopsToItself",
       [](std::string& b, const ImageLayout& l) {
         // Its cluster full (deleted entries behind ".", ".." and the file,
         // no end mark), and the FAT leading from it back to it.
         const uint32_t cluster = l.root.at(kSubdirectory).firstCluster;
         const uint64_t at = l.geometry.ClusterOffset(cluster);
         for (uint64_t record = 3 * 32; record < l.geometry.ClusterBytes(); record += 32)
           b[at + record] = static_cast<char>(0xE5);
         SetFat12(b, l, cluster, cluster);
       },
       Outcome::ListingEnds},
  };
  return damages;
}

}  // namespace kolm::test
