#include "shell/unpack_helper.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>

#include "shell/interpreter_host.h"

// Where the helper is installed (set by the build).
#ifndef KOLMINST_UNPACK_NAME
#define KOLMINST_UNPACK_NAME "kolminst-unpack"
#endif
#ifndef KOLMINST_LIBEXEC_FROM_BIN
#define KOLMINST_LIBEXEC_FROM_BIN "../libexec/kolminst"
#endif
#ifndef KOLMINST_LIBEXEC_DIR
#define KOLMINST_LIBEXEC_DIR "/usr/local/libexec/kolminst"
#endif

namespace kolm {

using dos::HostFd;

namespace {

// A process descriptor of the helper, to wait for its end beside the
// signals; none where the kernel has no pidfd_open.
HostFd PidDescriptor(pid_t pid) {
#ifdef SYS_pidfd_open
  return HostFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
#else
  (void)pid;
  return HostFd();
#endif
}

// Waits until `fd` is readable or a held signal comes; false for the
// signal (or a poll that fails).
bool WaitReadable(int fd, int signals) {
  // A descriptor of -1 is passed over by poll.
  pollfd fds[2] = {{signals, POLLIN, 0}, {fd, POLLIN, 0}};
  for (;;) {
    const int ready = ::poll(fds, 2, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || (fds[0].revents & POLLIN) != 0) return false;
    if (fds[1].revents != 0) return true;
  }
}

}  // namespace

bool IsRunnableFile(const std::filesystem::path& file) {
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(file.c_str(), X_OK) == 0;
}

std::vector<std::filesystem::path> UnpackHelperPlaces() {
  std::vector<std::filesystem::path> places;
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec && self.is_absolute()) {
    places.push_back(self.parent_path() / KOLMINST_UNPACK_NAME);
    places.push_back(
        (self.parent_path() / KOLMINST_LIBEXEC_FROM_BIN / KOLMINST_UNPACK_NAME).lexically_normal());
  }
  const std::filesystem::path configured =
      std::filesystem::path(KOLMINST_LIBEXEC_DIR) / KOLMINST_UNPACK_NAME;
  // An installation in its configured place names that folder twice.
  if (std::find(places.begin(), places.end(), configured) == places.end()) {
    places.push_back(configured);
  }
  return places;
}

std::optional<std::filesystem::path> FindUnpackHelper() {
  const auto places = UnpackHelperPlaces();
  const auto found = std::find_if(places.begin(), places.end(), IsRunnableFile);
  if (found == places.end()) return std::nullopt;
  return *found;
}

UnpackHelperRun::UnpackHelperRun(const std::filesystem::path& helper, int archive,
                                 HelperWatch watch)
    : watch_(watch) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    error_ = errno;
    return;
  }
  records_.Reset(fds[0]);
  HostFd recordsOut(fds[1]);
  const HostFd null(::open("/dev/null", O_RDWR | O_CLOEXEC));
  // The numbers the helper gets them at lie above its standard streams.
  recordsOut = AboveStandardStreams(std::move(recordsOut));
  if (!null || !recordsOut || archive <= 2) {
    error_ = !null || !recordsOut ? errno : EBADF;
    return;
  }
  HostProgram program;
  program.path = helper;
  program.argv = {helper.string(), "--fd", std::to_string(archive), "--records",
                  std::to_string(recordsOut.get())};
  program.inherited = {archive, recordsOut.get()};
  program.endsWithInstaller = true;
  const StartedProgram started = StartHostProgram(program, {null.get(), null.get(), -1});
  if (started.pid < 0) {
    error_ = started.error;
    return;
  }
  pid_ = started.pid;
  pidfd_ = PidDescriptor(pid_);
  if (watch_ != nullptr) watch_(pid_);
}

UnpackHelperRun::~UnpackHelperRun() {
  Finish(false);
}

UnpackHelperRun::Stop UnpackHelperRun::Pump(sfx::RecordReader& reader,
                                            const std::function<bool()>& more) {
  char buffer[16 * 1024];
  for (;;) {
    if (Signalled()) return Stop::Signal;
    if (!WaitReadable(records_.get(), held_.fd())) return Signalled() ? Stop::Signal : Stop::Closed;
    const ssize_t n = ::read(records_.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Stop::Closed;
    if (!reader.Feed(std::string_view(buffer, static_cast<std::size_t>(n)))) return Stop::Broken;
    if (reader.ended()) return Stop::Ended;
    if (more && !more()) return Stop::Asked;
  }
}

int UnpackHelperRun::Finish(bool waitForIt) {
  if (pid_ <= 0) return status_;
  records_.Reset();  // a helper still writing gets SIGPIPE
  // Without a process descriptor its end cannot be waited for beside the
  // signals: it is killed at once.
  if (!waitForIt || !pidfd_ || !WaitReadable(pidfd_.get(), held_.fd())) ::kill(pid_, SIGKILL);
  status_ = WaitForProgram(pid_);
  pid_ = -1;
  pidfd_.Reset();
  if (watch_ != nullptr) watch_(-1);
  return status_;
}

}  // namespace kolm
