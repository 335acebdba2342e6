// An independent reading of a FAT12 or FAT16 volume, written apart from the
// product's reader and writer, to check what they wrote: the tree of files
// and directories (as DOS reads a directory: up to its end mark) with every
// file's bytes, and every way in which the volume is not consistent.
//
// Consistent means: the boot sector's geometry holds; every copy of the FAT
// is the same; every chain starts at a cluster of the volume, runs through
// allocated clusters only, ends with an end mark and meets no cluster
// twice, its own or another chain's; a file's chain holds exactly the
// clusters its length needs (none for an empty file); a directory has a
// cluster, "." and ".." first with the right clusters, and names stored
// upper-cased without a character DOS refuses; no allocated cluster is
// reached by nothing. It reads only what the boot sector declares, and its
// work is bounded by the volume's clusters.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/checks/findings.h"

namespace kolm::fuzz::reference {

struct Node {
  bool directory = false;
  uint8_t attributes = 0;
  uint16_t time = 0;
  uint16_t date = 0;
  std::string bytes;  // a file's contents
};

struct Reading {
  bool volume = false;                // the boot sector declared a volume that was read
  std::vector<std::string> problems;  // each inconsistency found, one line
  std::map<std::string, Node> tree;   // by path: "\KOLM-DAT\A.TXT" as stored
  uint32_t clusters = 0;
  uint32_t freeClusters = 0;
  uint32_t clusterBytes = 0;
  uint32_t rootEntries = 0;
};

namespace detail {

inline uint32_t U16(std::string_view b, uint64_t at) {
  return static_cast<uint8_t>(b[at]) | uint32_t{static_cast<uint8_t>(b[at + 1])} << 8;
}

inline uint32_t U32(std::string_view b, uint64_t at) {
  return U16(b, at) | U16(b, at + 2) << 16;
}

// A stored 11-byte name as "NAME.EXT"; a first byte 05 stands for E5.
inline std::string NameOf(std::string_view stored) {
  std::string base(stored.substr(0, 8));
  if (!base.empty() && static_cast<uint8_t>(base[0]) == 0x05) base[0] = static_cast<char>(0xE5);
  while (!base.empty() && base.back() == ' ') base.pop_back();
  std::string ext(stored.substr(8, 3));
  while (!ext.empty() && ext.back() == ' ') ext.pop_back();
  return ext.empty() ? base : base + "." + ext;
}

inline bool StoredNameIsDos(std::string_view stored) {
  static const std::string_view refused = "\"*+,./:;<=>?[\\]|";
  bool blank = false;
  for (std::size_t i = 0; i < 11; ++i) {
    const auto c = static_cast<uint8_t>(stored[i]);
    if (i == 0 && c == 0x05) continue;  // stands for E5
    if (i == 8) blank = false;
    if (c == ' ') {
      if (i == 0) return false;
      blank = true;
      continue;
    }
    if (blank || c < 0x20 || c == 0x7F || (c >= 'a' && c <= 'z') ||
        refused.find(static_cast<char>(c)) != std::string_view::npos)
      return false;
  }
  return true;
}

}  // namespace detail

inline Reading ReadVolume(std::string_view b) {
  using detail::U16;
  using detail::U32;
  Reading r;
  auto problem = [&](std::string what) { r.problems.push_back(std::move(what)); };
  if (b.size() < 512) {
    problem("no boot sector");
    return r;
  }
  const uint32_t bps = U16(b, 11);
  const uint32_t spc = static_cast<uint8_t>(b[13]);
  const uint32_t reserved = U16(b, 14);
  const uint32_t fats = static_cast<uint8_t>(b[16]);
  const uint32_t rootEntries = U16(b, 17);
  const uint32_t total = U16(b, 19) != 0 ? U16(b, 19) : U32(b, 32);
  const uint32_t spf = U16(b, 22);
  if (bps < 512 || bps > 4096 || (bps & (bps - 1)) != 0 || spc == 0 || (spc & (spc - 1)) != 0 ||
      reserved == 0 || fats == 0 || spf == 0 || rootEntries == 0) {
    problem("the boot sector declares no FAT12 or FAT16 volume");
    return r;
  }
  const uint64_t rootSectors = (uint64_t{rootEntries} * 32 + bps - 1) / bps;
  const uint64_t system = reserved + uint64_t{fats} * spf + rootSectors;
  if (total <= system || uint64_t{total} * bps > b.size()) {
    problem("the volume does not fit its declared size or the image");
    return r;
  }
  const uint32_t clusters = static_cast<uint32_t>((total - system) / spc);
  const bool fat12 = clusters < 4085;
  if (clusters >= 65525 || clusters == 0) {
    problem("no FAT12 or FAT16 cluster count");
    return r;
  }
  const uint64_t fatAt = uint64_t{reserved} * bps;
  const uint64_t fatBytes = uint64_t{spf} * bps;
  const uint64_t entryBytes = fat12 ? (uint64_t{clusters + 2} * 3 + 1) / 2 : (clusters + 2) * 2;
  if (entryBytes > fatBytes) {
    problem("the FAT cannot hold an entry for every cluster");
    return r;
  }
  const uint64_t rootAt = fatAt + fats * fatBytes;
  const uint64_t dataAt = system * bps;
  const uint64_t clusterBytes = uint64_t{bps} * spc;
  r.volume = true;
  r.clusters = clusters;
  r.clusterBytes = static_cast<uint32_t>(clusterBytes);
  r.rootEntries = rootEntries;

  for (uint32_t copy = 1; copy < fats; ++copy)
    if (b.substr(fatAt, entryBytes) != b.substr(fatAt + copy * fatBytes, entryBytes))
      problem("FAT copy " + std::to_string(copy + 1) + " differs from the first");
  auto entry = [&](uint32_t cluster) -> uint32_t {
    if (!fat12) return U16(b, fatAt + uint64_t{cluster} * 2);
    const uint32_t pair = U16(b, fatAt + uint64_t{cluster} * 3 / 2);
    return cluster % 2 == 0 ? pair & 0xFFF : pair >> 4;
  };
  const uint32_t last = clusters + 1;
  const uint32_t endMark = fat12 ? 0xFF8 : 0xFFF8;
  const uint32_t bad = endMark - 1;
  std::vector<bool> owned(std::size_t{last} + 1);

  // The chain from `first`, each cluster taken; problems where it breaks.
  auto chainOf = [&](uint32_t first, const std::string& path) {
    std::vector<uint32_t> chain;
    if (first < 2 || first > last) {
      problem(path + " starts at " + std::to_string(first) + ", no cluster of the volume");
      return chain;
    }
    for (uint32_t c = first;;) {
      if (owned[c]) {
        problem(path + " meets cluster " + std::to_string(c) + " a second time");
        return chain;
      }
      owned[c] = true;
      chain.push_back(c);
      const uint32_t next = entry(c);
      if (next >= endMark) return chain;
      if (next < 2 || next > last) {
        problem(path + "'s chain breaks behind " + std::to_string(c) + " (" + std::to_string(next) +
                ")");
        return chain;
      }
      c = next;
    }
  };

  struct Directory {
    std::string path;
    std::vector<uint32_t> chain;  // empty for the root
    uint32_t parent;              // the parent's first cluster, 0 for the root
  };
  std::vector<Directory> work = {{"", {}, 0}};
  while (!work.empty()) {
    const Directory dir = std::move(work.back());
    work.pop_back();
    std::vector<uint64_t> places;  // of every record
    if (dir.chain.empty()) {
      for (uint32_t i = 0; i < rootEntries; ++i) places.push_back(rootAt + uint64_t{i} * 32);
    } else {
      for (const uint32_t c : dir.chain)
        for (uint64_t at = 0; at + 32 <= clusterBytes; at += 32)
          places.push_back(dataAt + uint64_t{c - 2} * clusterBytes + at);
    }
    if (!dir.chain.empty()) {
      auto dot = [&](std::size_t index, std::string_view name, uint32_t cluster) {
        if (places.size() <= index || b.substr(places[index], 11) != name ||
            U16(b, places[index] + 26) != cluster || (b[places[index] + 11] & 0x10) == 0)
          problem(Escaped(dir.path) + " lacks a right \"" + std::string(name.substr(0, index + 1)) +
                  "\" entry");
      };
      dot(0, ".          ", dir.chain.front());
      dot(1, "..         ", dir.parent);
    }
    for (std::size_t i = dir.chain.empty() ? 0 : 2; i < places.size() && i < 65536; ++i) {
      const std::string_view record = b.substr(places[i], 32);
      const auto first = static_cast<uint8_t>(record[0]);
      if (first == 0x00) break;
      const auto attributes = static_cast<uint8_t>(record[11]);
      if (first == 0xE5 || (attributes & 0x3F) == 0x0F || (attributes & 0x08) != 0) continue;
      const std::string path = dir.path + "\\" + detail::NameOf(record.substr(0, 11));
      const std::string shown = Escaped(path);
      if (!detail::StoredNameIsDos(record.substr(0, 11)))
        problem(shown + " is stored with a name DOS cannot write");
      if (r.tree.contains(path)) problem(shown + " is there twice");
      Node node;
      node.directory = (attributes & 0x10) != 0;
      node.attributes = attributes;
      node.time = static_cast<uint16_t>(U16(record, 22));
      node.date = static_cast<uint16_t>(U16(record, 24));
      const uint32_t start = U16(record, 26);
      const uint32_t size = U32(record, 28);
      if (node.directory) {
        if (size != 0) problem(shown + ", a directory, has a length");
        if (start == 0) {
          problem(shown + ", a directory, has no cluster");
        } else {
          work.push_back({path, chainOf(start, shown), dir.chain.empty() ? 0 : dir.chain.front()});
        }
      } else if (start == 0 || size == 0) {
        if (start != 0 || size != 0)
          problem(shown + " has " + std::to_string(size) + " bytes and cluster " +
                  std::to_string(start));
      } else {
        const std::vector<uint32_t> chain = chainOf(start, shown);
        const uint64_t need = (size + clusterBytes - 1) / clusterBytes;
        if (chain.size() != need)
          problem(shown + " has " + std::to_string(size) + " bytes in a chain of " +
                  std::to_string(chain.size()) + " clusters");
        for (std::size_t k = 0; k < chain.size() && node.bytes.size() < size; ++k)
          node.bytes += b.substr(dataAt + uint64_t{chain[k] - 2} * clusterBytes,
                                 std::min<uint64_t>(clusterBytes, size - node.bytes.size()));
      }
      r.tree[path] = std::move(node);
    }
  }
  for (uint32_t c = 2; c <= last; ++c) {
    const uint32_t value = entry(c);
    if (value == 0) ++r.freeClusters;
    if (value != 0 && value != bad && !owned[c])
      problem("cluster " + std::to_string(c) + " is allocated but reached by no entry");
  }
  return r;
}

// The problems of the volume in one text, empty when it is consistent.
inline std::string ProblemsOf(const Reading& reading) {
  std::string text;
  for (const std::string& p : reading.problems) text += p + "\n";
  return text;
}

}  // namespace kolm::fuzz::reference
