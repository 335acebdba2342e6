// libFuzzer target: key and mouse decoding (fuzz/checks/keys_check.h).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/checks/keys_check.h"

// Views the raw input bytes as text and passes them to the key decoding check, keeping nothing
// between calls here.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  kolm::fuzz::StopOnFindings(kolm::fuzz::CheckKeyDecoding(input), input);
  return 0;
}
