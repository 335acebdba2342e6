// libFuzzer target: DOS paths over a drive with links planted below its
// root (fuzz/checks/confinement_check.h).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/checks/confinement_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const kolm::fuzz::ConfinementFixture fixture;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  kolm::fuzz::StopOnFindings(kolm::fuzz::CheckConfinement(fixture, input), input);
  return 0;
}
