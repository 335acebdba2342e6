// The operating-system layer: the DOS services the installer uses, carried
// out on the host.
//
// Dos keeps what DOS keeps for a program: the current drive, a current
// directory per drive, the open files under their numbers and handles. It
// resolves each path as text to its drive letter and the names from that
// drive's root (paths.h) and hands them to the drive of that letter, which
// carries the operation out (drive.h). Each kind of drive is one class: a
// host folder (folder_drive.h) or a FAT12/FAT16 image file (image_drive.h);
// the drive table (drives.h) makes one per listed letter. What follows about
// host entries holds for folder drives; an image drive shows exactly what
// the image holds and is written as DOS writes a disk where the drive
// table lets it be written (else it refuses every change as a
// write-protected diskette, 70, after the checks DOS makes first), is not
// ready (71) when the image does not check out or another program holds a
// lock on it, and fails the read that meets a damaged cluster chain (57).
//
// Paths are DOS paths in CP437: "C:\KOLM-DAT\", "C:KOLM" (relative to the
// current directory of drive C), "\KOLM" (from the root of the current
// drive), "KOLM" or "..\X" (relative to the current directory). A path never
// leaves its drive's root, host links included: every operation on a folder
// drive opens the root afresh and reaches what lies below it only beneath
// that descriptor (dos/beneath.h), so a link that leads out of the drive is
// an entry that is not there, and a file that is written is never written
// through a link. Each component is looked up on the host exactly first and
// then by DOS upper-casing among the directory's entries; host entries whose
// names are not valid DOS names (not CP437, not 8.3, starting with a dot, a
// device name) are invisible. New entries are created with the upper-cased
// name unless an entry of that name in another case exists. The DOS device
// names (CON, PRN, AUX, NUL, COM1 to COM4, LPT1 to LPT3, CLOCK$, with or
// without an extension) are devices: no host entry of such a name is
// created or opened.
//
// Every failing operation throws kolm::Failure with a DOS failure number:
// a drive that does not exist 68, a drive whose root is missing or
// unreadable 71 (not ready), access denied and an existing entry 75, other
// refusals of a directory operation 76, write protection (read-only file
// system) 70, other device errors 57, a malformed name 64 (76 in directory
// operations, which DOS reports as a path not found). Opening a file fails
// with 75 for every other reason (a device name, a host device, FIFO or
// socket in a file's place, and a link in place of a file that is written
// among them); reading and writing with 57 (a full disk and a file that
// ends early included). A file opened for writing that has other host
// names (hard links) is replaced by a new file, so they keep their bytes. Every kind of drive fails
// through the one mapping of causes and host errors in failures.cpp.
//
// Layer dos/: the platform layer under the installer and the command
// interpreter. It may include core/ only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "core/text.h"
#include "dos/drives.h"
#include "dos/failures.h"
#include "dos/host_fd.h"
#include "dos/values.h"
#include "dos/window.h"

namespace kolm::dos {

// The size of a file's buffer, and so of the host calls by which it reads
// ahead and writes behind. 256 KiB, measured with bench/piece_bench: a copy
// in 16 KiB pieces gains from 64 to 256 KiB, not beyond, and a buffer costs
// its size in resident memory while its file is read or written.
inline constexpr std::size_t kFileBufferBytes = std::size_t{256} << 10;

class Drive;
struct DosLocation;

class Dos {
 public:
  explicit Dos(DriveTable table);
  ~Dos();
  Dos(const Dos&) = delete;
  Dos& operator=(const Dos&) = delete;

  // --- Drives and directories ---

  // Makes the drive named by the first character current. Empty text: no
  // change. 5 for a character that is not a letter, 68 for a missing drive.
  void SelectDrive(const Text& drive);
  int CurrentDriveIndex() const;  // 0 for A
  // Current directory of the current drive: "C:\" or "C:\KOLM\SUB".
  Text CurrentDirectory() const;
  // Current directory of a drive letter, same form; 68 if it does not exist.
  Text CurrentDirectoryOf(char drive) const;
  bool DriveExists(char drive) const;

