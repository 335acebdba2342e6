// libFuzzer target: unpacking the entries of an archive into a drive's
// directory, decoder and writer in one process (fuzz/checks/archive_check.h).
#include <signal.h>
#include <sys/resource.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/checks/archive_check.h"

// An archive's header may ask the library for any amount of memory (a
// 7-Zip header asked for 2 TiB). A normal process gets no memory for an
// impossible request, and the library handles that; the address sanitizer
// would stop instead. The fuzzer sees what the helper would.
extern "C" const char* __asan_default_options() {
  return "allocator_may_return_null=1";
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A small archive may unpack to a huge file: each file stops at 64 MiB
  // (the write fails, and the file is not unpacked) rather than filling
  // the disk.
  ::signal(SIGXFSZ, SIG_IGN);
  const struct rlimit limit = {64 << 20, 64 << 20};
  ::setrlimit(RLIMIT_FSIZE, &limit);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static kolm::fuzz::ArchiveFixture fixture;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  kolm::fuzz::StopOnFindings(kolm::fuzz::CheckArchiveEntries(fixture, input), input);
  return 0;
}
