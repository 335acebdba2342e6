// The fields of the structures on a disk (boot sector, partition table,
// FAT, directory records), little-endian at any offset, and a byte as the
// reason lines write it.
#pragma once

#include <cstdint>
#include <string>

namespace kolm::dos {

inline uint32_t Le16At(const char* p) {
  return static_cast<uint8_t>(p[0]) | static_cast<uint32_t>(static_cast<uint8_t>(p[1])) << 8;
}
inline uint32_t Le32At(const char* p) {
  return Le16At(p) | Le16At(p + 2) << 16;
}
inline void PutLe16At(char* p, uint32_t value) {
  p[0] = static_cast<char>(value & 0xFF);
  p[1] = static_cast<char>(value >> 8 & 0xFF);
}
inline void PutLe32At(char* p, uint32_t value) {
  PutLe16At(p, value & 0xFFFF);
  PutLe16At(p + 2, value >> 16);
}

// Two upper-case hexadecimal digits ("0E").
inline std::string HexByte(uint8_t byte) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  return {kDigits[byte >> 4], kDigits[byte & 15]};
}

}  // namespace kolm::dos
