// What the copy benchmarks share: one large source file in the page cache,
// the ways of copying it (the copy engine on temporary drives, `cp -p`, a
// plain read/write loop, with the target reserved first or not, a mapped
// source written out, the kernel's copy_file_range), and medians of
// interleaved rounds, so that every way meets the same load of a shared
// machine.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/context.h"
#include "dos/dos.h"
#include "dos/host_fd.h"
#include "services/copy_engine.h"
#include "tests/support/temp_folder.h"
#include "toolkit/scripted_terminal.h"
#include "toolkit/toolkit.h"

extern char** environ;

namespace kolm::bench {

namespace fs = std::filesystem;

// A copy's progress that nobody watches.
class QuietProgress : public CopyProgress {
 public:
  void ShowSource(const Text&) override {}
  void ShowTarget(const Text&) override {}
  void Advance(int32_t) override {}
};

// Opens `path` (a new file with mode 0644), closed when the result goes
// out of scope; throws when it cannot.
inline dos::HostFd OpenFile(const fs::path& path, int flags) {
  dos::HostFd fd(::open(path.c_str(), flags | O_CLOEXEC, 0644));
  if (!fd) throw std::runtime_error("cannot open " + path.string());
  return fd;
}

inline void WriteAll(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    const ssize_t done = ::write(fd, data, n);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) throw std::runtime_error("write failed");
    data += done;
    n -= static_cast<std::size_t>(done);
  }
}

// Reads and writes in calls of `callBytes` through one buffer; with
// `reserve`, the target's length is first reserved with fallocate (its
// length left at 0).
inline void LoopCopy(const fs::path& source, const fs::path& target, std::size_t callBytes,
                     bool reserve = false) {
  const dos::HostFd in = OpenFile(source, O_RDONLY);
  const dos::HostFd out = OpenFile(target, O_WRONLY | O_CREAT | O_TRUNC);
  if (reserve) {
    struct stat st {};
    if (::fstat(in.get(), &st) != 0 ||
        ::fallocate(out.get(), FALLOC_FL_KEEP_SIZE, 0, st.st_size) != 0) {
      throw std::runtime_error("fallocate failed");
    }
  }
  const auto buffer = std::make_unique_for_overwrite<char[]>(callBytes);
  for (;;) {
    const ssize_t got = ::read(in.get(), buffer.get(), callBytes);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw std::runtime_error("read failed");
    if (got == 0) break;
    WriteAll(out.get(), buffer.get(), static_cast<std::size_t>(got));
  }
}

// Maps the source `callBytes` at a time (populated at once) and writes each
// mapping to the target: the kernel copies each byte once, from the
// source's pages into the target's.
inline void MappedCopy(const fs::path& source, const fs::path& target, std::size_t callBytes) {
  const dos::HostFd in = OpenFile(source, O_RDONLY);
  const dos::HostFd out = OpenFile(target, O_WRONLY | O_CREAT | O_TRUNC);
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) throw std::runtime_error("fstat failed");
  for (off_t at = 0; at < st.st_size; at += static_cast<off_t>(callBytes)) {
    const auto n =
        static_cast<std::size_t>(std::min<off_t>(static_cast<off_t>(callBytes), st.st_size - at));
    void* pages = ::mmap(nullptr, n, PROT_READ, MAP_SHARED | MAP_POPULATE, in.get(), at);
    if (pages == MAP_FAILED) throw std::runtime_error("mmap failed");
    WriteAll(out.get(), static_cast<const char*>(pages), n);
    ::munmap(pages, n);
  }
}

// The kernel copies, `callBytes` a call: no data passes through the program.
inline void KernelCopy(const fs::path& source, const fs::path& target, std::size_t callBytes) {
  const dos::HostFd in = OpenFile(source, O_RDONLY);
  const dos::HostFd out = OpenFile(target, O_WRONLY | O_CREAT | O_TRUNC);
  for (;;) {
    const ssize_t done = ::copy_file_range(in.get(), nullptr, out.get(), nullptr, callBytes, 0);
    if (done < 0) throw std::runtime_error("copy_file_range failed");
    if (done == 0) break;
  }
}

inline void CpPreserving(const fs::path& source, const fs::path& target) {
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

// Writes `bytes` pseudo-random bytes (xorshift from `seed`), a mebibyte at
// a time, so that making a large file does not raise the peak memory.
inline void WritePseudoRandom(int fd, uint64_t bytes, uint64_t state) {
  std::vector<uint64_t> chunk((1 << 20) / sizeof(uint64_t));
  for (uint64_t written = 0; written < bytes;) {
    for (uint64_t& word : chunk) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      word = state;
    }
    const auto n = static_cast<std::size_t>(std::min<uint64_t>(1 << 20, bytes - written));
    WriteAll(fd, reinterpret_cast<const char*>(chunk.data()), n);
    written += n;
  }
}

