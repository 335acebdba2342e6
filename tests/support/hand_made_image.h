// FAT images written byte by byte, for what a formatter and a copy with
// mtools never make: fragmented chains, a disk full to its last cluster,
// entries behind a directory's end mark, a root directory that is not a
// whole number of sectors, odd attributes and names.
//
//   test::HandMadeImage image({.rootEntries = 20});
//   image.File(image.RootRecord(0), "A       B  ", {5, 3, 9}, "...");
//   const dos::FatImage fat = test::OpenImageBytes(image.bytes());
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kolm::test {

struct HandMadeLayout {
  uint32_t bytesPerSector = 512;
  uint32_t sectorsPerCluster = 1;
  uint32_t reserved = 1;
  uint32_t fats = 2;
  uint32_t rootEntries = 16;
  uint32_t totalSectors = 400;
  uint8_t media = 0xF8;
};

class HandMadeImage {
 public:
  explicit HandMadeImage(const HandMadeLayout& layout) : l_(layout) {
    rootSectors_ = (l_.rootEntries * 32 + l_.bytesPerSector - 1) / l_.bytesPerSector;
    // The fewest FAT sectors that hold an entry for every cluster.
    for (sectorsPerFat_ = 1;; ++sectorsPerFat_) {
      const uint32_t system = l_.reserved + l_.fats * sectorsPerFat_ + rootSectors_;
      clusters_ = (l_.totalSectors - system) / l_.sectorsPerCluster;
      fat12_ = clusters_ < 4085;
      const uint32_t need = fat12_ ? ((clusters_ + 2) * 3 + 1) / 2 : (clusters_ + 2) * 2;
      if (sectorsPerFat_ * l_.bytesPerSector >= need) break;
    }
    bytes_.assign(std::size_t{l_.totalSectors} * l_.bytesPerSector, '\0');
    const std::string boot = "\xEB\x3C\x90HANDMADE";
    bytes_.replace(0, boot.size(), boot);
    Put(11, l_.bytesPerSector, 2);
    Put(13, l_.sectorsPerCluster, 1);
    Put(14, l_.reserved, 2);
    Put(16, l_.fats, 1);
    Put(17, l_.rootEntries, 2);
    Put(19, l_.totalSectors <= 0xFFFF ? l_.totalSectors : 0, 2);
    Put(21, l_.media, 1);
    Put(22, sectorsPerFat_, 2);
    Put(32, l_.totalSectors <= 0xFFFF ? 0 : l_.totalSectors, 4);
    // The extended parameter block: no label in the boot sector either.
    Put(38, 0x29, 1);
    Put(39, 0x19960514, 4);
    bytes_.replace(43, 19, fat12_ ? "NO NAME    FAT12   " : "NO NAME    FAT16   ");
    Put(510, 0xAA55, 2);
    SetFat(0, (fat12_ ? 0xF00 : 0xFF00) | l_.media);
    SetFat(1, EndOfChain());
  }

  const std::string& bytes() const { return bytes_; }
  uint32_t clusters() const { return clusters_; }
  uint32_t LastCluster() const { return clusters_ + 1; }
  bool fat12() const { return fat12_; }
  uint32_t EndOfChain() const { return fat12_ ? 0xFFF : 0xFFFF; }
  uint32_t ClusterBytes() const { return l_.bytesPerSector * l_.sectorsPerCluster; }
  uint64_t FatOffset() const { return uint64_t{l_.reserved} * l_.bytesPerSector; }
  uint64_t RootOffset() const {
    return FatOffset() + uint64_t{l_.fats} * sectorsPerFat_ * l_.bytesPerSector;
  }
  uint64_t DataOffset() const { return RootOffset() + uint64_t{rootSectors_} * l_.bytesPerSector; }
  uint64_t ClusterOffset(uint32_t cluster) const {
    return DataOffset() + uint64_t{cluster - 2} * ClusterBytes();
  }
  // Where record `index` of the root, or of a directory's cluster, lies.
  uint64_t RootRecord(std::size_t index) const { return RootOffset() + index * 32; }
  uint64_t ClusterRecord(uint32_t cluster, std::size_t index) const {
    return ClusterOffset(cluster) + index * 32;
  }

  // Sets a FAT entry in every copy.
  void SetFat(uint32_t cluster, uint32_t value) {
    for (uint32_t copy = 0; copy < l_.fats; ++copy) {
      const uint64_t fat = FatOffset() + uint64_t{copy} * sectorsPerFat_ * l_.bytesPerSector;
      if (!fat12_) {
        Put(fat + cluster * 2, value, 2);
        continue;
      }
      const uint64_t at = fat + cluster * 3 / 2;
      const uint32_t pair = Get(at, 2);
      Put(at, cluster % 2 == 0 ? (pair & 0xF000) | value : (pair & 0x000F) | value << 4, 2);
    }
  }

  // A chain through the clusters in this order, ended after the last.
  void Chain(const std::vector<uint32_t>& clusters) {
    for (std::size_t i = 0; i < clusters.size(); ++i)
      SetFat(clusters[i], i + 1 < clusters.size() ? clusters[i + 1] : EndOfChain());
  }

  // A record: the 11 stored name bytes, attributes, first cluster, size,
  // and the stamp 14 May 1996, 12:00.
  void Record(uint64_t place, std::string_view stored, uint8_t attributes, uint32_t first,
              uint32_t size) {
    if (stored.size() != 11) throw std::invalid_argument("a stored name has 11 bytes");
    bytes_.replace(place, 11, stored);
    Put(place + 11, attributes, 1);
    Put(place + 22, 12 << 11, 2);
    Put(place + 24, (1996 - 1980) << 9 | 5 << 5 | 14, 2);
    Put(place + 26, first, 2);
    Put(place + 28, size, 4);
  }

  // A file whose bytes fill the clusters in the order given.
  void File(uint64_t place, std::string_view stored, const std::vector<uint32_t>& clusters,
            std::string_view contents, uint8_t attributes = 0x20) {
    Chain(clusters);
    for (std::size_t i = 0; i < clusters.size(); ++i) {
      const std::string_view part =
          contents.substr(std::min(contents.size(), i * ClusterBytes()), ClusterBytes());
      bytes_.replace(ClusterOffset(clusters[i]), part.size(), part);
    }
    Record(place, stored, attributes, clusters.empty() ? 0 : clusters.front(),
           static_cast<uint32_t>(contents.size()));
  }

  // A directory in one cluster, with its "." and ".." records.
  void Directory(uint64_t place, std::string_view stored, uint32_t cluster, uint32_t parent) {
    Chain({cluster});
    Record(ClusterRecord(cluster, 0), ".          ", 0x10, cluster, 0);
    Record(ClusterRecord(cluster, 1), "..         ", 0x10, parent, 0);
    Record(place, stored, 0x10, cluster, 0);
  }

  void PutByte(uint64_t at, uint8_t value) { bytes_[at] = static_cast<char>(value); }

 private:
  void Put(uint64_t at, uint32_t value, int count) {
    for (int i = 0; i < count; ++i) bytes_[at + i] = static_cast<char>(value >> (8 * i) & 0xFF);
  }
  uint32_t Get(uint64_t at, int count) const {
    uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(bytes_[at + i]);
    return value;
  }

  HandMadeLayout l_;
  uint32_t rootSectors_ = 0;
  uint32_t sectorsPerFat_ = 0;
  uint32_t clusters_ = 0;
  bool fat12_ = true;
  std::string bytes_;
};

}  // namespace kolm::test
