#include "shell/interpreter_unpack.h"

#include <fcntl.h>

#include <cerrno>

#include "core/failure.h"
#include "shell/interpreter_host.h"
#include "shell/interpreter_output.h"
#include "shell/sfx_archive.h"
#include "shell/unpack_reading.h"
#include "shell/unpack_target.h"

namespace kolm {
namespace {

// The archive as the helper gets it, at a number above the standard
// streams: of a folder, the file the DOS layer opened beneath the drive's
// root, which is read only; of an image, which has no host file, a sealed
// memory file (bounded by the image's size).
dos::HostFd ArchiveForTheHelper(dos::Dos& dos, DriveFile& file, const Text& name) {
  const int host = dos.HostDescriptor(file.number());
  if (host < 0) return AboveStandardStreams(SealedCopy(file, name));
  if ((::fcntl(host, F_GETFL) & O_ACCMODE) != O_RDONLY) throw Failure(kPathFileAccessError);
  return dos::HostFd(::fcntl(host, F_DUPFD_CLOEXEC, 3));
}

}  // namespace

void UnpackDosProgram(CommandContext& context, DriveFile& file, const Text& path, const Text& name,
                      const UnpackSettings& settings) {
  dos::Dos& dos = context.dos();
  Console& console = context.console();
  const dos::HostFd archive = ArchiveForTheHelper(dos, file, name);
  if (!archive) throw Failure(kOutOfMemory);
  // Only the signature is looked at here. The archive itself is read by the
  // helper program in a process of its own: its parser meets outside data,
  // and a crash or a hostile archive must not take the installer down. The
  // installer does not load the archive library either.
  const sfx::Payload payload = sfx::FindPayload(sfx::ArchiveFile::FromDescriptor(archive.get()));
  if (!sfx::CanUnpack(payload, name, console)) return;
  std::filesystem::path helper = settings.helper;
  if (helper.empty()) helper = FindUnpackHelper().value_or(UnpackHelperPlaces().back());
  if (!IsRunnableFile(helper)) {
    return context.Line("Entpackprogramm nicht gefunden: "_cp + Cp437Lossy(helper.string()));
  }

  // The ending signals are held from here until the run is gone: the
  // helper is ended and the file being written removed before one takes
  // effect.
  UnpackHelperRun run(helper, archive.get(), settings.watch);
  if (!run.started()) {
    if (run.error() == ENOMEM || run.error() == EAGAIN || run.error() == E2BIG) {
      return context.SayFailure(kOutOfMemory);
    }
    return context.Line("Entpackprogramm kann nicht gestartet werden: "_cp +
                        Cp437Lossy(helper.string()));
  }
  sfx::DosDirectoryTarget target(dos, sfx::IdentityOfOpenFile(dos, file.number(), path));
  sfx::Unpacking unpacking(target, console, name);
  sfx::RecordReader reader(unpacking);
  const auto stop = run.Pump(reader, [&] { return !unpacking.stopped(); });
  // Its exit status is not examined, as DOS would not.
  run.Finish(stop == UnpackHelperRun::Stop::Ended);
  if (stop != UnpackHelperRun::Stop::Ended && stop != UnpackHelperRun::Stop::Asked) {
    unpacking.Interrupt();
  }
}

}  // namespace kolm
