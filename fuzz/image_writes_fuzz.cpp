// libFuzzer target: the image writer under random DOS operations, checked
// after each by an independent reading (fuzz/checks/image_writes_check.h).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/checks/image_writes_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  kolm::fuzz::StopOnFindings(kolm::fuzz::CheckImageWrites(input), input);
  return 0;
}
