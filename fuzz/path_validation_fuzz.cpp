// libFuzzer target: IsValidPath on temporary drives (fuzz/checks/path_check.h).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/checks/path_check.h"

// Runs the path check on each input with one fixture, built on the first call and passed on as
// mutable each time.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static kolm::fuzz::PathFixture fixture;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  kolm::fuzz::StopOnFindings(kolm::fuzz::CheckPathValidation(fixture, input), input);
  return 0;
}
