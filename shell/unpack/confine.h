// The unpacking helper's confinement: once it holds the archive and its
// record pipe open and has loaded what it needs by name (host_data.h), it
// gives up every right on the file system and bounds its address space. A
// fault in the archive parser then reaches no file at all, and an archive
// that asks for endless memory gets none.
#pragma once

#include <cstdint>

namespace kolm::sfx {

// The address space the helper keeps: ample for every format's
// dictionaries and buffers at the sizes DOS programs used.
inline constexpr uint64_t kHelperAddressSpace = uint64_t{512} << 20;

enum class Confinement {
  Landlock,    // the kernel enforces it
  NoLandlock,  // the kernel has no Landlock (or it is switched off)
  Sanitized,   // an address-sanitized build, which cannot be confined (see confine.cpp)
};

// Sets no-new-privileges (for this process and all it starts); then, where
// the kernel has Landlock, restricts the calling thread and what it starts
// so that it can open, create, list, remove, rename and run nothing on the
// file system, inside or outside any folder (every right the kernel knows
// is handled, none is allowed); and bounds the address space to
// kHelperAddressSpace. Descriptors open before keep their access. Returns
// what holds.
Confinement ConfineCompletely();

}  // namespace kolm::sfx
