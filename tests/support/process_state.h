// What /proc shows of a program a test drives, so that the test acts only
// at a point the program holds until the test acts: stopped (SIGSTOP, see
// core/stop_point.h), or asleep in poll(2) waiting for its input. Such a
// state lasts, so seeing it never depends on the speed of the machine; the
// time limits below only end a wait for a program that hangs.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

namespace kolm::test {

// How long a test waits for a state the program must reach.
inline constexpr std::chrono::seconds kHangGuard{60};

struct ProcessLook {
  bool alive = false;    // the process exists and has not ended (no zombie)
  char state = '?';      // the state letter of /proc/PID/stat (S, R, T, Z, ...)
  bool inPoll = false;   // asleep in poll(2) or ppoll(2)
  uint64_t reads = 0;    // read calls so far
  uint64_t writes = 0;   // write calls so far
  uint64_t written = 0;  // bytes written so far, to every file
  // Whether it read or wrote anything since `earlier`.
  bool MovedSince(const ProcessLook& earlier) const {
    return reads != earlier.reads || writes != earlier.writes;
  }
};

inline std::string ProcText(pid_t pid, const std::string& name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + name);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline ProcessLook Look(pid_t pid) {
  ProcessLook look;
  if (pid <= 0) return look;
  // The state follows the name, which is in parentheses and may itself
  // hold blanks and parentheses.
  const std::string stat = ProcText(pid, "stat");
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return look;
  look.state = stat[close + 2];
  look.alive = look.state != 'Z' && look.state != 'X';
  // Where it sleeps: the kernel's function (do_sys_poll, or
  // poll_schedule_timeout on older kernels), else the system call
  // (x86-64: 7 poll, 271 ppoll), which only a tracer may read.
  const std::string wchan = ProcText(pid, "wchan");
  if (look.state == 'S' && wchan.find("poll") != std::string::npos) {
    look.inPoll = true;
  } else if (look.state == 'S') {
    const std::string call = ProcText(pid, "syscall");
    look.inPoll = call.rfind("7 ", 0) == 0 || call.rfind("271 ", 0) == 0;
  }
  std::istringstream io(ProcText(pid, "io"));
  for (std::string key; io >> key;) {
    uint64_t value = 0;
    io >> value;
    if (key == "syscr:") look.reads = value;
    if (key == "syscw:") look.writes = value;
    if (key == "wchar:") look.written = value;
  }
  return look;
}

// Looks at the process until `wanted` holds; the look that did, or nothing
// when the process ended first or kHangGuard passed. Between two looks runs
// `meanwhile` (such as reading the program's output, so that it never waits
// on a full terminal), or a short sleep.
inline std::optional<ProcessLook> WaitForLook(pid_t pid,
                                              const std::function<bool(const ProcessLook&)>& wanted,
                                              const std::function<void()>& meanwhile = {}) {
  const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
  for (;;) {
    const ProcessLook look = Look(pid);
    if (look.alive && wanted(look)) return look;
    if (!look.alive || std::chrono::steady_clock::now() > deadline) return std::nullopt;
    if (meanwhile) {
      meanwhile();
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
}

// The process stopped by a signal (SIGSTOP, SIGTSTP).
inline bool WaitUntilStopped(pid_t pid) {
  return WaitForLook(pid, [](const ProcessLook& l) { return l.state == 'T'; }).has_value();
}

// The process asleep in poll(2), waiting for input; with `after`, having
// read or written since that look (it took what the test sent, did what
// that asks for and waits again).
inline std::optional<ProcessLook> WaitForInputWait(pid_t pid, const ProcessLook* after = nullptr,
                                                   const std::function<void()>& meanwhile = {}) {
  return WaitForLook(
      pid,
      [after](const ProcessLook& l) {
        return l.inPoll && (after == nullptr || l.MovedSince(*after));
      },
      meanwhile);
}

// The first child of a process (the program a shell runs), or -1.
inline pid_t FirstChild(pid_t parent) {
  std::istringstream children(ProcText(parent, "task/" + std::to_string(parent) + "/children"));
  pid_t pid = -1;
  children >> pid;
  return pid;
}

}  // namespace kolm::test
