// A host file or directory made read-only for the length of a test.
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace kolm::test {

// Why a test that needs a read-only file skips.
inline constexpr const char* kNoImmutable =
    "running as root, and this file system cannot make a file immutable";

// Clears the write bits, which bind every user but root; for root, whom no
// mode binds, it also sets the immutable attribute, where the file system
// has it. Both are put back at the end, also when the test fails early, so
// that the temporary folder can be removed.
class ReadOnly {
 public:
  explicit ReadOnly(const std::filesystem::path& path) : path_(path) {
    struct stat st {};
    if (::stat(path_.c_str(), &st) != 0) return;
    mode_ = st.st_mode & 07777;
    modeCleared_ = ::chmod(path_.c_str(), mode_ & ~0222) == 0;
    if (::geteuid() == 0) immutable_ = SetImmutable(true);
  }
  ~ReadOnly() {
    if (immutable_) SetImmutable(false);
    if (modeCleared_) ::chmod(path_.c_str(), mode_);
  }
  ReadOnly(const ReadOnly&) = delete;
  ReadOnly& operator=(const ReadOnly&) = delete;

  // Whether writing it is refused to this process: not for root on a file
  // system without the immutable attribute.
  bool applied() const { return modeCleared_ && (immutable_ || ::geteuid() != 0); }

 private:
  bool SetImmutable(bool on) const {
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
      flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
      done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
  }

  std::filesystem::path path_;
  mode_t mode_ = 0;
  bool modeCleared_ = false;
  bool immutable_ = false;
};

}  // namespace kolm::test
