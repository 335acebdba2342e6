// Points at which the process can be made to stop itself, for tests that
// must act at an exact moment of its work (a signal in the middle of a
// copy, a kill between two writes) on a machine of any speed.
//
// The environment variable KOLMINST_STOP_AT names one point as
// "EVENT:N": the process raises SIGSTOP on itself right before the Nth
// time that event happens (counting from 1), and goes on when it gets
// SIGCONT. A test waits until the process shows as stopped, looks at what
// it has done, sends what it wants and continues it. The events:
//   write   a file's bytes handed to the file's host file or image by an
//           open DOS file (dos/open_file.cpp), each call once
//   piece   a record of an entry's bytes sent by the unpacking helper
//           (shell/unpack_records.cpp), each record once; the helper gets
//           the installer's environment, so the installer's setting stops
//           the helper, which the installer waits for meanwhile
//
// The variable is read once, when the first point is reached. Anything
// but exactly a known event, a colon and a decimal number from 1 up is
// ignored. Stopping oneself is no more than anyone may do to the process
// with kill -STOP, so the seam stays in the program as shipped; it is not
// a feature for users and is not in --help or the manual.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kolm {

enum class StopEvent { Write, Piece };

struct StopRequest {
  StopEvent event;
  uint64_t count;  // 1 for the first time the event happens
  bool operator==(const StopRequest&) const = default;
};

// The point a value of KOLMINST_STOP_AT names, or nothing for any other
// text.
std::optional<StopRequest> ParseStopRequest(std::string_view setting);

// Counts one `event`; stops the process when it is the one KOLMINST_STOP_AT
// names.
void ReachStopPoint(StopEvent event);

}  // namespace kolm
