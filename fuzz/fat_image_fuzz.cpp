// libFuzzer target: the FAT image reader, its directory walk and file reads
// (fuzz/checks/fat_image_check.h).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/checks/fat_image_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  kolm::fuzz::StopOnFindings(kolm::fuzz::CheckFatImage(input), input);
  return 0;
}
