// Throughput of the copy engine on one large file against the system's
// `cp -p` and against a plain read/write loop whose calls have the size of
// the engine's file buffers, without and with the target's length reserved
// first (fallocate: what the engine's target does on ext4, where it is the
// loop with the engine's host calls), and the engine's peak memory.
//
//   copy_bench [MiB] [rounds]      (defaults 256 and 9)
//
// Every copy reads the same source from the page cache and writes a fresh
// file on the same file system; none waits for the device (as cp itself
// does not). Each round runs the three once, each round in another order,
// so that the load of a shared machine falls on all of them alike; the
// figures are the medians.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/copy_measure.h"

using kolm::bench::CopyBench;
using kolm::bench::Way;
namespace fs = std::filesystem;

int main(int argc, char** argv) {
  try {
    const uint64_t mib = argc > 1 ? std::stoull(argv[1]) : 256;
    const int rounds = std::max(argc > 2 ? std::stoi(argv[2]) : 9, 1);
    const std::size_t call = kolm::dos::kFileBufferBytes;
    CopyBench bench(mib);
    const fs::path source = bench.source();
    const fs::path byCp = bench.Target("CP");
    const fs::path byLoop = bench.Target("LOOP");
    const fs::path byReservingLoop = bench.Target("RESERVED");

    std::vector<Way> ways = {
        {"TransferFile", bench.Target("ENGINE"), [&] { bench.Engine(call); }, {}},
        {"cp -p", byCp, [&] { kolm::bench::CpPreserving(source, byCp); }, {}},
        {"read/write " + kolm::bench::Size(call),
         byLoop,
         [&] { kolm::bench::LoopCopy(source, byLoop, call); },
         {}},
        {"r/w " + kolm::bench::Size(call) + ", reserved",
         byReservingLoop,
         [&] { kolm::bench::LoopCopy(source, byReservingLoop, call, true); },
         {}},
    };
    const long peak = bench.EnginePeakKiB(call);
    kolm::bench::RunRounds(ways, rounds);
    for (const Way& way : ways) {
      if (!kolm::bench::SameBytes(source, way.target)) {
        throw std::runtime_error(way.name + ": the copy differs from its source");
      }
    }

    std::printf("file: %llu MiB, median of %d rounds; file buffers and loop calls of %s\n",
                static_cast<unsigned long long>(mib), rounds, kolm::bench::Size(call).c_str());
    for (const Way& way : ways) {
      std::printf("%-22s %8.1f MiB/s  (median %.3f s, %.3f to %.3f)\n", way.name.c_str(),
                  bench.mib() / way.Median(), way.Median(), way.Fastest(), way.Slowest());
    }
    const double engine = ways[0].Median();
    std::printf("engine / cp -p:        %8.2f   (target: 1.0 or more)\n",
                ways[1].Median() / engine);
    std::printf(
        "engine / loop:         %8.2f   (target: 0.95 or more against the loop with\n"
        "engine / reserved loop:%8.2f    the engine's host calls: reserved on ext4)\n",
        ways[2].Median() / engine, ways[3].Median() / engine);
    std::printf("engine peak memory:    +%ld KiB resident during one copy\n", peak);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "copy_bench: %s\n", e.what());
    return 1;
  }
}
