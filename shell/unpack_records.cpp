/*
 * Turns archive entries into length-prefixed byte records and back again. When writing, each call
 * builds its body, and Put frames it in a reused buffer and passes it on in one call. When
 * reading, Feed gathers one record at a time from input cut at any point, and Take judges it
 * against the state of the current file before the handler hears of it. That state, inFile_ and
 * left_, is set by an Entry, used up by the Pieces and closed by EndFile.
 */
#include "shell/unpack_records.h"

#include <algorithm>

#include "core/stop_point.h"

namespace kolm::sfx {
namespace {

constexpr long kNanoseconds = 1000000000;

// Lowest byte first: 258 in 4 bytes goes out as 02 01 00 00. Bits above the given width are
// dropped, so the value has to fit.
void PutLe(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// The caller makes sure that `in` reaches to at + bytes, as nothing is checked here. The cast
// through uint8_t keeps a byte from 0x80 up from being sign-extended over the higher bits.
uint64_t GetLe(std::string_view in, std::size_t at, int bytes) {
  uint64_t value = 0;
  for (int i = 0; i < bytes; ++i)
    value |= static_cast<uint64_t>(static_cast<uint8_t>(in[at + i])) << (8 * i);
  return value;
}

bool KnownKind(uint8_t kind) {
  return kind >= static_cast<uint8_t>(EntryKind::File) &&
         kind <= static_cast<uint8_t>(EntryKind::Special);
}

bool KnownEnding(uint8_t ending) {
  return ending >= static_cast<uint8_t>(Ending::Whole) &&
         ending <= static_cast<uint8_t>(Ending::Unreadable);
}

// The most a body of the type may hold; 0 for a type that is not known.
std::size_t BodyBound(uint8_t type) {
  switch (static_cast<RecordType>(type)) {
    case RecordType::Entry:
      return kEntryFixedBytes + kMaxNameBytes;
    case RecordType::Piece:
      return kMaxPieceBytes;
    case RecordType::Damaged:
      return 0;
    case RecordType::End:
      return 1;
  }
  return 0;
}

// Asked apart from BodyBound, whose 0 stands for Damaged as well as for an unknown type: by the
// bound alone, an empty record of unknown type would pass.
bool KnownType(uint8_t type) {
  return type >= static_cast<uint8_t>(RecordType::Entry) &&
         type <= static_cast<uint8_t>(RecordType::End);
}

}  // namespace

// --- Writing ---

bool RecordWriter::Put(RecordType type, std::string_view body) {
  record_.clear();
  record_ += static_cast<char>(type);
  PutLe(record_, body.size(), 4);
  record_.append(body);
  return out_(record_);
}

bool RecordWriter::Entry(const EntryRecord& entry) {
  // An entry that arrives with nameCut set must bring at least kMaxNameBytes of name, because
  // TakeEntry refuses a cut name of any other length.
  const bool cut = entry.nameCut || entry.name.size() > kMaxNameBytes;
  uint8_t flags = cut ? kNameCut : 0;
  if (entry.stamp) flags |= kHasStamp;
  if (entry.exact) flags |= kHasExact;
  if (entry.size) flags |= kHasSize;
  std::string body;
  body += static_cast<char>(entry.kind);
  body += static_cast<char>(flags);
  // Absent values are written as zeros, so the offsets TakeEntry reads stay fixed: time at 2, date
  // at 4, seconds at 6, nanoseconds at 14, size at 18, name at 26. The flags alone tell a missing
  // value from a real zero.
  PutLe(body, entry.stamp ? entry.stamp->time : 0, 2);
  PutLe(body, entry.stamp ? entry.stamp->date : 0, 2);
  PutLe(body, entry.exact ? static_cast<uint64_t>(entry.exact->tv_sec) : 0, 8);
  PutLe(body, entry.exact ? static_cast<uint64_t>(entry.exact->tv_nsec) : 0, 4);
  PutLe(body, entry.size.value_or(0), 8);
  body.append(entry.name, 0, kMaxNameBytes);
  return Put(RecordType::Entry, body);
}

// 150000 bytes go out as records of 65536, 65536 and 18928. Empty input writes no record, which
// matters because the reader refuses an empty Piece. On false, earlier parts may already have gone
// out.
bool RecordWriter::Piece(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t n = std::min(bytes.size(), kMaxPieceBytes);
    ReachStopPoint(StopEvent::Piece);
    if (!Put(RecordType::Piece, bytes.substr(0, n))) return false;
    bytes.remove_prefix(n);
  }
  return true;
}

bool RecordWriter::Damaged() {
  return Put(RecordType::Damaged, {});
}

bool RecordWriter::End(Ending ending) {
  return Put(RecordType::End, std::string(1, static_cast<char>(ending)));
}

// --- Reading ---

bool RecordReader::Feed(std::string_view bytes) {
  while (!bytes.empty() && !broken_) {
    // Checked only while bytes remain, so feeding an empty view after the End record breaks
    // nothing.
    if (ended_) {
      broken_ = true;  // nothing may follow the end
      break;
    }
    // The header first; its length is judged before the body is taken.
    if (record_.size() < kRecordHeaderBytes) {
      const std::size_t n = std::min(bytes.size(), kRecordHeaderBytes - record_.size());
      record_.append(bytes.substr(0, n));
      bytes.remove_prefix(n);
      // A partial header stays in record_ and is completed by the next Feed.
      if (record_.size() < kRecordHeaderBytes) break;
      const auto type = static_cast<uint8_t>(record_[0]);
      const uint64_t length = GetLe(record_, 1, 4);
      if (!KnownType(type) || length > BodyBound(type)) {
        broken_ = true;
        break;
      }
      // Reserved once for the largest record, so that appending doesn't grow the buffer step by
      // step past that size.
      if (record_.capacity() < kRecordHeaderBytes + kMaxBodyBytes)
        record_.reserve(kRecordHeaderBytes + kMaxBodyBytes);
    }
    const std::size_t length = static_cast<std::size_t>(GetLe(record_, 1, 4));
    const std::size_t have = record_.size() - kRecordHeaderBytes;
    // The difference can't wrap, since no more than the missing bytes is ever appended. For a body
    // of length 0, n is 0 and the record completes in the same pass as its header, even if the
    // input ends there.
    const std::size_t n = std::min(bytes.size(), length - have);
    record_.append(bytes.substr(0, n));
    bytes.remove_prefix(n);
    if (record_.size() - kRecordHeaderBytes < length) break;
    const auto type = static_cast<RecordType>(record_[0]);
    // The body is a view into record_, which is cleared below; a handler that needs the bytes
    // later has to copy them.
    const std::string_view body = std::string_view(record_).substr(kRecordHeaderBytes);
    if (!Take(type, body)) broken_ = true;
    record_.clear();
  }
  return !broken_;
}

void RecordReader::EndFile() {
  // With a size of 100 and 60 bytes received, left_ is 40 and the file is reported. Without a
  // size, no shortfall can be noticed.
  if (inFile_ && left_.value_or(0) != 0) handler_.OnDamaged();  // it stopped short
  inFile_ = false;
  left_.reset();
}

bool RecordReader::Take(RecordType type, std::string_view body) {
  switch (type) {
    case RecordType::Entry:
      return TakeEntry(body);
    case RecordType::Piece:
      if (!inFile_ || body.empty()) return false;
      if (left_) {
        // Judged before the subtraction, which would otherwise wrap: with 6 bytes left, a Piece of
        // 7 is refused whole.
        if (body.size() > *left_) return false;
        *left_ -= body.size();
      }
      handler_.OnPiece(body);
      return true;
    case RecordType::Damaged:
      if (!inFile_) return false;
      // Leaving the file here makes later Pieces invalid and keeps EndFile from reporting the same
      // file a second time.
      inFile_ = false;
      left_.reset();
      handler_.OnDamaged();
      return true;
    case RecordType::End:
      // Feed bounds the length only from above, so an empty body gets this far and must be caught
      // before body[0] is read.
      if (body.size() != 1 || !KnownEnding(static_cast<uint8_t>(body[0]))) return false;
      EndFile();
      ended_ = true;
      handler_.OnEnd(static_cast<Ending>(body[0]));
      return true;
  }
  return false;
}

bool RecordReader::TakeEntry(std::string_view body) {
  // Keeps the fixed offsets below, up to byte 25, inside the body.
  if (body.size() < kEntryFixedBytes) return false;
  const auto kind = static_cast<uint8_t>(body[0]);
  const auto flags = static_cast<uint8_t>(body[1]);
  if (!KnownKind(kind) || (flags & ~kKnownFlags) != 0) return false;
  EntryRecord entry;
  entry.kind = static_cast<EntryKind>(kind);
  entry.nameCut = (flags & kNameCut) != 0;
  entry.name = Text(body.substr(kEntryFixedBytes));
  if (entry.nameCut && entry.name.size() != kMaxNameBytes) return false;
  if ((flags & kHasStamp) != 0) {
    entry.stamp = StampWords{static_cast<uint16_t>(GetLe(body, 2, 2)),
                             static_cast<uint16_t>(GetLe(body, 4, 2))};
  }
  if ((flags & kHasExact) != 0) {
    const auto seconds = static_cast<int64_t>(GetLe(body, 6, 8));
    const auto nanoseconds = GetLe(body, 14, 4);
    if (nanoseconds >= kNanoseconds) return false;
    entry.exact = timespec{static_cast<time_t>(seconds), static_cast<long>(nanoseconds)};
  }
  if ((flags & kHasSize) != 0) entry.size = GetLe(body, 18, 8);
  // Every check stands above this line, so a refused entry makes no handler call, not even
  // OnDamaged for the file before it.
  EndFile();  // the file before ends where the entry begins
  inFile_ = entry.kind == EntryKind::File;
  // A size given for anything but a file is not counted down; Take refuses Pieces after such an
  // entry anyway.
  left_ = inFile_ ? entry.size : std::nullopt;
  handler_.OnEntry(entry);
  return true;
}

}  // namespace kolm::sfx
