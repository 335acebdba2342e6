// Free space of a drive, and the time stamp of a copied file.
#include "services/drive_queries.h"

#include <algorithm>
#include <limits>

#include "dos/dos.h"

namespace kolm {

int32_t QueryDriveFreeBytes(Context& ctx, Text& drive) {
  const Text remembered = ctx.trap.Value([&] { return ctx.dos.CurrentDirectory(); }, Text{});
  if (!ctx.trap.Run([&] { ctx.dos.SelectDrive(drive); })) {
    // The drive cannot be selected: name it as asked and report no free
    // space, so that the caller's space check refuses it.
    if (!drive.empty()) drive = Text{static_cast<char>(DosUpper(drive.front())), ':'};
    return 0;
  }
  ctx.trap.Run([&] { drive = Text{static_cast<char>('A' + ctx.dos.CurrentDriveIndex()), ':'}; });

  // A space query that fails reports 0 free bytes.
  dos::FreeSpace space;
  ctx.trap.Run([&] { space = ctx.dos.GetFreeSpace(DosUpper(drive.front()) - 64); });
  // Units are unsigned 16-bit, sectors and bytes signed 16-bit. The triple
  // the OS layer reports (at most 65535 x 64 x 512) stays within the signed
  // 32-bit range; the product is taken in 64 bits and kept in range anyway.
  const int64_t product =
      int64_t{space.availableUnits} * int64_t{space.sectorsPerUnit} * int64_t{space.bytesPerSector};
  const int32_t freeBytes = static_cast<int32_t>(std::clamp<int64_t>(
      product, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));

  ctx.trap.Run([&] { ctx.dos.SelectDrive(remembered); });
  return freeBytes;
}

void CloneFileTimes(Context& ctx, const Text& source, const Text& target) {
  const int in = ctx.dos.FreeFileNumber();
  ctx.dos.Open(in, source, dos::OpenMode::Input);
  dos::FileStamp stamp;
  // The stamp services' own failures are passed over; a stamp that could not
  // be read is not given to the copy.
  const bool read = Trap::Own([&] { stamp = ctx.dos.GetFileTime(ctx.dos.Handle(in)); });
  ctx.dos.Close(in);

  const int out = ctx.dos.FreeFileNumber();
  ctx.dos.Open(out, target, dos::OpenMode::Input);
  if (read) Trap::Own([&] { ctx.dos.SetFileTime(ctx.dos.Handle(out), stamp); });
  // The stamp reaches the entry at this close. A host that refuses it (the
  // copy belongs to another user) is passed over like any failure of the
  // stamp service: the copy is complete all the same.
  ctx.dos.Close(out);
}

}  // namespace kolm
