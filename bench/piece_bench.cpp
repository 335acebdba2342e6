// How the size of the file buffers' host calls decides the copy's speed:
// the copy engine (16 KiB pieces) with file buffers of several sizes, each
// against a plain read/write loop with calls of the same size; the engine
// without buffering (a buffer of one byte: one host call per piece, as
// before the buffers), the other host calls that could carry the bytes (the
// 256 KiB loop with the target's length reserved by fallocate first, the
// source mapped 256 KiB at a time and written out, the kernel's
// copy_file_range in 16 KiB calls and whole), and `cp -p`, all in the same
// run on the same source.
//
//   piece_bench [MiB] [rounds]      (defaults 256 and 7)
//
// As in copy_bench: every copy reads from the page cache, none waits for
// the device, each round runs every way once, and the figures are the
// medians.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "bench/copy_measure.h"

namespace {

using kolm::bench::CopyBench;
using kolm::bench::Way;

constexpr std::size_t kKiB = 1024;
const std::vector<std::size_t> kCallSizes = {64 * kKiB, 128 * kKiB, 256 * kKiB, 512 * kKiB,
                                             1024 * kKiB};

}  // namespace

int main(int argc, char** argv) {
  try {
    const uint64_t mib = argc > 1 ? std::stoull(argv[1]) : 256;
    const int rounds = std::max(argc > 2 ? std::stoi(argv[2]) : 7, 1);
    CopyBench bench(mib);
    const auto source = bench.source();
    const auto loop = bench.Target("LOOP");
    const auto engine = bench.Target("ENGINE");
    const auto byCp = bench.Target("CP");

    std::vector<Way> ways;
    ways.push_back({"engine, no buffer", engine, [&] { bench.Engine(1); }, {}});
    ways.push_back(
        {"read/write 16 KiB", loop, [&] { kolm::bench::LoopCopy(source, loop, 16 * kKiB); }, {}});
    for (const std::size_t size : kCallSizes) {
      const std::string name = kolm::bench::Size(size);
      ways.push_back({"engine, buffers " + name, engine, [&, size] { bench.Engine(size); }, {}});
      ways.push_back({"read/write " + name,
                      loop,
                      [&, size] { kolm::bench::LoopCopy(source, loop, size); },
                      {}});
    }
    ways.push_back({"fallocate, r/w 256 KiB",
                    loop,
                    [&] { kolm::bench::LoopCopy(source, loop, 256 * kKiB, true); },
                    {}});
    ways.push_back({"mmap + write 256 KiB",
                    loop,
                    [&] { kolm::bench::MappedCopy(source, loop, 256 * kKiB); },
                    {}});
    ways.push_back({"copy_file_range 16 KiB",
                    loop,
                    [&] { kolm::bench::KernelCopy(source, loop, 16 * kKiB); },
                    {}});
    ways.push_back({"copy_file_range whole",
                    loop,
                    [&] { kolm::bench::KernelCopy(source, loop, std::size_t{1} << 30); },
                    {}});
    ways.push_back({"cp -p", byCp, [&] { kolm::bench::CpPreserving(source, byCp); }, {}});
    kolm::bench::RunRounds(ways, rounds);

    const double cp = ways.back().Median();
    std::printf("file: %llu MiB, median of %d rounds\n", static_cast<unsigned long long>(mib),
                rounds);
    for (std::size_t k = 0; k < ways.size(); ++k) {
      const Way& way = ways[k];
      std::printf("%-24s %8.1f MiB/s  (%.3f s)  %.2f of cp", way.name.c_str(),
                  bench.mib() / way.Median(), way.Median(), cp / way.Median());
      // An engine row is followed by the loop with its call size.
      if (way.target == engine && k + 1 < ways.size()) {
        std::printf("  %.2f of the loop below", ways[k + 1].Median() / way.Median());
      }
      std::printf("\n");
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "piece_bench: %s\n", e.what());
    return 1;
  }
}
