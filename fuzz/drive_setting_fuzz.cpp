// libFuzzer target: the KOLMINST_DRIVES setting (fuzz/checks/drives_check.h).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/checks/drives_check.h"

// Hands each input as text to the drive setting check, against one const fixture that is built on
// the first call and then reused.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const kolm::fuzz::DrivesFixture fixture;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  kolm::fuzz::StopOnFindings(kolm::fuzz::CheckDriveSetting(fixture, input), input);
  return 0;
}
