// Device nodes and other special files in a test's folders: a character
// node of the kernel's null device, a block node of a loop device over a
// backing file, a FIFO, a socket. Nodes need root (mknod); the test skips
// with the reason where it may not make one.
#pragma once

#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

namespace kolm::test {

inline constexpr const char* kNoDeviceNodes = "making a device node needs root";

// A character node with the numbers of /dev/null (1, 3): what is written
// to it is swallowed. False where the node cannot be made.
inline bool MakeNullNode(const std::filesystem::path& path) {
  return ::mknod(path.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0;
}

inline bool MakeFifo(const std::filesystem::path& path) {
  return ::mkfifo(path.c_str(), 0666) == 0;
}

// A socket bound at the path (and closed again: the entry stays).
inline bool MakeSocket(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.native().size() >= sizeof address.sun_path) return false;
  std::strcpy(address.sun_path, path.c_str());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return bound;
}

// A loop device over a backing file for the length of a test, and a block
// node of it: what is written to the node lands in the backing file. The
// device lets go of the file when the last descriptor of it closes.
class LoopDevice {
 public:
  explicit LoopDevice(const std::filesystem::path& backing) {
    const int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    if (control < 0) {
      problem_ = "no /dev/loop-control here (needs root and the loop module)";
      return;
    }
    const int file = ::open(backing.c_str(), O_RDWR | O_CLOEXEC);
    // Another process may take the free device first: ask again.
    for (int attempt = 0; attempt < 8 && fd_ < 0 && file >= 0; ++attempt) {
      const int number = ::ioctl(control, LOOP_CTL_GET_FREE);
      if (number < 0) break;
      const std::string device = "/dev/loop" + std::to_string(number);
      const int fd = ::open(device.c_str(), O_RDWR | O_CLOEXEC);
      if (fd < 0) continue;
      loop_config config{};
      config.fd = static_cast<uint32_t>(file);
      config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
      if (::ioctl(fd, LOOP_CONFIGURE, &config) == 0) {
        struct stat st {};
        ::fstat(fd, &st);
        device_ = st.st_rdev;
        fd_ = fd;
      } else {
        ::close(fd);
      }
    }
    if (file >= 0) ::close(file);
    ::close(control);
    if (fd_ < 0) problem_ = "no loop device could be set up over the backing file";
  }
  ~LoopDevice() {
    if (fd_ >= 0) ::close(fd_);
  }
  LoopDevice(const LoopDevice&) = delete;
  LoopDevice& operator=(const LoopDevice&) = delete;

  // Why there is no device; empty when there is one.
  const std::string& problem() const { return problem_; }

  // Makes a block node of the device at the path.
  bool MakeNode(const std::filesystem::path& path) const {
    return fd_ >= 0 && ::mknod(path.c_str(), S_IFBLK | 0666, device_) == 0;
  }

 private:
  int fd_ = -1;
  dev_t device_ = 0;
  std::string problem_;
};

}  // namespace kolm::test
