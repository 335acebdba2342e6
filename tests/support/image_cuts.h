// Cutting an image off after each write: the writes the DOS layer makes to
// an image, recorded at its one write call (dos/image_writes.h), applied
// one after another to a copy of the volume as it was before, and after
// each the volume checked with fsck.fat -n, which may find nothing but the
// leftovers of a cut (fat_checks.h). Between two flushes the storage may
// take the writes in any order on a power loss, so each write of such a
// stretch is also applied alone, on the state before the stretch.
//
//   test::CutRecorder recorder(offset, offset + volumeBytes);
//   ... the writes ...
//   const test::CutFigures figures = test::CheckEveryCut(recorder.calls, before, working);
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "dos/image_writes.h"
#include "support/fat_checks.h"

namespace kolm::test {

// One recorded call of the image's write seam, its offset in the volume.
struct RecordedWrite {
  uint64_t offset = 0;
  std::string bytes;
  bool sync = false;
};

// Records the calls on the image for as long as it lives: those within
// [begin, end) of the image file, the volume; any other is counted.
class CutRecorder {
 public:
  CutRecorder(uint64_t begin, uint64_t end) {
    dos::SetImageWriteObserver([this, begin, end](const dos::ImageWrite& w) {
      if (w.sync) {
        calls.push_back({0, "", true});
        return;
      }
      if (w.offset < begin || w.offset + w.bytes.size() > end) ++outside;
      calls.push_back({w.offset - begin, std::string(w.bytes), false});
    });
  }
  ~CutRecorder() { dos::SetImageWriteObserver(nullptr); }
  CutRecorder(const CutRecorder&) = delete;
  CutRecorder& operator=(const CutRecorder&) = delete;

  std::vector<RecordedWrite> calls;
  int outside = 0;  // writes that left the volume
};

// A copy of a volume that recorded writes are applied to, one by one.
class VolumeFile {
 public:
  VolumeFile(const std::filesystem::path& from, const std::filesystem::path& path) : path_(path) {
    std::filesystem::copy_file(from, path, std::filesystem::copy_options::overwrite_existing);
    fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd_ < 0) throw std::runtime_error("cannot open " + path.string());
  }
  ~VolumeFile() { ::close(fd_); }
  VolumeFile(const VolumeFile&) = delete;
  VolumeFile& operator=(const VolumeFile&) = delete;
  const std::filesystem::path& path() const { return path_; }

  void Apply(const RecordedWrite& write) { Put(write.offset, write.bytes); }
  // What the write would overwrite.
  std::string Under(const RecordedWrite& write) const {
    std::string bytes(write.bytes.size(), '\0');
    if (::pread(fd_, bytes.data(), bytes.size(), static_cast<off_t>(write.offset)) !=
        static_cast<ssize_t>(bytes.size()))
      throw std::runtime_error("cannot read " + path_.string());
    return bytes;
  }
  void Put(uint64_t offset, std::string_view bytes) {
    if (::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset)) !=
        static_cast<ssize_t>(bytes.size()))
      throw std::runtime_error("cannot write " + path_.string());
  }

 private:
  std::filesystem::path path_;
  int fd_ = -1;
};

struct CutFigures {
  std::size_t writes = 0;
  std::size_t syncs = 0;
  std::size_t prefixes = 0;  // cuts checked: one after every write
  std::size_t alone = 0;     // writes checked alone behind the last flush
};

// Checks the volume `before` with every prefix of the calls applied, and
// every write alone behind the flush before it, in a working copy at
// `working`, which ends with all of them applied. Each cut that fsck.fat
// finds more in than a cut may leave is a test failure (the first three
// with fsck.fat's report). `cut`, where given, is called after each prefix
// with the index of its last call.
inline CutFigures CheckEveryCut(const std::vector<RecordedWrite>& calls,
                                const std::filesystem::path& before,
                                const std::filesystem::path& working,
                                const std::function<void(std::size_t)>& cut = {}) {
  VolumeFile volume(before, working);
  CutFigures figures;
  std::size_t shown = 0;
  const auto check = [&](const std::string& what) {
    const FsckReport report = CheckWithFsck(volume.path());
    const bool accepted = report.unexpected.empty();
    EXPECT_TRUE(accepted) << what;
    if (!accepted && shown++ < 3) ADD_FAILURE() << what << ":\n" << report.output;
  };
  check("the volume before");
  std::size_t stretch = 0;  // where the writes since the last flush begin
  for (std::size_t i = 0; i <= calls.size(); ++i) {
    if (i < calls.size() && !calls[i].sync) continue;
    // calls[stretch, i) are writes with no flush between: each alone first,
    // then every prefix of them.
    for (std::size_t j = stretch + 1; j < i; ++j) {
      const std::string saved = volume.Under(calls[j]);
      volume.Apply(calls[j]);
      check("write " + std::to_string(j) + " alone behind call " + std::to_string(stretch));
      volume.Put(calls[j].offset, saved);
      ++figures.alone;
    }
    for (std::size_t j = stretch; j < i; ++j) {
      volume.Apply(calls[j]);
      check("cut after call " + std::to_string(j));
      ++figures.prefixes;
      if (cut) cut(j);
    }
    if (i < calls.size()) ++figures.syncs;
    stretch = i + 1;
  }
  figures.writes = figures.prefixes;
  return figures;
}

}  // namespace kolm::test
