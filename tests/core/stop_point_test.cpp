/*
 * Pins down which settings ParseStopRequest accepts as an event name, a colon and a decimal count,
 * and which it answers with nullopt.
 */
#include "core/stop_point.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kolm {
namespace {

TEST(StopRequest, AKnownEventAndACountFromOne) {
  EXPECT_EQ(ParseStopRequest("write:1"), (StopRequest{StopEvent::Write, 1}));
  EXPECT_EQ(ParseStopRequest("write:250"), (StopRequest{StopEvent::Write, 250}));
  // The largest count a uint64_t holds. One more, 18446744073709551616, is among the refused
  // settings below, so an overflowing count must not wrap round to 0 or be capped.
  EXPECT_EQ(ParseStopRequest("write:18446744073709551615"),
            (StopRequest{StopEvent::Write, UINT64_MAX}));
  EXPECT_EQ(ParseStopRequest("image-write:7"), (StopRequest{StopEvent::ImageWrite, 7}));
}

TEST(StopRequest, AnythingElseIsIgnored) {
  // The names must match whole and in lower case: "writes:1" and "image:1" are refused although
  // each resembles a known event. The elements are std::string because the last one holds 8 bytes,
  // "write:1" and a NUL; as a plain C string it would end before the NUL and become a valid
  // setting.
  for (const std::string& setting : std::vector<std::string>{"",
                                                             "write",
                                                             "write:",
                                                             ":1",
                                                             "write:0",
                                                             "write:-1",
                                                             "write:+1",
                                                             "write: 1",
                                                             " write:1",
                                                             "write:1 ",
                                                             "write:1x",
                                                             "write:0x10",
                                                             "write:1:2",
                                                             "write:1.5",
                                                             "WRITE:1",
                                                             "writes:1",
                                                             "read:1",
                                                             "image:1",
                                                             "image-write",
                                                             "IMAGE-WRITE:1",
                                                             "write:18446744073709551616",
                                                             std::string("write:1\0", 8)}) {
    // PrintToString quotes and escapes the setting, so that blanks at its ends and the NUL can be
    // seen in a failure message.
    EXPECT_EQ(ParseStopRequest(setting), std::nullopt) << ::testing::PrintToString(setting);
  }
}

}  // namespace
}  // namespace kolm
