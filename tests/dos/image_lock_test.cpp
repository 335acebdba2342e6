// A written image is held under exclusive locks: another program's lock of
// any kind makes the drive not ready, with a reason that says the image is
// in use, and nothing is written; while it is held, the others' locks fail.
#include "dos/image_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "dos/fat_image.h"
#include "support/written_images.h"

namespace kolm::dos {
namespace {

struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

bool TakeOfdLock(int fd, short type, off_t start, off_t length) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = start;
  lock.l_len = length;
  return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// Another program that takes a lock on the file and holds it until it is
// told to end (its pipe closed).
class LockingProcess {
 public:
  LockingProcess(const std::string& path, const std::function<bool(int fd)>& lock) {
    int ready[2], hold[2];
    if (::pipe(ready) != 0 || ::pipe(hold) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(hold[1]);
      const int fd = ::open(path.c_str(), O_RDWR);
      const char took = fd >= 0 && lock(fd) ? 'y' : 'n';
      if (::write(ready[1], &took, 1) != 1) ::_exit(2);
      char end;
      while (::read(hold[0], &end, 1) > 0) {
      }
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(hold[0]);
    hold_ = hold[1];
    char took = 'n';
    if (::read(ready[0], &took, 1) != 1) took = 'n';
    ::close(ready[0]);
    locked_ = took == 'y';
  }
  ~LockingProcess() {
    ::close(hold_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  bool locked() const { return locked_; }

 private:
  pid_t pid_ = -1;
  int hold_ = -1;
  bool locked_ = false;
};

struct Locker {
  const char* name;
  std::function<bool(int fd)> lock;
};

void PrintTo(const Locker& locker, std::ostream* os) {
  *os << locker.name;
}

const std::vector<Locker>& Lockers() {
  static const std::vector<Locker> lockers = {
      {"RecordLockOfLockf", [](int fd) { return ::lockf(fd, F_TLOCK, 0) == 0; }},
      {"WholeFileFlock", [](int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0; }},
      {"SharedFlock", [](int fd) { return ::flock(fd, LOCK_SH | LOCK_NB) == 0; }},
      // An emulator's locks: shared byte locks of its open file description.
      {"SharedByteLockOfAnEmulator", [](int fd) { return TakeOfdLock(fd, F_RDLCK, 201, 1); }},
      {"ExclusiveOfdLock", [](int fd) { return TakeOfdLock(fd, F_WRLCK, 0, 0); }},
  };
  return lockers;
}

class LockedImage : public ::testing::TestWithParam<Locker> {
 protected:
  void SetUp() override {
    if (!test::HaveWriteTools()) GTEST_SKIP() << test::kNoWriteTools;
  }
};

TEST_P(LockedImage, IsNotReadyAsInUseAndNothingIsWritten) {
  test::WrittenImage written(test::TargetFormats()[0]);
  written.Close();
  const std::string before = test::FileBytes(written.path());
  {
    const LockingProcess other(written.path().string(), GetParam().lock);
    ASSERT_TRUE(other.locked());
    const Fd fd{::open(written.path().c_str(), O_RDWR | O_CLOEXEC)};
    try {
      const FatImage image(fd.fd, {.writable = true});
      ADD_FAILURE() << "a locked image was opened for writing";
    } catch (const UnusableImage& refused) {
      EXPECT_EQ(refused.number(), kDiskNotReady);
      EXPECT_NE(refused.reason().find("the image is in use"), std::string::npos)
          << refused.reason();
    }
    // Read only, it is read as before: reading takes no lock.
    const FatImage reading(fd.fd);
    EXPECT_EQ(reading.VolumeLabel(), "KOLMDAT");
  }
  EXPECT_EQ(test::FileBytes(written.path()), before);
  // Once the other program has let go, it is written.
  written.Open();
  written.writer().CreateFile(FatDirectory::Root(), "A.TXT")->Close();
}

TEST_P(LockedImage, WhileItIsWrittenTheOthersCannotLockIt) {
  const test::WrittenImage written(test::TargetFormats()[0]);
  const LockingProcess other(written.path().string(), GetParam().lock);
  EXPECT_FALSE(other.locked());
}

INSTANTIATE_TEST_SUITE_P(Lockers, LockedImage, ::testing::ValuesIn(Lockers()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kolm::dos
