/*
 * Turns the first sector of an image into the byte range of its FAT volume, keeping nothing
 * between calls. The sector is first tried as a boot sector, and the partition table is read only
 * when that fails. A sector that does not look like a table gives nothing, whereas a table that
 * contradicts the image size or itself throws; callers must keep these two outcomes apart. The
 * chosen entry is converted from sectors to bytes only at the end.
 */
#include "dos/partition_table.h"

#include <algorithm>

#include "dos/disk_bytes.h"

namespace kolm::dos {
namespace {

constexpr std::size_t kTableAt = 446;
constexpr std::size_t kEntryBytes = 16;
constexpr int kEntries = 4;
constexpr uint8_t kUnused = 0x00;

bool IsExtended(uint8_t type) {
  return type == 0x05 || type == 0x0F || type == 0x85;
}

// The type of a partition as a reason line names it.
std::string TypeText(uint8_t type) {
  std::string text = "type " + HexByte(type);
  if (IsExtended(type)) return text + ", an extended partition";
  if (type == 0x0B || type == 0x0C) return text + ", FAT32";
  if (type == 0xEE) return text + ", the guard of a GUID partition table";
  return text;
}

std::string SectorsText(const PartitionEntry& e) {
  // The last sector is inclusive: 100 sectors from 63 read as "63 to 162". A count of zero must be
  // refused before this is called, or the end would lie before the start.
  return std::to_string(e.firstSector) + " to " + std::to_string(e.firstSector + e.sectors - 1);
}

[[noreturn]] void Refuse(std::string reason) {
  throw UnusableImage(std::move(reason));
}

// A type of its own lets a caller tell a wrong partition number from a bad image; a handler for
// UnusableImage catches both, so the narrower one has to come first.
[[noreturn]] void RefusePartition(std::string reason) {
  throw UnusablePartition(std::move(reason));
}

bool IsFatBootSector(std::string_view firstSector, uint64_t imageSize) {
  try {
    GeometryOf(firstSector, imageSize);
    return true;
  } catch (const UnusableImage&) {
    return false;
  }
}

}  // namespace

bool IsFatPartitionType(uint8_t type) {
  return type == 0x01 || type == 0x04 || type == 0x06 || type == 0x0E;
}

std::optional<std::vector<PartitionEntry>> ReadPartitionTable(std::string_view b,
                                                              uint64_t imageSize) {
  // The size is tested before any byte is read, since the offsets below are fixed: the fourth
  // entry starts at 446 + 3 * 16 = 494 and its sector count ends at 509, just before the
  // signature.
  if (b.size() < kBootSectorBytes || static_cast<uint8_t>(b[510]) != 0x55 ||
      static_cast<uint8_t>(b[511]) != 0xAA)
    return std::nullopt;
  std::vector<PartitionEntry> used;
  for (int i = 0; i < kEntries; ++i) {
    const std::size_t at = kTableAt + i * kEntryBytes;
    const auto status = static_cast<uint8_t>(b[at]);
    if (status != 0x00 && status != 0x80) return std::nullopt;  // boot code, not a table
    const auto type = static_cast<uint8_t>(b[at + 4]);
    // Skipped only after the status test, so an unused entry with an odd status byte still means
    // that the sector holds no table.
    if (type == kUnused) continue;
    used.push_back({i + 1, type, Le32At(b.data() + at + 8), Le32At(b.data() + at + 12)});
    // An entry from sector 0 describes the sector itself: the boot sector of
    // a volume (some formatters write one into it), not a table.
    if (used.back().firstSector == 0) return std::nullopt;
  }
  if (used.empty()) return std::nullopt;

  // Rounds down, so a partial sector at the image's end belongs to no partition: 1,000,000 bytes
  // count as 1953 sectors.
  const uint64_t imageSectors = imageSize / kPartitionSectorBytes;
  for (const PartitionEntry& e : used) {
    const std::string name = "partition " + std::to_string(e.number);
    if (e.sectors == 0) Refuse(name + " of the partition table has no sectors");
    // The sum is formed in 64 bits and cannot wrap for 32-bit table values. Ending exactly at the
    // image's end is allowed: 1890 sectors from 63 give 1953.
    if (e.firstSector + e.sectors > imageSectors)
      Refuse(name + " (sectors " + SectorsText(e) + ") runs past the image's end (" +
             std::to_string(imageSectors) + " sectors)");
  }
  for (std::size_t i = 0; i < used.size(); ++i) {
    for (std::size_t j = i + 1; j < used.size(); ++j) {
      const PartitionEntry& a = used[i];
      const PartitionEntry& c = used[j];
      // Both ranges exclude their end, so neighbours pass: with one partition at 63 to 162 and the
      // next from 163, 163 < 163 is false. A partition lying wholly inside another is caught too.
      if (a.firstSector < c.firstSector + c.sectors && c.firstSector < a.firstSector + a.sectors)
        Refuse("partitions " + std::to_string(a.number) + " and " + std::to_string(c.number) +
               " overlap (sectors " + SectorsText(a) + " and " + SectorsText(c) + ")");
    }
  }
  return used;
}

VolumeRegion LocateVolume(std::string_view firstSector, uint64_t imageSize, int partition) {
  if (partition < 0 || partition > kEntries)
    RefusePartition("there is no partition " + std::to_string(partition) +
                    ": a partition table has partitions 1 to 4");
  if (partition == 0 && IsFatBootSector(firstSector, imageSize)) return {0, imageSize, 0};
  // An image that is one volume has no partitions to name, so its sector is not read as a table
  // even if its bytes would pass for one.
  const bool wholeVolume = partition != 0 && IsFatBootSector(firstSector, imageSize);
  const std::optional<std::vector<PartitionEntry>> table =
      wholeVolume ? std::nullopt : ReadPartitionTable(firstSector, imageSize);
  if (!table) {
    if (partition == 0) {
      // IsFatBootSector discarded the reason, so the geometry is worked out again to let the
      // exception through.
      GeometryOf(firstSector, imageSize);  // throws the reason why it is no volume
      Refuse("no FAT volume");             // not reached: a volume was taken above
    }
    RefusePartition("the image has no partition table, so no partition " +
                    std::to_string(partition) +
                    (wholeVolume ? " (it holds one FAT volume from its start)" : ""));
  }

  const PartitionEntry* chosen = nullptr;
  if (partition != 0) {
    // Searched by number, not by index, because unused entries are left out: if only entries 2 and
    // 3 are used, partition 2 is the first element.
    const auto named = std::find_if(table->begin(), table->end(),
                                    [&](const PartitionEntry& e) { return e.number == partition; });
    const std::string name = "partition " + std::to_string(partition);
    if (named == table->end()) RefusePartition(name + " is not used in the partition table");
    if (!IsFatPartitionType(named->type))
      RefusePartition(name + " is of " + TypeText(named->type) +
                      ", not FAT12 or FAT16 (01, 04, 06 or 0E)");
    chosen = &*named;
  } else {
    // First in table order, which need not be the order on the disk; the status byte has no say in
    // the choice.
    const auto fat = std::find_if(table->begin(), table->end(), [](const PartitionEntry& e) {
      return IsFatPartitionType(e.type);
    });
    if (fat == table->end()) {
      std::string found;
      for (const PartitionEntry& e : *table)
        found += (found.empty() ? "" : "; ") + std::string("partition ") +
                 std::to_string(e.number) + ": " + TypeText(e.type);
      Refuse("the partition table has no primary FAT12 or FAT16 partition (" + found + ")");
    }
    chosen = &*fat;
  }
  // Partition 1 at sector 63 starts at byte 63 * 512 = 32256. The products stay within imageSize,
  // since the table reader has checked each entry's end.
  return {chosen->firstSector * kPartitionSectorBytes, chosen->sectors * kPartitionSectorBytes,
          chosen->number};
}

}  // namespace kolm::dos
