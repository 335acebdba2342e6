// The walk of a whole volume before it is written, and the repairs of what
// an interrupted writer leaves behind.
//
// The writer keeps the volume consistent at every write (fat_writer.h), so
// a cut anywhere leaves at worst three kinds of leftovers: clusters in use
// by no entry (allocated before the entry that was to reach them), FAT
// copies that differ (a cut between the first copy and the others; the
// first is the one in force), and a chain that runs ahead of its file's
// length. These are repaired before the first write of the next run, so
// that a run after an interrupted one leaves the volume as clean as an
// uninterrupted one would have.
//
// Everything else is damage a write could make worse: a chain that loops,
// meets a free, bad or reserved entry or a cluster of another chain, a
// length beyond the chain, a directory without a cluster. A volume with
// damage is not written at all; it stays readable as before.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dos/fat_volume.h"

namespace kolm::dos {

// A file whose chain runs past what its length needs.
struct LongChain {
  uint64_t record = 0;          // its entry
  uint32_t keep = 0;            // the clusters its length needs
  std::vector<uint32_t> chain;  // the whole chain
};

struct VolumeScan {
  std::string damage;          // the first damage found, one line; empty: none
  std::vector<uint32_t> lost;  // allocated clusters that no entry reaches
  std::vector<LongChain> longChains;
};

// Walks every directory from the root (up to each end mark, as DOS reads
// them) and follows every chain, in bounded work: each cluster is visited
// once.
VolumeScan ScanVolume(const FatVolume& volume);

// Makes the repairs of a scan without damage, in an order that a cut at any
// write leaves consistent: chains cut back to their lengths (the end mark
// first, the clusters behind freed after a flush), lost clusters freed,
// then every sector of another FAT copy that differs from the first
// rewritten from it.
void TidyVolume(FatVolume& volume, const VolumeScan& scan);

// Decides whether a volume opened for writing may be written (the whole
// volume in the file, no damage) and, where it may, leaves its repairs to
// be made before the first write; where not, says why in writeRefusal.
void PrepareForWriting(FatVolume& volume);

}  // namespace kolm::dos
