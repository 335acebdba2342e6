// The records by which the unpacking helper hands an archive's entries to
// the installer, one definition for both sides.
//
// The helper (shell/unpack/) only decodes: it writes these records to a
// pipe of their own and nothing else anywhere. The installer reads them
// (shell/unpack_reading.h) and writes the files itself, through the DOS
// layer. The helper parses outside data and may have been taken over by
// it, so the reader trusts nothing: every length is checked against the
// bounds below before a byte of it is kept, and a stream that breaks a rule
// ends the unpacking.
//
// A record is a type byte, the length of its body (4 bytes, little-endian)
// and the body:
//   Entry    the next entry of the archive: kind, flags, the DOS stamp
//            (time and date words), the exact time (seconds since 1970,
//            8 bytes signed, and nanoseconds, 4 bytes), the length
//            (8 bytes), then its name: the bytes as the archive holds it,
//            converted to CP437, directories separated as it separates
//            them ("/" or "\"), at most kMaxNameBytes
//   Piece    the next bytes of the file the last Entry began, 1 to
//            kMaxPieceBytes; the file's bytes in order, holes filled
//   Damaged  the data of the file the last Entry began cannot be read:
//            the file is not whole (empty body)
//   End      the last record: how the archive ended (one byte)
// A file ends where the next Entry or the End record begins. Numbers are
// little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/text.h"

namespace kolm::sfx {

enum class RecordType : uint8_t {
  Entry = 1,
  Piece = 2,
  Damaged = 3,
  End = 4,
};

// What an entry of the archive is. Only the helper sees it, so only the
// helper can tell it; the installer makes files and directories, and skips
// the rest with a line.
enum class EntryKind : uint8_t {
  File = 1,
  Directory = 2,
  Link = 3,         // a link that stays inside (DOS has none)
  LinkOutside = 4,  // a link that leads out of the directory unpacked into
  Special = 5,      // a device, a pipe, a socket
};

// How the archive ended.
enum class Ending : uint8_t {
  Whole = 1,       // read to its end
  BrokenOff = 2,   // it breaks off, or its structure is broken, after its first entry
  Unreadable = 3,  // no entry could be read (also: it asked for more memory than there is)
};

// Entry flags.
inline constexpr uint8_t kHasStamp = 1;  // the time and date words are set
inline constexpr uint8_t kHasExact = 2;  // the exact time is set
inline constexpr uint8_t kHasSize = 4;   // the length is set (always for a file the helper knows)
inline constexpr uint8_t kNameCut = 8;   // the name was longer than kMaxNameBytes and is cut
inline constexpr uint8_t kKnownFlags = kHasStamp | kHasExact | kHasSize | kNameCut;

inline constexpr std::size_t kRecordHeaderBytes = 5;
inline constexpr std::size_t kMaxPieceBytes = 64 * 1024;
// Far longer than any name DOS can reach (a DOS path has at most 64
// characters below its drive), short enough to be nothing to keep.
inline constexpr std::size_t kMaxNameBytes = 1024;
inline constexpr std::size_t kEntryFixedBytes = 26;
inline constexpr std::size_t kMaxBodyBytes = kMaxPieceBytes > kEntryFixedBytes + kMaxNameBytes
                                                 ? kMaxPieceBytes
                                                 : kEntryFixedBytes + kMaxNameBytes;

// A DOS stamp's words: hour << 11 | minute << 5 | second / 2, and
// (year - 1980) << 9 | month << 5 | day, local time.
struct StampWords {
  uint16_t time = 0;
  uint16_t date = 0;
};

struct EntryRecord {
  EntryKind kind = EntryKind::File;
  Text name;  // CP437, as the archive holds it
  bool nameCut = false;
  std::optional<StampWords> stamp;
  std::optional<timespec> exact;
  std::optional<uint64_t> size;
};

// Writes records through `out`, which takes the bytes of one record at a
// time and says whether they went out.
class RecordWriter {
 public:
  using Out = std::function<bool(std::string_view bytes)>;
  explicit RecordWriter(Out out) : out_(std::move(out)) {}

  // A name longer than kMaxNameBytes is cut, and said to be.
  bool Entry(const EntryRecord& entry);
  // Bytes of any length, in records of at most kMaxPieceBytes.
  bool Piece(std::string_view bytes);
  bool Damaged();
  bool End(Ending ending);

 private:
  bool Put(RecordType type, std::string_view body);
  Out out_;
  std::string record_;
};

// What a reader hands on, record by record, once each is whole and checked.
class RecordHandler {
 public:
  virtual ~RecordHandler() = default;
  virtual void OnEntry(const EntryRecord& entry) = 0;
  virtual void OnPiece(std::string_view bytes) = 0;
  virtual void OnDamaged() = 0;
  virtual void OnEnd(Ending ending) = 0;
};

// Reads records from bytes that arrive in pieces of any size. It keeps at
// most one record's header and body (kRecordHeaderBytes + kMaxBodyBytes);
// the rules it checks:
// - a known type, a body length within that type's bound, read before
//   anything of the body is kept;
// - an entry's known kind and flags, nanoseconds below 1,000,000,000, a
//   cut name exactly as long as the bound;
// - a Piece or Damaged only within a file (after a file's Entry, before
//   its Damaged), never more bytes than the entry's length;
// - an End with a known ending, and nothing after it.
// A file that gets fewer bytes than its length is handed on as damaged
// (OnDamaged) before the record that ends it.
class RecordReader {
 public:
  explicit RecordReader(RecordHandler& handler) : handler_(handler) {}

  // Takes the next bytes of the stream and hands on every record they
  // complete. False once the stream has broken a rule (and from then on):
  // nothing of the record that broke it is handed on.
  bool Feed(std::string_view bytes);
  // Whether the End record has been read.
  bool ended() const { return ended_; }
  bool broken() const { return broken_; }
  // What the reader keeps at most at any time, for the tests.
  std::size_t capacity() const { return record_.capacity(); }

 private:
  bool Take(RecordType type, std::string_view body);
  bool TakeEntry(std::string_view body);
  // Ends the file being read, if any.
  void EndFile();

  RecordHandler& handler_;
  std::string record_;  // the record being completed: header, then body
  bool inFile_ = false;
  std::optional<uint64_t> left_;  // bytes the file may still get
  bool ended_ = false;
  bool broken_ = false;
};

}  // namespace kolm::sfx