  // Changes the current directory of the path's drive (the current drive
  // when the path names none); the current drive stays.
  void ChangeDirectory(const Text& path);
  void MakeDirectory(const Text& path);
  void RemoveDirectory(const Text& path);
  void DeleteFile(const Text& path);

  // First ordinary file (not a directory, not hidden) matching the pattern;
  // the last component may hold the DOS wildcards * and ?. Returns the name
  // found or empty text when nothing matches (a directory on the way that
  // does not exist or cannot be read included). An ordinary file is a host
  // regular file (symbolic links followed) with a visible name; the host has
  // no hidden or system attribute, and the names a host hides (a leading
  // full stop) are invisible anyway. Among several matches the first by
  // upper-cased name is found; on an image, the first in the directory's
  // order that is neither hidden nor system, as DOS searches. Fails (64, 68,
  // 71, 76) exactly where DOS cannot carry the listing out: a missing or
  // not-ready drive, an absolute path longer than 129 characters, a name
  // with a control character, '"' or one of +,:;<=>[]|, a name beginning
  // with a blank or with a full stop (other than . and ..), more than 8
  // characters before a full stop, a second full stop, or .. climbing above
  // the root.
  Text FindFirst(const Text& pattern);

  // The DOS-visible entries of a directory (without . and ..): of a folder
  // sorted by name, of an image in the directory's own order.
  std::vector<DirEntry> ListDirectory(const Text& path);

  // The volume label of a drive (an image's, up to 11 characters); nothing
  // for a folder drive, which has none. Fails as a listing of its root does.
  std::optional<Text> VolumeLabel(char drive);

  // --- Files ---

  // File numbers that are out of 1..255, already open (Open) or not open
  // (Length, Read, Write, Handle, HostDescriptor) fail with 5, as do handles
  // that belong to no open file.
  //
  // An open file reads ahead and writes behind through a buffer of its own,
  // in calls of FileBufferBytes() bytes on the host file or the image, as
  // DOS did through its disk buffers: reads and writes of any size keep their meaning and order,
  // and the bytes written reach the host file at the latest when the file is closed. A host write
  // that fails surfaces at the call that made it, which may be a later Read, Write, Length,
  // HostDescriptor or Close on the same number; from then on every call on that number fails alike
  // and nothing more is written, so the file holds a true beginning of the bytes given to it.
  // Another number open on the same file sees the bytes once they are
  // written.
  int FreeFileNumber() const;  // lowest number 1..255 not open
  void Open(int number, const Text& path, OpenMode mode);
  int64_t Length(int number);
  // The length the file is about to reach by the writes that follow, as a
  // hint with no DOS call behind it: a host file system that writes faster
  // into blocks reserved ahead gets them reserved, beyond the file's end, so
  // that its length and bytes stay what the writes make them; what the
  // writes leave unused (a copy cut short) is given back at the close. It
  // changes nothing the other calls show, and nothing fails but the number.
  void ExpectLength(int number, int64_t length);
  // Reads exactly n bytes at the current position (n = 0 does nothing); a
  // file that ends before is a failure (57). The second form fills the
  // caller's buffer.
  Text Read(int number, std::size_t n);
  void Read(int number, std::span<char> into);
  // Reads as Read does, into the file's own buffer, and returns a window on
  // the bytes there (window.h) instead of copying them out.
  Window ReadWindow(int number, std::size_t n);
  void Write(int number, std::string_view bytes);
  // Writes the window's bytes as Write does; the file's buffer holds the
  // window until it writes them, instead of copying them, so that bytes read
  // through one file and written through another are copied by the host
  // calls alone.
  void Write(int number, const Window& window);
  // Writes what is pending, applies the stamp recorded by SetFileTime (a
  // stamp the host refuses to set is passed over), then closes. A number
  // that is not open is no failure. The number is free afterwards even when
  // writing or closing fails, which is then thrown; CloseAll closes every
  // file first.
  void Close(int number);
  void CloseAll();
  // The DOS handle of an open file: the layer's own number for it (the
  // lowest free from 5 on, as DOS hands them out), which the stamp calls
  // take.
  int Handle(int number) const;
  // The host descriptor behind an open file of a folder drive, standing at
  // the file's position with every byte written so far (for starting a
  // program from it); -1 for a file of an image, which has none.
  int HostDescriptor(int number);

