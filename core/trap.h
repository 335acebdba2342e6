// The failure trap of the installer's main code.
//
// Operations report failures by throwing Failure. Code of the main module
// runs each statement that may fail through Trap::Run: with the mode Skip
// the failure is recorded as the last failure number and the procedure goes
// on with its next statement; with the mode Off it becomes a FatalStop,
// which main reports (the failure text) and ends the program with status 255.
// Switching the mode either way clears the last failure number.
//
// A procedure with a trap of its own (the copy of one file, the gauge)
// wraps its body in Trap::Own, which catches every failure of the body and
// whatever it calls, independent of the mode.
#pragma once

#include <exception>
#include <type_traits>
#include <utility>

#include "core/failure.h"

namespace kolm {

enum class TrapMode { Off, Skip };

// A failure that arose with the trap mode off: the program stops.
class FatalStop : public std::exception {
 public:
  explicit FatalStop(int number) : number_(number) {}
  int number() const { return number_; }
  const char* what() const noexcept override { return "fatal stop"; }

 private:
  int number_;
};

class Trap {
 public:
  TrapMode mode() const { return mode_; }
  void SetMode(TrapMode mode) {
    mode_ = mode;
    last_ = 0;
  }

  int LastFailure() const { return last_; }
  void ClearLastFailure() { last_ = 0; }

  // Runs one statement. Returns true if it completed, false if it failed and
  // was skipped. With the mode off a failure throws FatalStop.
  template <typename Statement>
  bool Run(Statement&& statement) {
    try {
      std::forward<Statement>(statement)();
      return true;
    } catch (const Failure& failure) {
      if (mode_ == TrapMode::Off) throw FatalStop(failure.number());
      last_ = failure.number();
      return false;
    }
  }

  // Runs a statement that yields a value; a skipped statement yields
  // `fallback`.
  template <typename Statement, typename T = std::invoke_result_t<Statement>>
  T Value(Statement&& statement, T fallback) {
    Run([&] { fallback = std::forward<Statement>(statement)(); });
    return fallback;
  }

  // A procedure's own trap: runs the body and turns any failure into a
  // false result, without touching the mode or the last failure number.
  template <typename Body>
  static bool Own(Body&& body) {
    try {
      std::forward<Body>(body)();
      return true;
    } catch (const Failure&) {
      return false;
    }
  }

 private:
  TrapMode mode_ = TrapMode::Off;
  int last_ = 0;
};

}  // namespace kolm
