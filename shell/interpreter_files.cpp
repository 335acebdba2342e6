/*
 * Reads a drive's file once from front to back and can copy it into sealed memory. The position of
 * the numbered DOS file is the shared state: Head takes the first bytes and keeps them, and
 * ForEachPiece hands those out before reading on from there. One object therefore serves a single
 * full pass.
 */
#include "shell/interpreter_files.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/failure.h"
#include "shell/interpreter_host.h"

namespace kolm {
namespace {

// The size of the pieces a file is read in.
constexpr int64_t kPieceBytes = 64 * 1024;

constexpr unsigned kSeals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL;

}  // namespace

DriveFile::DriveFile(dos::Dos& dos, const Text& path) : dos_(dos), number_(dos.FreeFileNumber()) {
  dos_.Open(number_, path, dos::OpenMode::BinaryRead);
  // Of a folder, only a regular file is read: a device there is none.
  const int host = dos_.HostDescriptor(number_);
  struct stat st {};
  if (host >= 0 && (::fstat(host, &st) != 0 || !S_ISREG(st.st_mode))) {
    // Closed by hand, since the destructor does not run when the constructor throws.
    dos_.Close(number_);
    throw Failure(kPathFileAccessError);
  }
}

DriveFile::~DriveFile() {
  try {
    dos_.Close(number_);
  } catch (const Failure&) {
    // A file that was only read loses nothing by a failed close.
  }
}

const Text& DriveFile::Head(std::size_t n) {
  if (!headRead_) {
    // The first call fixes the head; a later one with a larger n gets the same bytes.
    headRead_ = true;
    head_ = dos_.Read(number_, static_cast<std::size_t>(std::min<int64_t>(Length(), n)));
  }
  return head_;
}

void DriveFile::ForEachPiece(const std::function<bool(std::string_view)>& piece) {
  // With a head of 512 bytes, a file of 150000 leaves 149488: two full pieces and one of 18416.
  int64_t left = Length() - static_cast<int64_t>(head_.size());
  if (!head_.empty() && !piece(head_)) return;
  Text buffer;
  while (left > 0) {
    const auto n = static_cast<std::size_t>(std::min(left, kPieceBytes));
    buffer.resize(n);
    dos_.Read(number_, buffer);
    left -= static_cast<int64_t>(n);
    if (!piece(buffer)) return;
  }
}

Text DriveFile::Contents() {
  Text all;
  ForEachPiece([&](std::string_view bytes) {
    all.append(bytes);
    return true;
  });
  return all;
}

dos::HostFd SealedCopy(DriveFile& file, const Text& name) {
  // Without MFD_ALLOW_SEALING the seals below would be refused.
  dos::HostFd memory(::memfd_create(Utf8Of(name).c_str(), MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (!memory) throw Failure(kOutOfMemory);
  bool written = true;
  file.ForEachPiece(
      [&](std::string_view bytes) { return written = WriteAll(memory.get(), bytes); });
  if (!written || ::fcntl(memory.get(), F_ADD_SEALS, kSeals) != 0) throw Failure(kOutOfMemory);
  // The offset is left behind the last byte written, so a reader sharing it must first go back to
  // the start.
  return memory;
}

}  // namespace kolm
