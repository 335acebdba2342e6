// Throughput of the copy engine against the system's `cp -p` on one large
// file, and the engine's peak memory.
//
//   copy_bench [MiB]      (default 256)
//
// Both copies read the same source from the page cache (it is read once
// before the first run) and write a fresh file on the same file system;
// neither flushes to the device. Each is run three times and the best time
// counts.
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/context.h"
#include "dos/dos.h"
#include "services/copy_engine.h"
#include "tests/support/temp_folder.h"
#include "toolkit/scripted_terminal.h"
#include "toolkit/toolkit.h"

namespace fs = std::filesystem;

extern char** environ;

namespace {

constexpr int kRounds = 3;
constexpr std::size_t kChunk = 1 << 20;

class QuietProgress : public kolm::CopyProgress {
 public:
  void ShowSource(const kolm::Text&) override {}
  void ShowTarget(const kolm::Text&) override {}
  void Advance(int32_t) override {}
};

// Writes `bytes` of pseudo-random data in chunks, so that making the file
// does not raise the process's own peak memory much.
void WriteSource(const fs::path& path, uint64_t bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::vector<uint64_t> chunk(kChunk / sizeof(uint64_t));
  uint64_t state = 0x9E3779B97F4A7C15ull;
  for (uint64_t written = 0; written < bytes; written += kChunk) {
    for (uint64_t& word : chunk) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      word = state;
    }
    const auto n = static_cast<std::streamsize>(std::min<uint64_t>(kChunk, bytes - written));
    out.write(reinterpret_cast<const char*>(chunk.data()), n);
  }
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

bool SameBytes(const fs::path& a, const fs::path& b) {
  if (fs::file_size(a) != fs::file_size(b)) return false;
  std::ifstream ia(a, std::ios::binary);
  std::ifstream ib(b, std::ios::binary);
  std::vector<char> ba(kChunk);
  std::vector<char> bb(kChunk);
  while (ia && ib) {
    ia.read(ba.data(), kChunk);
    ib.read(bb.data(), kChunk);
    if (ia.gcount() != ib.gcount()) return false;
    if (std::memcmp(ba.data(), bb.data(), static_cast<std::size_t>(ia.gcount())) != 0) return false;
  }
  return true;
}

void ReadThrough(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> buffer(kChunk);
  while (in.read(buffer.data(), kChunk) || in.gcount() > 0) {
  }
}

double Seconds(const std::function<void()>& run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void RunCp(const fs::path& source, const fs::path& target) {
  std::string cp = "cp", p = "-p", s = source.string(), t = target.string();
  char* argv[] = {cp.data(), p.data(), s.data(), t.data(), nullptr};
  pid_t pid = 0;
  if (::posix_spawnp(&pid, "cp", nullptr, nullptr, argv, environ) != 0) {
    throw std::runtime_error("cannot start cp");
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("waitpid failed");
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("cp failed");
}

// Peak resident size of this process in KiB (VmHWM), 0 if unknown.
long PeakKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return 0;
}

long MaxRssKiB() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const uint64_t mib = argc > 1 ? std::stoull(argv[1]) : 256;
    const uint64_t bytes = mib << 20;

    const kolm::test::TempFolder folder;
    const fs::path root = folder.path();
    fs::create_directories(root / "a");
    fs::create_directories(root / "c" / "ENGINE");
    fs::create_directories(root / "c" / "CP");
    const fs::path source = root / "a" / "BENCH.DAT";
    const fs::path byEngine = root / "c" / "ENGINE" / "BENCH.DAT";
    const fs::path byCp = root / "c" / "CP" / "BENCH.DAT";

    WriteSource(source, bytes);
    ReadThrough(source);

    kolm::dos::DriveTable table;
    table.roots[0] = root / "a";
    table.roots[2] = root / "c";
    table.startDrive = 'A';
    table.startDirectory = "\\";
    kolm::dos::Dos dos(table);
    kolm::ui::ScriptedTerminal terminal(80, 25);
    kolm::ui::Toolkit ui(terminal);
    kolm::Context ctx(dos, ui);
    ctx.trap.SetMode(kolm::TrapMode::Skip);
    QuietProgress progress;

    const long hwmBefore = PeakKiB();
    const long rssBefore = MaxRssKiB();
    double engineBest = 1e300;
    double cpBest = 1e300;
    for (int round = 0; round < kRounds; ++round) {
      fs::remove(byEngine);
      const double engine = Seconds([&] {
        if (kolm::TransferFile(ctx, progress, "A:\\", "C:\\ENGINE\\", "BENCH.DAT") != kolm::kTrue)
          throw std::runtime_error("the engine's copy failed");
      });
      engineBest = std::min(engineBest, engine);
      fs::remove(byCp);
      cpBest = std::min(cpBest, Seconds([&] { RunCp(source, byCp); }));
    }
    const long hwmAfter = PeakKiB();
    const long rssAfter = MaxRssKiB();

    if (!SameBytes(source, byEngine) || !SameBytes(source, byCp)) {
      throw std::runtime_error("a copy differs from its source");
    }

    const double size = static_cast<double>(bytes) / (1 << 20);
    std::printf("file:              %llu MiB, best of %d rounds\n",
                static_cast<unsigned long long>(mib), kRounds);
    std::printf("TransferFile:      %8.1f MiB/s  (%.3f s)\n", size / engineBest, engineBest);
    std::printf("cp -p:             %8.1f MiB/s  (%.3f s)\n", size / cpBest, cpBest);
    std::printf("engine / cp:       %8.2f\n", cpBest / engineBest);
    std::printf("engine peak RSS:   VmHWM %ld -> %ld KiB (+%ld), ru_maxrss +%ld KiB\n", hwmBefore,
                hwmAfter, hwmAfter - hwmBefore, rssAfter - rssBefore);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "copy_bench: %s\n", e.what());
    return 1;
  }
}
