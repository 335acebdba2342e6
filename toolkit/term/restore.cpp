#include "toolkit/term/restore.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <system_error>

#include "toolkit/term/recode.h"

namespace kolm::ui {
namespace term {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGWINCH};
constexpr int kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);

// Everything the signal handler needs, prepared beforehand. Plain data in
// static storage: the handler reads it without any locking.
struct State {
  volatile sig_atomic_t armed = 0;
  volatile sig_atomic_t fullScreen = 0;
  volatile sig_atomic_t holding = 0;
  volatile sig_atomic_t programModes = 0;
  volatile sig_atomic_t childToEnd = -1;
  bool haveShellModes = false;
  bool haveProgramModes = false;
  termios shellModes{};
  termios programModesSaved{};
  char leave[512] = {};
  std::size_t leaveLength = 0;
  char enter[512] = {};
  std::size_t enterLength = 0;
  int wakeRead = -1;
  int wakeWrite = -1;
  int held = -1;            // the unlinked file that holds standard error
  int realStderr = -1;      // standard error as it was
  Utf8Recoder heldRecoder;  // what was held, for the terminal's character set
  struct sigaction previous[kSignalCount] = {};
  std::terminate_handler previousTerminate = nullptr;
};
State state;

void WriteAll(int fd, const char* data, std::size_t length) {
  while (length > 0) {
    const ssize_t n = write(fd, data, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += n;
    length -= static_cast<std::size_t>(n);
  }
}

void Wake(char why) {
  if (state.wakeWrite >= 0) {
    const ssize_t n = write(state.wakeWrite, &why, 1);
    (void)n;  // a full pipe already wakes the loop
  }
}

void StopHolding() {
  if (!state.holding) return;
  dup2(state.realStderr, STDERR_FILENO);
  state.holding = 0;
}

void Replay() {
  if (state.held < 0 || state.holding) return;
  if (lseek(state.held, 0, SEEK_END) <= 0) return;
  lseek(state.held, 0, SEEK_SET);
  // The program writes its messages in UTF-8; they go out in the
  // terminal's character set. A character cut off at the end of a read
  // waits for the rest in `in`.
  char in[1024];
  char out[4096];
  std::size_t kept = 0;
  for (;;) {
    const ssize_t n = read(state.held, in + kept, sizeof in - kept);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    const std::size_t have = kept + static_cast<std::size_t>(n);
    std::size_t done = 0;
    while (done < have) {
      std::size_t written = 0;
      const std::size_t used =
          state.heldRecoder.Recode(in + done, have - done, out, sizeof out, written);
      WriteAll(STDERR_FILENO, out, written);
      if (used == 0) break;
      done += used;
    }
    kept = have - done;
    std::memmove(in, in + done, kept);
  }
  WriteAll(STDERR_FILENO, in, kept);  // a last character that never ended
  if (ftruncate(state.held, 0) != 0) {
    // The file keeps what was replayed; it only wastes space.
  }
  lseek(state.held, 0, SEEK_SET);
}

void Drain() {
  // Mouse reports that the terminal produced before it saw "mouse off"
  // may still be on their way: give them a moment, then discard them.
  tcdrain(STDOUT_FILENO);
  const timespec pause = {0, 15 * 1000 * 1000};
  nanosleep(&pause, nullptr);
  tcflush(STDIN_FILENO, TCIFLUSH);
}

// Whether the terminal is the program's to change: the program is in its
// foreground process group, or the terminal is not its controlling one (no
// job control applies there). In the background it belongs to the shell
// or another job: a mode switched or a setting put back there would change
// theirs, and would stop the program (SIGTTOU) until it is the foreground
// again, which for a program that is ending may be never.
bool OwnsTerminal() {
  const pid_t foreground = tcgetpgrp(STDOUT_FILENO);
  return foreground < 0 || foreground == getpgrp();
}

// Runs `write` with SIGTTOU blocked: text written to the terminal from the
// background then goes out even where the terminal stops background
// writers (stty tostop), instead of stopping the program.
template <typename Write>
void WriteInAnyCase(const Write& write) {
  sigset_t ttou, previous;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigprocmask(SIG_BLOCK, &ttou, &previous);
  write();
  sigprocmask(SIG_SETMASK, &previous, nullptr);
}

// Async-signal-safe: puts the terminal back and replays standard error.
// From the background only what standard error held is written: the
// terminal then shows the shell (or another job) in its modes, and the
// program's were taken off when it was stopped.
void LeaveNow() {
  if (!state.armed) return;
  const bool wasFullScreen = state.fullScreen;
  state.fullScreen = 0;
  state.programModes = 0;
  const bool owned = OwnsTerminal();
  if (owned) {
    if (wasFullScreen) WriteAll(STDOUT_FILENO, state.leave, state.leaveLength);
    if (state.haveShellModes) tcsetattr(STDOUT_FILENO, TCSADRAIN, &state.shellModes);
  }
  StopHolding();
  WriteInAnyCase(Replay);
  if (owned && wasFullScreen) Drain();
}

// Async-signal-safe: the program's modes back and, with `fullScreen`,
// full-screen mode entered again (every mode on), as the terminal was
// before a stop or before RestoreTerminal left it behind curses' back.
// Recorded first, so that a signal from here on undoes it again. In the
// background, setting the modes stops the program (SIGTTOU) until it is
// the foreground again.
void ComeBack(bool programModes, bool fullScreen) {
  state.programModes = programModes;
  state.fullScreen = fullScreen;
  if (programModes && state.haveProgramModes) {
    tcsetattr(STDOUT_FILENO, TCSADRAIN, &state.programModesSaved);
  }
  if (fullScreen) WriteAll(STDOUT_FILENO, state.enter, state.enterLength);
}

// `handler` for `sig`. While the program's handler runs, no signal that
// ends the program interrupts it (nor the restoring it does).
void SetHandler(int sig, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  if (handler != SIG_DFL) {
    for (int other : kSignals)
      if (other != SIGWINCH) sigaddset(&action.sa_mask, other);
  }
  action.sa_flags = sig == SIGWINCH ? SA_RESTART : 0;
  sigaction(sig, &action, nullptr);
}

void Unblock(int sig) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

// The signals that end the program (every one handled but SIGTSTP and
// SIGWINCH).
void UnblockEndingSignals() {
  for (int sig : kSignals)
    if (sig != SIGTSTP && sig != SIGWINCH) Unblock(sig);
}

void OnSignal(int sig);

// Async-signal-safe: kills the child that must not outlive the program and
// reaps it.
void EndChild() {
  const pid_t child = state.childToEnd;
  if (child <= 0) return;
  state.childToEnd = -1;
  kill(child, SIGKILL);
  while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// Ctrl+Z: the terminal as the program found it while it is stopped (the
// shell's modes, every mode off), the program's again when it continues.
// Standard error stays held.
void Suspend() {
  const bool wasFullScreen = state.fullScreen;
  const bool hadProgramModes = state.programModes;
  if (OwnsTerminal()) {
    if (wasFullScreen) WriteAll(STDOUT_FILENO, state.leave, state.leaveLength);
    if (state.haveShellModes) tcsetattr(STDOUT_FILENO, TCSADRAIN, &state.shellModes);
  }
  state.fullScreen = 0;
  state.programModes = 0;
  SetHandler(SIGTSTP, SIG_DFL);
  Unblock(SIGTSTP);
  raise(SIGTSTP);
  // Continued. Continued in the background, the program stops again in
  // ComeBack until it is the foreground: the shell's kill sends SIGTERM and
  // SIGCONT to a stopped job, so an ending signal must get through here.
  SetHandler(SIGTSTP, OnSignal);
  UnblockEndingSignals();
  ComeBack(hadProgramModes, wasFullScreen);
  Wake('C');
}

void OnSignal(int sig) {
  const int savedErrno = errno;
  if (sig == SIGWINCH) {
    Wake('W');
  } else if (sig == SIGTSTP) {
    Suspend();
  } else {
    EndChild();
    LeaveNow();
    SetHandler(sig, SIG_DFL);
    Unblock(sig);
    raise(sig);
    _exit(128 + sig);
  }
  errno = savedErrno;
}

void OnExit() {
  RestoreTerminal();
}

void OnTerminate() {
  RestoreTerminal();
  if (state.previousTerminate != nullptr) state.previousTerminate();
  std::abort();
}

void CopyInto(char* buffer, std::size_t capacity, std::size_t& length, const std::string& text) {
  length = text.size() < capacity ? text.size() : capacity;
  std::memcpy(buffer, text.data(), length);
}

int MakeHoldingFile() {
  const char* dir = std::getenv("TMPDIR");
  std::string path =
      std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/kolm-stderr-XXXXXX";
  const int fd = mkostemp(path.data(), O_CLOEXEC);
  if (fd >= 0) unlink(path.c_str());
  return fd;
}

}  // namespace

void ArmRestore() {
  if (state.armed) return;
  int wake[2];
  if (pipe2(wake, O_NONBLOCK | O_CLOEXEC) != 0) {
    throw std::system_error(errno, std::generic_category(), "wake-up pipe");
  }
  state.wakeRead = wake[0];
  state.wakeWrite = wake[1];
  state.haveShellModes = tcgetattr(STDOUT_FILENO, &state.shellModes) == 0;
  state.haveProgramModes = false;
  state.leaveLength = 0;
  state.enterLength = 0;
  state.fullScreen = 0;
  state.programModes = 0;
  state.holding = 0;
  // Standard error is held back only when it would land on the screen.
  if (isatty(STDERR_FILENO)) {
    state.realStderr = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (state.realStderr >= 0) {
      state.held = MakeHoldingFile();
      if (state.held < 0) {
        close(state.realStderr);
        state.realStderr = -1;
      }
    }
  }
  static bool exitHook = false;
  if (!exitHook) {
    std::atexit(OnExit);
    exitHook = true;
  }
  state.previousTerminate = std::set_terminate(OnTerminate);
  state.armed = 1;
  for (int i = 0; i < kSignalCount; ++i) {
    sigaction(kSignals[i], nullptr, &state.previous[i]);
    // A signal the program was started with ignored (nohup, a background
    // job of a shell without job control) stays ignored.
    if (!(state.previous[i].sa_flags & SA_SIGINFO) && state.previous[i].sa_handler == SIG_IGN) {
      continue;
    }
    SetHandler(kSignals[i], OnSignal);
  }
}

void DisarmRestore() {
  if (!state.armed) return;
  LeaveNow();
  for (int i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &state.previous[i], nullptr);
  std::set_terminate(state.previousTerminate);
  state.armed = 0;
  for (int* fd : {&state.wakeRead, &state.wakeWrite, &state.held, &state.realStderr}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}

void SetSequences(const std::string& leave, const std::string& enter) {
  CopyInto(state.leave, sizeof state.leave, state.leaveLength, leave);
  CopyInto(state.enter, sizeof state.enter, state.enterLength, enter);
}

void SetHeldErrorsCharset(const GlyphTable& glyphs) {
  state.heldRecoder = Utf8Recoder(glyphs);
}

void SaveProgramModes() {
  state.haveProgramModes = tcgetattr(STDOUT_FILENO, &state.programModesSaved) == 0;
}

void MarkFullScreen(bool on) {
  std::fflush(stderr);
  if (on) {
    state.programModes = 1;
    if (state.held >= 0 && !state.holding) {
      dup2(state.held, STDERR_FILENO);
      state.holding = 1;
    }
    state.fullScreen = 1;
  } else {
    state.fullScreen = 0;
    state.programModes = 0;
    StopHolding();
  }
}

bool FullScreenMarked() {
  return state.fullScreen != 0;
}

void ReenterFullScreen() {
  MarkFullScreen(true);
  ComeBack(true, true);
}

void UseProgramModes(bool on) {
  const termios* modes = on ? &state.programModesSaved : &state.shellModes;
  if (on ? !state.haveProgramModes : !state.haveShellModes) return;
  tcsetattr(STDOUT_FILENO, TCSADRAIN, modes);
  state.programModes = on ? 1 : 0;
}

void SetChildToEnd(pid_t pid) {
  state.childToEnd = pid > 0 ? pid : -1;
}

void ReplayHeldErrors() {
  Replay();
}

void DrainInput() {
  Drain();
}

int WakeFd() {
  return state.wakeRead;
}

}  // namespace term

void RestoreTerminal() {
  std::fflush(stdout);
  std::fflush(stderr);
  term::LeaveNow();
}

}  // namespace kolm::ui
