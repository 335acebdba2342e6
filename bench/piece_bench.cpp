// What the copy engine's piece size allows: plain read/write loops over one
// large file with the engine's 16 KiB pieces and with larger ones, the
// kernel's copy_file_range in 16 KiB calls and whole, and `cp -p`, all in
// the same run on the same source. The loop with 16 KiB pieces is the ceiling of any copy that
// moves the data in those pieces through the program, as the engine must.
//
//   piece_bench [MiB]      (default 256)
//
// Like copy_bench: the source is read once before the first run, so every
// copy reads from the page cache; nothing is flushed to the device; each
// way is run three times and the best time counts.
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

extern char** environ;

namespace {

constexpr int kRounds = 3;

class Fd {
 public:
  Fd(const fs::path& path, int flags, mode_t mode = 0644) : fd_(::open(path.c_str(), flags, mode)) {
    if (fd_ < 0) throw std::runtime_error("cannot open " + path.string());
  }
  ~Fd() { ::close(fd_); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

void WriteAll(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    const ssize_t done = ::write(fd, data, n);
    if (done < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("write failed");
    }
    data += done;
    n -= static_cast<std::size_t>(done);
  }
}

void MakeSource(const fs::path& path, uint64_t bytes) {
  Fd out(path, O_WRONLY | O_CREAT | O_TRUNC);
  std::vector<uint64_t> chunk((1 << 20) / sizeof(uint64_t));
  uint64_t state = 0x9E3779B97F4A7C15ull;
  for (uint64_t written = 0; written < bytes;) {
    for (uint64_t& word : chunk) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      word = state;
    }
    const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(1 << 20, bytes - written));
    WriteAll(out.get(), reinterpret_cast<const char*>(chunk.data()), n);
    written += n;
  }
}

// Reads and writes in pieces of `piece` bytes through one buffer.
void LoopCopy(const fs::path& source, const fs::path& target, std::size_t piece) {
  Fd in(source, O_RDONLY);
  Fd out(target, O_WRONLY | O_CREAT | O_TRUNC);
  std::vector<char> buffer(piece);
  for (;;) {
    const ssize_t got = ::read(in.get(), buffer.data(), piece);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("read failed");
    }
    if (got == 0) break;
    WriteAll(out.get(), buffer.data(), static_cast<std::size_t>(got));
  }
}

// The kernel copies, `piece` bytes a call: no data passes through the program.
void KernelCopy(const fs::path& source, const fs::path& target, std::size_t piece) {
  Fd in(source, O_RDONLY);
  Fd out(target, O_WRONLY | O_CREAT | O_TRUNC);
  for (;;) {
    const ssize_t done = ::copy_file_range(in.get(), nullptr, out.get(), nullptr, piece, 0);
    if (done < 0) throw std::runtime_error("copy_file_range failed");
    if (done == 0) break;
  }
}

void Cp(const fs::path& source, const fs::path& target) {
  std::string cp = "cp", p = "-p", s = source.string(), t = target.string();
  char* argv[] = {cp.data(), p.data(), s.data(), t.data(), nullptr};
  pid_t pid = 0;
  if (::posix_spawnp(&pid, "cp", nullptr, nullptr, argv, environ) != 0)
    throw std::runtime_error("cannot start cp");
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) throw std::runtime_error("waitpid failed");
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("cp failed");
}

double Best(const fs::path& target, const std::function<void()>& copy) {
  double best = 1e300;
  for (int round = 0; round < kRounds; ++round) {
    std::error_code error;
    fs::remove(target, error);
    const auto start = std::chrono::steady_clock::now();
    copy();
    best = std::min(
        best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const uint64_t mib = argc > 1 ? std::stoull(argv[1]) : 256;
    const kolm::test::TempFolder folder;
    const fs::path root = folder.path();
    const fs::path source = root / "SOURCE.DAT";
    const fs::path target = root / "TARGET.DAT";
    MakeSource(source, mib << 20);
    LoopCopy(source, root / "WARM.DAT", 1 << 20);  // into the page cache
    fs::remove(root / "WARM.DAT");

    struct Way {
      std::string name;
      std::function<void()> copy;
    };
    const std::vector<Way> ways = {
        {"read/write 16 KiB", [&] { LoopCopy(source, target, 16 << 10); }},
        {"read/write 128 KiB", [&] { LoopCopy(source, target, 128 << 10); }},
        {"read/write 1 MiB", [&] { LoopCopy(source, target, 1 << 20); }},
        {"copy_file_range 16 KiB", [&] { KernelCopy(source, target, 16 << 10); }},
        {"copy_file_range whole", [&] { KernelCopy(source, target, std::size_t{1} << 30); }},
        {"cp -p", [&] { Cp(source, target); }},
    };
    std::vector<double> seconds;
    for (const Way& way : ways) seconds.push_back(Best(target, way.copy));
    const double cp = seconds.back();
    const double size = static_cast<double>(mib);
    std::printf("file: %llu MiB, best of %d rounds\n", static_cast<unsigned long long>(mib),
                kRounds);
    for (std::size_t k = 0; k < ways.size(); ++k) {
      std::printf("%-22s %8.1f MiB/s  (%.3f s)  %.2f of cp\n", ways[k].name.c_str(),
                  size / seconds[k], seconds[k], cp / seconds[k]);
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "piece_bench: %s\n", e.what());
    return 1;
  }
}
