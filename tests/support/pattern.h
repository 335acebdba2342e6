// Bytes for test files that differ from file to file (by the seed) and from
// place to place, so that a byte out of place or out of order shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kolm::test {

inline std::string Pattern(std::size_t n, unsigned seed = 1) {
  std::string bytes(n, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (char& c : bytes) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 23);
  return bytes;
}

}  // namespace kolm::test
