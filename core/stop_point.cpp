/*
 * Lets the process stop itself at the Nth occurrence of one event. The setting is parsed once, on
 * the first call of ReachStopPoint, and kept; calls for other events return early, and calls for
 * the requested one raise its counter until it equals N.
 */
#include "core/stop_point.h"

#include <signal.h>

#include <array>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <utility>

namespace kolm {
namespace {

constexpr std::array<std::pair<std::string_view, StopEvent>, 2> kEventNames = {{
    {"write", StopEvent::Write},
    {"piece", StopEvent::Piece},
}};

// Indexed by the enum's value but sized by the name table, so a new StopEvent needs an entry there
// too.
std::atomic<uint64_t> counts[kEventNames.size()];

}  // namespace

std::optional<StopRequest> ParseStopRequest(std::string_view setting) {
  const std::size_t colon = setting.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view name = setting.substr(0, colon);
  const std::string_view digits = setting.substr(colon + 1);
  // from_chars takes no sign and no blanks, but would stop at the first
  // character that is no digit: the whole rest must be the number.
  uint64_t count = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
  // Overflow shows in error, trailing characters in end: "write:3x" stops at the x and is refused.
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || count == 0)
    return std::nullopt;
  for (const auto& [eventName, event] : kEventNames)
    if (eventName == name) return StopRequest{event, count};
  return std::nullopt;
}

void ReachStopPoint(StopEvent event) {
  static const std::optional<StopRequest> request = [] {
    const char* setting = std::getenv("KOLMINST_STOP_AT");
    return setting != nullptr ? ParseStopRequest(setting) : std::nullopt;
  }();
  if (!request || request->event != event) return;
  const auto index = static_cast<std::size_t>(event);
  // fetch_add returns the count before this call, hence the + 1. Each call gets its own number, so
  // concurrent threads cannot both match N.
  if (counts[index].fetch_add(1, std::memory_order_relaxed) + 1 == request->count) ::raise(SIGSTOP);
}

}  // namespace kolm