inline bool SameBytes(const fs::path& a, const fs::path& b) {
  constexpr std::size_t kChunk = 1 << 20;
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

// A temporary folder with drive A: (the source BENCH.DAT, `mib` MiB of
// pseudo-random bytes, read once so that every copy reads from the page
// cache) and drive C:, where each way of copying gets its own target. No
// copy flushes to the device.
class CopyBench {
 public:
  explicit CopyBench(uint64_t mib)
      : dos_(Drives()), terminal_(80, 25), ui_(terminal_), ctx_(dos_, ui_), mib_(mib) {
    ctx_.trap.SetMode(TrapMode::Skip);
    MakeSource(mib << 20);
    LoopCopy(source(), Target("WARM"), 1 << 20);
    fs::remove(Target("WARM"));
  }

  fs::path source() const { return root() / "a" / "BENCH.DAT"; }
  // The target of one way of copying: C:\<WAY>\BENCH.DAT.
  fs::path Target(const std::string& way) const {
    fs::create_directories(root() / "c" / way);
    return root() / "c" / way / "BENCH.DAT";
  }
  double mib() const { return static_cast<double>(mib_); }
  dos::Dos& dos() { return dos_; }

  // TransferFile from A:\ to C:\ENGINE\ (made by Target("ENGINE")) with
  // file buffers of `bufferBytes`.
  void Engine(std::size_t bufferBytes) {
    QuietProgress quiet;
    Engine(bufferBytes, quiet);
  }

  // How far one engine copy raises the resident size of this process, in
  // KiB: sampled from the page tables (smaps_rollup) as the pieces are
  // written, since the kernel's running counters lag by hundreds of KiB.
  long EnginePeakKiB(std::size_t bufferBytes) {
    ResidentSampler sampler;
    Engine(bufferBytes, sampler);
    return sampler.peak - sampler.before;
  }

 private:
  class ResidentSampler : public QuietProgress {
   public:
    void Piece(PieceStep step, std::size_t) override {
      if (step == PieceStep::Written && ++written_ % 16 == 0) peak = std::max(peak, RssKiB());
    }
    long before = RssKiB();
    long peak = before;

   private:
    static long RssKiB() {
      std::ifstream rollup("/proc/self/smaps_rollup");
      std::string line;
      while (std::getline(rollup, line)) {
        if (line.rfind("Rss:", 0) == 0) return std::strtol(line.c_str() + 4, nullptr, 10);
      }
      return 0;
    }
    long written_ = 0;
  };

  void Engine(std::size_t bufferBytes, CopyProgress& progress) {
    dos_.SetFileBufferBytes(bufferBytes);
    if (TransferFile(ctx_, progress, "A:\\", "C:\\ENGINE\\", "BENCH.DAT") != kTrue) {
      throw std::runtime_error("the engine's copy failed");
    }
  }

  const fs::path& root() const { return folder_.path(); }

  dos::DriveTable Drives() const {
    fs::create_directories(root() / "a");
    fs::create_directories(root() / "c");
    dos::DriveTable table;
    table.roots[0] = root() / "a";
    table.roots[2] = root() / "c";
    table.startDrive = 'A';
    table.startDirectory = "\\";
    return table;
  }

  // Written a mebibyte at a time, so that making it does not raise the
  // process's peak memory.
  void MakeSource(uint64_t bytes) const {
    const dos::HostFd out = OpenFile(source(), O_WRONLY | O_CREAT | O_TRUNC);
    WritePseudoRandom(out.get(), bytes, 0x9E3779B97F4A7C15ull);
  }

  test::TempFolder folder_;
  dos::Dos dos_;
  ui::ScriptedTerminal terminal_;
  ui::Toolkit ui_;
  Context ctx_;
  uint64_t mib_;
};

// The median of `values` (not empty): the mean of the middle two of an
// even count.
inline double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// One way of copying and its times, one a round.
struct Way {
  std::string name;
  fs::path target;
  std::function<void()> copy;
  std::vector<double> seconds;
  // What each round needs before the clock starts (a fresh target); none
  // where the target's removal is all.
  std::function<void()> prepare;

  double Median() const { return bench::Median(seconds); }
  double Fastest() const { return *std::min_element(seconds.begin(), seconds.end()); }
  double Slowest() const { return *std::max_element(seconds.begin(), seconds.end()); }
};

// Runs every way once a round, the target removed before each copy (not
// timed). Each round takes the ways in another order, shuffled from a fixed
// seed, so that no way always follows the same one: what a copy leaves
// behind (pages being written back, blocks being freed) falls on whichever
// way comes next.
inline void RunRounds(std::vector<Way>& ways, int rounds) {
  std::vector<std::size_t> order(ways.size());
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::mt19937 random(1996);
  for (int round = 0; round < rounds; ++round) {
    std::shuffle(order.begin(), order.end(), random);
    for (const std::size_t k : order) {
      Way& way = ways[k];
      std::error_code error;
      fs::remove(way.target, error);
      if (way.prepare) way.prepare();
      const auto start = std::chrono::steady_clock::now();
      way.copy();
      way.seconds.push_back(
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
  }
}

inline std::string Size(std::size_t bytes) {
  return bytes >= (1 << 20) && bytes % (1 << 20) == 0 ? std::to_string(bytes >> 20) + " MiB"
                                                      : std::to_string(bytes >> 10) + " KiB";
}

}  // namespace kolm::bench
