/*
 * Runs decoder and unpacker on one call stack: RecordWriter's bytes go straight into RecordReader,
 * which drives Unpacking.
 */
#include "shell/unpack/in_process.h"

#include <new>

#include "shell/unpack/decode.h"
#include "shell/unpack_reading.h"
#include "shell/unpack_records.h"

namespace kolm::sfx {

bool UnpackInProcess(const ArchiveFile& file, const Text& name, UnpackTarget& target,
                     Console& console) {
  if (!file.ok()) {
    console.Write("Das Archiv in "_cp);
    console.WriteGlyphs(name);
    console.Write(" kann nicht gelesen werden\r\n"_cp);
    return false;
  }
  const Payload payload = FindPayload(file);
  if (!CanUnpack(payload, name, console)) return false;
  Unpacking unpacking(target, console, name);
  RecordReader reader(unpacking);
  RecordWriter out([&](std::string_view bytes) { return reader.Feed(bytes); });
  // Memory can run out after the ending was already read, so Unreadable is sent only if none was;
  // other exceptions pass through.
  try {
    Decode(file, payload, out);
  } catch (const std::bad_alloc&) {
    // A refused allocation is an archive that cannot be read.
    if (!reader.ended()) out.End(Ending::Unreadable);
  }
  // Without an ending record the run counts as broken off, which must be settled before asking for
  // the result.
  if (!reader.ended()) unpacking.Interrupt();
  return unpacking.AllUnpacked();
}

}  // namespace kolm::sfx
