// The files of the drives as the command interpreter reads them: through a
// numbered file of the DOS layer, whether the drive is a folder or an image,
// never by a host path; and, for the unpacking helper, a file of an image
// (which has no host file) copied whole into a sealed memory file that the
// helper gets as a descriptor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "core/text.h"
#include "dos/dos.h"
#include "dos/host_fd.h"

namespace kolm {

inline constexpr char kEndOfFile = 0x1A;  // DOS text files may end with Ctrl+Z

// A file opened for reading under a free file number, closed again when
// this goes out of scope.
class DriveFile {
 public:
  // Opens as the DOS layer opens a file for reading, and throws its
  // Failure; a host entry that is no regular file (a device) is refused
  // with 75.
  DriveFile(dos::Dos& dos, const Text& path);
  ~DriveFile();
  DriveFile(const DriveFile&) = delete;
  DriveFile& operator=(const DriveFile&) = delete;

  int number() const { return number_; }
  int64_t Length() { return dos_.Length(number_); }

  // Up to the first n bytes of the file (fewer in a shorter one), read
  // once before anything else is read.
  const Text& Head(std::size_t n);
  // Hands the file's bytes from its start (the head included) to `piece`
  // in order, until the file ends or `piece` returns false.
  void ForEachPiece(const std::function<bool(std::string_view)>& piece);
  // The whole file.
  Text Contents();

 private:
  dos::Dos& dos_;
  int number_;
  Text head_;
  bool headRead_ = false;
};

// A sealed memory file (memfd_create, sealed against shrinking, growing,
// writing and further seals) holding the whole file: what the unpacking
// helper reads an archive of an image from, so that it never sees the
// image and no copy stays behind on a drive. Failures of reading are the DOS layer's; a memory
// file that cannot be made or filled is 7 (not enough memory).
dos::HostFd SealedCopy(DriveFile& file, const Text& name);

}  // namespace kolm
