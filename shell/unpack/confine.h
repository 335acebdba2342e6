// The unpacking helper's confinement: once it holds the archive and its
// start directory open and has loaded what it needs by name
// (host_data.h), it gives up every access to the file system but creating
// and writing beneath that directory. A fault in the archive parser then
// cannot reach the rest of the drive, let alone the rest of the host.
#pragma once

namespace kolm::sfx {

enum class Confinement {
  Landlock,    // the kernel enforces it
  Unenforced,  // the kernel has no Landlock (or it is switched off)
};

// Sets no-new-privileges (for this process and all it starts), then, where
// the kernel has Landlock, restricts the calling thread and what it starts
// to creating directories and files, writing, truncating and removing
// files beneath the open directory `directory`; nothing else on the file
// system can be opened any more, inside or outside, for reading or
// writing. Descriptors open before keep their access.
Confinement ConfineBeneath(int directory);

}  // namespace kolm::sfx
