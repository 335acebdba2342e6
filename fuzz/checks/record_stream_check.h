// Property check of the installer's reading of the unpacking helper's
// records: arbitrary bytes from a helper that may have been taken over by
// the archive it parses.
//
// Input: byte 0 picks the size of the pieces the stream arrives in (1 to
// 256 bytes, as a pipe may cut it anywhere), the rest is the stream. It is
// read into the current directory C:\KOLM\SPEKTRUM of a drive through the
// DOS layer, once for each way of resolving names; a stream that breaks
// its rules or stops before its end is handled as the installer handles
// it (the file being written removed).
//
// Properties: those of fuzz/checks/unpacked_tree.h; nothing unbounded (the
// reader never keeps more than one record's header and longest body, and
// the files below the current directory hold no more bytes than the
// stream); nothing escapes.
#pragma once

#include <algorithm>
#include <exception>
#include <string>
#include <string_view>

#include "dos/dos.h"
#include "fuzz/checks/findings.h"
#include "fuzz/checks/unpacked_tree.h"
#include "shell/unpack_reading.h"
#include "shell/unpack_records.h"
#include "shell/unpack_target.h"
#include "support/resolutions.h"

namespace kolm::fuzz {

class RecordStreamFixture : public UnpackFixture {
 public:
  RecordStreamFixture() : UnpackFixture("KOLM/SPEKTRUM") {}
};

inline Findings CheckRecordStream(RecordStreamFixture& fixture, std::string_view data) {
  Findings f;
  const std::size_t piece = data.empty() ? 1 : static_cast<uint8_t>(data[0]) + 1;
  const std::string_view stream = data.empty() ? data : data.substr(1);
  for (const dos::Resolution way : test::AvailableResolutions()) {
    const test::ResolvingBy resolving(way);
    const std::string shown = std::string(" (") + test::ResolutionName(way) + ", pieces of " +
                              std::to_string(piece) + ")";
    fixture.Reset();
    AnnouncingConsole console;
    std::size_t kept = 0;
    try {
      dos::Dos dos(fixture.Table());
      sfx::DosDirectoryTarget target(dos, std::nullopt);
      sfx::Unpacking unpacking(target, console, "KOLM-SPR.EXE");
      sfx::RecordReader reader(unpacking);
      for (std::size_t at = 0; at < stream.size() && !unpacking.stopped(); at += piece) {
        const bool going = reader.Feed(stream.substr(at, piece));
        kept = std::max(kept, reader.capacity());
        if (!going || reader.ended()) break;
      }
      if (!reader.ended() && !unpacking.stopped()) unpacking.Interrupt();
    } catch (const std::exception& error) {
      f.Fail(std::string("an exception: ") + error.what() + shown);
    }
    f.Expect(kept <= sfx::kRecordHeaderBytes + sfx::kMaxBodyBytes,
             "the reader kept " + std::to_string(kept) + " bytes" + shown);
    const uint64_t bytes = CheckUnpackedTree(fixture, console.announced(), shown, f);
    f.Expect(bytes <= stream.size(), "the files hold " + std::to_string(bytes) +
                                         " bytes from a stream of " +
                                         std::to_string(stream.size()) + shown);
  }
  return f;
}

}  // namespace kolm::fuzz
