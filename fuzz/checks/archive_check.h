// Property check of unpacking the entries of an archive, the helper's
// decoder and the installer's writing joined in one process
// (shell/unpack/in_process.h).
//
// Input: the archive that follows a DOS program's stub (the check puts the
// stub in front, in a memory file), unpacked into the root of a drive C:
// through the DOS layer, once for each way of resolving names. Links that
// lead out stand in the root: to a folder beside it, to a file beside it,
// a dangling one into that folder, and one to the host's root.
//
// Properties: those of fuzz/checks/unpacked_tree.h, and nothing escapes
// but what the DOS layer throws for the drive as a whole.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <exception>
#include <string>
#include <string_view>

#include "core/failure.h"
#include "dos/dos.h"
#include "fuzz/checks/findings.h"
#include "fuzz/checks/unpacked_tree.h"
#include "shell/sfx_archive.h"
#include "shell/unpack/in_process.h"
#include "shell/unpack_target.h"
#include "support/resolutions.h"
#include "tools/sample_distribution.h"

namespace kolm::fuzz {

// The drive's root is the directory unpacked into.
class ArchiveFixture : public UnpackFixture {
 public:
  ArchiveFixture() : UnpackFixture("") {}
};

inline Findings CheckArchiveEntries(ArchiveFixture& fixture, std::string_view data) {
  Findings f;
  const int memory = ::memfd_create("archive", MFD_CLOEXEC);
  if (memory < 0) {
    f.Fail("no memory file");
    return f;
  }
  const std::string file = sample::SfxStub() + std::string(data);
  const bool written =
      ::write(memory, file.data(), file.size()) == static_cast<ssize_t>(file.size());
  const sfx::ArchiveFile archive = sfx::ArchiveFile::FromDescriptor(memory);
  ::close(memory);
  if (!f.Expect(written && archive.ok(), "the archive could not be put in a memory file")) return f;
  const sfx::Payload payload = sfx::FindPayload(archive);

  for (const dos::Resolution way : test::AvailableResolutions()) {
    const test::ResolvingBy resolving(way);
    const std::string shown = std::string(" (") + test::ResolutionName(way) + ", format " +
                              std::string(sfx::FormatName(payload.format)) + ")";
    fixture.Reset();
    AnnouncingConsole console;
    try {
      dos::Dos dos(fixture.Table());
      sfx::DosDirectoryTarget target(dos, std::nullopt);
      sfx::UnpackInProcess(archive, "ARCHIV.EXE", target, console);
    } catch (const std::exception& error) {
      f.Fail(std::string("an exception: ") + error.what() + shown);
    }
    CheckUnpackedTree(fixture, console.announced(), shown, f);
  }
  return f;
}

}  // namespace kolm::fuzz
