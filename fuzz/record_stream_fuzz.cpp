// libFuzzer target: the installer's reading of the unpacking helper's
// records (fuzz/checks/record_stream_check.h).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/checks/record_stream_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static kolm::fuzz::RecordStreamFixture fixture;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  kolm::fuzz::StopOnFindings(kolm::fuzz::CheckRecordStream(fixture, input), input);
  return 0;
}
