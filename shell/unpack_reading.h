// What the installer makes of the records of one archive (the stream of
// shell/unpack_records.h, read by RecordReader): every name judged
// (shell/unpack_names.h), every file and directory put through an
// UnpackTarget (shell/unpack_target.h), and a line on the console for each
// file unpacked, each entry skipped or not unpacked, and for an archive
// that cannot be read, breaks off or whose unpacking is broken off.
//
// The lines (CP437), names from the archive shown as their glyphs
// (Console::WriteGlyphs), so that no byte of a name is a control and none
// ends the line:
//   "  Entpacke: SUB\NAME.EXT"                  a file is being written
//   "  Übersprungen: NAME (reason)"             the entry is not unpacked
//   "  Fehlerhaft, nicht entpackt: NAME"        its data is damaged
//   "  Nicht entpackt: NAME (failure text)"     the drive refused its bytes
//   "  Nicht entpackt: NAME (abgebrochen)"      the unpacking broke off in it
//   "Das Archiv in PROGRAM ist beschädigt"      it breaks off
//   "Das Archiv in PROGRAM kann nicht gelesen werden"
//   "Entpacken von PROGRAM abgebrochen"         the records stopped early
// and the failure text alone when the drive itself refuses to be written
// (write-protected, not ready), which ends the unpacking. A file whose bytes
// stop short is removed again.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "core/text.h"
#include "dos/values.h"
#include "shell/console.h"
#include "shell/sfx_archive.h"
#include "shell/unpack_records.h"
#include "shell/unpack_target.h"

namespace kolm::sfx {

// Whether the payload is one the helper can unpack. If not, tells why:
// "Dieses Programm kann auf diesem System nicht ausgeführt werden: PROGRAM"
// for a program that carries no archive, "Das Archiv in PROGRAM hat das
// Format ARJ und kann nicht entpackt werden" for one it cannot read.
bool CanUnpack(const Payload& payload, const Text& program, Console& console);

class Unpacking final : public RecordHandler {
 public:
  // `program` is the DOS program's name as the user knows it.
  Unpacking(UnpackTarget& target, Console& console, Text program);

  void OnEntry(const EntryRecord& entry) override;
  void OnPiece(std::string_view bytes) override;
  void OnDamaged() override;
  void OnEnd(Ending ending) override;

  // The records stopped before their end (the helper ended or broke their
  // rules, or the installer is ending): the file being written is removed
  // and the unpacking told as broken off.
  void Interrupt();

  // A failure of the drive itself ended the unpacking; the rest of the
  // records is of no use.
  bool stopped() const { return stopped_; }
  // Whether the archive ended whole with every entry unpacked.
  bool AllUnpacked() const { return whole_ && !missed_; }

 private:
  enum class File { None, Writing, Dropped };

  void Line(std::string_view prefix, const Text& name, std::string_view suffix = "");
  void Skip(const Text& name, std::string_view reason);
  // Tells a refusal of the drive; true when it ends the unpacking.
  bool Stops(const Outcome& outcome);
  void Refused(const Text& name, const Outcome& outcome);
  void FinishFile();
  void StartFile(const EntryRecord& entry, const std::vector<Text>& path);

  UnpackTarget& target_;
  Console& console_;
  Text program_;
  File file_ = File::None;
  Text path_;  // of the file being written, as its lines show it
  std::optional<dos::FileStamp> stamp_;
  bool stopped_ = false;
  bool whole_ = false;
  bool missed_ = false;  // an entry was not unpacked
};

}  // namespace kolm::sfx
