// Where the installer puts the entries of an unpacked archive: the current
// DOS directory, written with the DOS operations every other write uses
// (dos/dos.h), so that the drive's confinement, its device names, its free
// space and every kind of drive apply as to any other file. Nothing here
// knows a host path.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "core/text.h"
#include "dos/dos.h"

namespace kolm::sfx {

// The identity of the file open under `number` that was opened by `path`
// (as Dos::FileIdentity gives it).
std::optional<dos::FileId> IdentityOfOpenFile(dos::Dos& dos, int number, const Text& path);

// How a step of unpacking one entry went.
enum class Placed {
  Done,
  FileInTheWay,       // a file stands where a directory of the path belongs
  DirectoryInTheWay,  // a directory stands where the file belongs
  IsTheArchive,       // the file would be the archive being read
  Refused,            // the drive refused (`failure` says how)
};

struct Outcome {
  Placed placed = Placed::Done;
  int failure = 0;  // the DOS failure number of Refused
  bool ok() const { return placed == Placed::Done; }
};

// What the unpacking writes through. Paths are DOS names (upper-cased,
// CP437) from the directory unpacked into.
class UnpackTarget {
 public:
  virtual ~UnpackTarget() = default;
  // Makes every directory of `path` that is missing.
  virtual Outcome MakeDirectories(const std::vector<Text>& path) = 0;
  // Begins the file `path` (its directories made as needed), replacing a
  // file of that name.
  virtual Outcome StartFile(const std::vector<Text>& path) = 0;
  // The next bytes of the file begun.
  virtual Outcome Write(std::string_view bytes) = 0;
  // Ends the file begun, with its stamp where the archive gives one.
  virtual Outcome FinishFile(const std::optional<dos::FileStamp>& stamp) = 0;
  // Ends the file begun and removes it again: its bytes stopped short.
  virtual void AbandonFile() = 0;
};

// The current directory of the current DOS drive. `archive` is the
// identity of the archive being unpacked, which no entry may replace
// (writing it would cut the file the helper reads).
class DosDirectoryTarget final : public UnpackTarget {
 public:
  DosDirectoryTarget(dos::Dos& dos, std::optional<dos::FileId> archive)
      : dos_(dos), archive_(archive) {}
  ~DosDirectoryTarget() override;
  DosDirectoryTarget(const DosDirectoryTarget&) = delete;
  DosDirectoryTarget& operator=(const DosDirectoryTarget&) = delete;

  Outcome MakeDirectories(const std::vector<Text>& path) override;
  Outcome StartFile(const std::vector<Text>& path) override;
  Outcome Write(std::string_view bytes) override;
  Outcome FinishFile(const std::optional<dos::FileStamp>& stamp) override;
  void AbandonFile() override;

 private:
  // The directories of the first `count` components of `path`.
  Outcome MakeDirectories(const std::vector<Text>& path, std::size_t count);
  // Closes the file begun, if any; its failure number, or 0.
  int CloseFile() noexcept;
  // Removes the file written last, if its name still names it.
  void RemoveWritten() noexcept;

  dos::Dos& dos_;
  std::optional<dos::FileId> archive_;
  int number_ = 0;                      // the file begun, 0 for none
  Text path_;                           // its relative DOS path
  std::optional<dos::FileId> written_;  // its identity once opened
};

// A target that writes nothing: for reading an archive's lines by hand.
class NoTarget final : public UnpackTarget {
 public:
  Outcome MakeDirectories(const std::vector<Text>&) override { return {}; }
  Outcome StartFile(const std::vector<Text>&) override { return {}; }
  Outcome Write(std::string_view) override { return {}; }
  Outcome FinishFile(const std::optional<dos::FileStamp>&) override { return {}; }
  void AbandonFile() override {}
};

}  // namespace kolm::sfx