  // The size of the buffer of each file opened from now on (at least 1
  // byte), and so of its host calls. For measurements and tests.
  void SetFileBufferBytes(std::size_t bytes) { fileBufferBytes_ = bytes; }
  std::size_t FileBufferBytes() const { return fileBufferBytes_; }

  // Stamp of an open file by its handle. Setting records the stamp; it
  // reaches the host entry when the file is closed: the exact time when the
  // stamp carries one whose FAT words are the stamp's, else the time of the
  // words. A stamp the host refuses there is passed over. Getting after
  // setting returns the recorded stamp.
  FileStamp GetFileTime(int handle);
  void SetFileTime(int handle, const FileStamp& stamp);

  // The identity of an existing file, to tell whether two paths name the
  // same file.
  std::optional<FileId> FileIdentity(const Text& path);

  // The entry a path names as a listing shows it (the root of a drive as a
  // directory without a name), or nothing when there is none: missing,
  // malformed, a device name, a link that leads out of the drive, on a
  // drive that is missing or not ready.
  std::optional<DirEntry> EntryOf(const Text& path);

  // Called with the DOS path and the mode before each Open reaches the host:
  // lets tests change the host between two opens of a file (a source that
  // vanishes after it was probed, one cut short while it is copied).
  using OpenHook = std::function<void(const Text& path, OpenMode mode)>;
  void SetOpenHook(OpenHook hook) { openHook_ = std::move(hook); }

  // --- Drives' capacity ---

  FreeSpace GetFreeSpace(int driveNumber);  // A = 1

  // Replaces how the size of the volume of a drive's root folder is measured
  // (statvfs by default). An image drive counts its own FAT all the same.
  void SetVolumeProbe(VolumeProbe probe) { volumeProbe_ = std::move(probe); }

  // --- Console ---

  void Bell();
  void SetBell(std::function<void()> bell) { bell_ = std::move(bell); }

  // --- The working directory of a started program ---

  // The current directory of the current drive as an open descriptor
  // (O_PATH, close-on-exec): what a started program changes into. A
  // directory of an image is no host folder a program can work in: 75
  // (access denied), whether the image is written or not.
  HostFd OpenCurrentDirectory();

  // Resolves a path to its drive letter and absolute DOS path ("C:\A\B").
  // Throws as the directory operations do. Text only: the names stand as
  // written (cut to 8.3), the host is not consulted.
  Text AbsolutePath(const Text& path) const;

  const DriveTable& drives() const { return table_; }

 private:
  struct OpenFile;
  DriveTable table_;
  int currentDrive_ = 0;
  std::array<Text, 26> currentDirectory_;  // "\" or "\SUB\DIR" per drive

  // The drive of a letter's index (0 for A), or nullptr when there is none.
  Drive* DriveAt(int index) const;
  // A path resolved as text: the drive (which must exist, else MissingDrive)
  // and the names from its root. The drive is then DriveOf(location).
  DosLocation Locate(const Text& path, Op op) const;
  Drive& DriveOf(const DosLocation& location) const;

  OpenFile& FileOf(int number) const;
  OpenFile& FileByHandle(int handle) const;
  int FreeHandle() const;

  std::map<int, std::unique_ptr<OpenFile>> files_;  // by file number
  std::size_t fileBufferBytes_ = kFileBufferBytes;
  VolumeProbe volumeProbe_;
  OpenHook openHook_;
  std::function<void()> bell_;  // nothing until set: the screen is the installer's
};

}  // namespace kolm::dos
