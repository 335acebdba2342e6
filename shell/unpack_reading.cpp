/*
 * Turns the records of an archive into calls on the target and lines on the console. An entry is
 * judged by its name, then by its kind; a file that starts stays open while its pieces arrive,
 * until the next entry, the end, damage, a failed write or an interruption settles it. file_
 * decides whether pieces are written or passed over, missed_ remembers that something was left
 * out, and stopped_, set when the drive itself fails, makes later entries and pieces pass without
 * effect.
 */
#include "shell/unpack_reading.h"

#include <cstddef>
#include <string_view>
#include <utility>

#include "core/failure.h"
#include "shell/unpack_names.h"

namespace kolm::sfx {
namespace {

// The failures of the drive itself, after which nothing can be written
// there; a full disk or a write error is told with the file it hit.
bool EndsTheUnpacking(int failure) {
  return failure == kDeviceUnavailable || failure == kDiskNotReady ||
         failure == kPermissionDenied || failure == kDiskMediaError;
}

// The entry's stamp: the words the archive gives, with the exact time they
// were taken from.
std::optional<dos::FileStamp> StampOfEntry(const EntryRecord& entry) {
  // The archive's own words win and take the exact time along, if there is one. Only without them
  // are the words derived from the exact time; with neither, the file gets no stamp.
  if (entry.stamp) return dos::FileStamp{entry.stamp->time, entry.stamp->date, entry.exact};
  if (entry.exact) return dos::StampOf(*entry.exact);
  return std::nullopt;
}

// The reason a table of (key, reason) rows gives for `key`; `otherwise`
// where it has none.
template <typename Key, std::size_t N>
std::string_view ReasonFor(const std::pair<Key, std::string_view> (&rows)[N], Key key,
                           std::string_view otherwise) {
  for (const auto& [rowKey, reason] : rows)
    if (rowKey == key) return reason;
  return otherwise;
}

// Why an entry of a kind DOS has not is skipped; empty for a file or a
// directory.
std::string_view KindRefusal(EntryKind kind) {
  static constexpr std::pair<EntryKind, std::string_view> kRefusals[] = {
      {EntryKind::Link, "Verknüpfung"},
      {EntryKind::LinkOutside, "Verknüpfung nach außerhalb"},
      {EntryKind::Special, "Sonderdatei"},
  };
  // The empty fallback means that the kind is accepted; OnEntry tests for just that.
  return ReasonFor(kRefusals, kind, {});
}

// Why an entry could not take its place.
std::string_view ObstacleReason(Placed placed) {
  static constexpr std::pair<Placed, std::string_view> kReasons[] = {
      {Placed::FileInTheWay, "Datei im Weg"},
      {Placed::DirectoryInTheWay, "Verzeichnis im Weg"},
      {Placed::IsTheArchive, "das Archiv selbst"},
  };
  // Placed::Refused has no row, so a refusal that does not end the unpacking gets the general
  // reason here.
  return ReasonFor(kReasons, placed, "kann nicht angelegt werden");
}

}  // namespace

bool CanUnpack(const Payload& payload, const Text& program, Console& console) {
  if (payload.format == PayloadFormat::None) {
    console.Write(Cp437("Dieses Programm kann auf diesem System nicht ausgeführt werden: "));
    console.WriteGlyphs(program);
    console.Write("\r\n");
    return false;
  }
  if (!IsReadable(payload.format)) {
    console.Write("Das Archiv in "_cp);
    console.WriteGlyphs(program);
    console.Write(" hat das Format "_cp + Text(FormatName(payload.format)) +
                  " und kann nicht entpackt werden\r\n");
    return false;
  }
  return true;
}

Unpacking::Unpacking(UnpackTarget& target, Console& console, Text program)
    : target_(target), console_(console), program_(std::move(program)) {}

void Unpacking::Line(std::string_view prefix, const Text& name, std::string_view suffix) {
  // Prefix and suffix are UTF-8 and are converted here; the name is already CP437 and must not be
  // converted again.
  console_.Write(Cp437(prefix));
  console_.WriteGlyphs(name);
  console_.Write(Cp437(suffix) + "\r\n");
}

void Unpacking::Skip(const Text& name, std::string_view reason) {
  missed_ = true;
  Line("  Übersprungen: ", name, " (" + std::string(reason) + ")");
}

bool Unpacking::Stops(const Outcome& outcome) {
  // The failure code counts only for Placed::Refused. On true the message is already printed, so
  // callers add no line of their own; on false they report the entry and the unpacking goes on.
  if (outcome.placed != Placed::Refused || !EndsTheUnpacking(outcome.failure)) return false;
  missed_ = true;
  stopped_ = true;
  console_.Write(FailureText(outcome.failure) + "\r\n");
  return true;
}

void Unpacking::Refused(const Text& name, const Outcome& outcome) {
  missed_ = true;
  console_.Write(Cp437("  Nicht entpackt: "));
  console_.WriteGlyphs(name);
  console_.Write(" (" + FailureText(outcome.failure) + ")\r\n");
}

void Unpacking::FinishFile() {
  // A dropped file was reported when it was dropped, so only its state is reset.
  if (file_ == File::Writing) {
    const Outcome finished = target_.FinishFile(stamp_);
    if (!finished.ok() && !Stops(finished)) Refused(path_, finished);
  }
  file_ = File::None;
}

void Unpacking::StartFile(const EntryRecord& entry, const std::vector<Text>& path) {
  // Set before the start because the skip line and the later messages about this file use it.
  path_ = RelativePath(path);
  const Outcome started = target_.StartFile(path);
  // file_ is still None here, since OnEntry has settled the file before, so pieces that follow are
  // ignored.
  if (Stops(started)) return;
  if (!started.ok()) {
    file_ = File::Dropped;  // its pieces are passed over
    return Skip(path_, ObstacleReason(started.placed));
  }
  Line("  Entpacke: ", path_);
  file_ = File::Writing;
  stamp_ = StampOfEntry(entry);
}

void Unpacking::OnEntry(const EntryRecord& entry) {
  // Comes first because finishing the previous file still needs its path_ and stamp_, and because
  // it can set stopped_, which the next line tests.
  FinishFile();
  if (stopped_) return;
  const Text shown = ShownEntryName(entry.name);
  // A cut name is refused unjudged: what is left of it could pass as a valid name of something
  // else.
  const EntryName judged =
      entry.nameCut ? EntryName{{}, "kein DOS-Name"} : JudgeEntryName(entry.name);
  if (!judged.refusal.empty()) return Skip(shown, judged.refusal);
  if (const std::string_view refusal = KindRefusal(entry.kind); !refusal.empty()) {
    return Skip(shown, refusal);
  }
  if (entry.kind == EntryKind::Directory) {
    if (judged.components.empty()) return;  // the directory unpacked into
    const Outcome made = target_.MakeDirectories(judged.components);
    if (!made.ok() && !Stops(made)) Skip(shown, ObstacleReason(made.placed));
    return;
  }
  // A name such as "." passes the judgement with no components, which leaves a file without a name
  // to be created under.
  if (judged.components.empty()) return Skip(shown, "ohne Namen");
  StartFile(entry, judged.components);
}

void Unpacking::OnPiece(std::string_view bytes) {
  if (file_ != File::Writing || stopped_) return;
  const Outcome written = target_.Write(bytes);
  if (written.ok()) return;
  target_.AbandonFile();
  // Later pieces are now passed over, and a damage record for this file prints no second message.
  file_ = File::Dropped;
  if (!Stops(written)) Refused(path_, written);
}

void Unpacking::OnDamaged() {
  if (file_ == File::Writing) {
    target_.AbandonFile();
    missed_ = true;
    Line("  Fehlerhaft, nicht entpackt: ", path_);
  }
  file_ = File::None;
}

void Unpacking::OnEnd(Ending ending) {
  // No entry follows the last file, so it is finished here; this can still set stopped_, and then
  // whole_ stays as it was.
  FinishFile();
  if (stopped_) return;
  // Speaks of the archive's ending only: entries may have been skipped all the same, which missed_
  // tells.
  whole_ = ending == Ending::Whole;
  if (ending == Ending::BrokenOff) Line("Das Archiv in ", program_, " ist beschädigt");
  if (ending == Ending::Unreadable) Line("Das Archiv in ", program_, " kann nicht gelesen werden");
}

void Unpacking::Interrupt() {
  // Abandoned instead of finished, since more pieces may have been due.
  if (file_ == File::Writing) {
    target_.AbandonFile();
    Line("  Nicht entpackt: ", path_, " (abgebrochen)");
  }
  file_ = File::None;
  missed_ = true;
  // After a stop the drive's failure has already been printed as the reason.
  if (!stopped_) Line("Entpacken von ", program_, " abgebrochen");
}

}  // namespace kolm::sfx
