/*
 * Drives the numbered-file side of the DOS layer through its `dos_` object: opening, buffered
 * reads and writes, windows, handles, time stamps and file identity. Most tests put files on the
 * host, work on them through DOS paths and file numbers, and then compare the host's bytes or
 * times. Because writes wait in a buffer, a test that checks host content first closes the file or
 * counts exactly how much has been written. The buffer size is set before the files it concerns
 * are opened. FailureOf gives 0 for a call that succeeds and otherwise the failure's number.
 */
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "dos/dos_fixture.h"
#include "support/file_size_cap.h"
#include "support/pattern.h"

namespace kolm::dos::testing {
namespace {

TEST_F(DosTest, FileNumbersAreTheLowestFree) {
  MakeHostFile("c/A.TXT");
  EXPECT_EQ(dos_.FreeFileNumber(), 1);
  dos_.Open(1, "C:\\A.TXT", OpenMode::Input);
  dos_.Open(2, "C:\\A.TXT", OpenMode::BinaryRead);
  EXPECT_EQ(dos_.FreeFileNumber(), 3);
  dos_.Close(1);
  EXPECT_EQ(dos_.FreeFileNumber(), 1);
  EXPECT_EQ(FailureOf([&] { dos_.Close(7); }), 0);  // not open: no failure
  // Number 2 is still open here, so it cannot be opened a second time.
  EXPECT_EQ(FailureOf([&] { dos_.Open(2, "C:\\A.TXT", OpenMode::Input); }), 5);
  // 0 and 256 lie just outside the range of file numbers, 1 to 255.
  EXPECT_EQ(FailureOf([&] { dos_.Open(0, "C:\\A.TXT", OpenMode::Input); }), 5);
  EXPECT_EQ(FailureOf([&] { dos_.Open(256, "C:\\A.TXT", OpenMode::Input); }), 5);
  // Number 1 was closed above, and reading from a number that is not open fails, although closing
  // one does not.
  EXPECT_EQ(FailureOf([&] { dos_.Read(1, 1); }), 5);
  // Number 2 is still open from before and is skipped. After the loop all 255 numbers are taken,
  // so asking for a free one fails.
  for (int number = 1; number <= 255; ++number) {
    if (number != 2) dos_.Open(number, "C:\\A.TXT", OpenMode::Input);
  }
  EXPECT_EQ(FailureOf([&] { dos_.FreeFileNumber(); }), 5);
  dos_.CloseAll();
  EXPECT_EQ(dos_.FreeFileNumber(), 1);
}

TEST_F(DosTest, OpenFailures) {
  MakeHostDir("c/KOLM");
  MakeHostFile("c/A.TXT");
  ASSERT_EQ(::mkfifo(Host("c/PIPE.EXE").c_str(), 0644), 0);
  struct Case {
    Text path;
    OpenMode mode;
    int failure;
  } const cases[] = {
      // A named pipe is refused at once instead of waiting for a writer.
      {"C:\\PIPE.EXE", OpenMode::Input, 75},
      {"C:\\PIPE.EXE", OpenMode::Binary, 75},
      {"C:\\A.TXT", OpenMode::Input, 0},
      {"c:\\a.txt", OpenMode::BinaryRead, 0},
      {"C:\\MISSING.TXT", OpenMode::Input, 75},
      {"C:\\MISSING.TXT", OpenMode::BinaryRead, 75},
      {"C:\\KOLM", OpenMode::Input, 75},
      {"C:\\KOLM", OpenMode::Output, 75},
      {"C:\\MISSING\\A.TXT", OpenMode::Output, 75},
      {"C:\\A.TXT\\B.TXT", OpenMode::Binary, 75},
      {"C:\\A*.TXT", OpenMode::Input, 64},
      {"B:\\A.TXT", OpenMode::Input, 68},
      {"D:\\A.TXT", OpenMode::Input, 71},
      {"E:\\A.TXT", OpenMode::Output, 71},
  };
  // The close also runs after a failed open, where it does nothing, and it frees number 1 for the
  // next case.
  for (const Case& c : cases) {
    EXPECT_EQ(FailureOf([&] { dos_.Open(1, c.path, c.mode); }), c.failure) << c.path;
    dos_.Close(1);
  }
}

// A new file gets an upper-case host name whatever case was asked for. An existing one is found
// regardless of case, emptied, and keeps its host spelling.
TEST_F(DosTest, OutputCreatesUpperCaseOrTruncates) {
  MakeHostFile("c/Old.txt", "old contents");
  dos_.Open(1, "C:\\new.txt", OpenMode::Output);
  dos_.Write(1, "abc");
  dos_.Open(2, "C:\\OLD.TXT", OpenMode::Output);
  dos_.CloseAll();
  EXPECT_EQ(HostContent("c/NEW.TXT"), "abc");
  EXPECT_EQ(HostContent("c/Old.txt"), "");
  // A second file beside Old.txt would mean that the lookup had missed the existing spelling.
  EXPECT_FALSE(fs::exists(Host("c/OLD.TXT")));
}

TEST_F(DosTest, ReadAndWriteAtTheCurrentPosition) {
  MakeHostFile("c/DATA.BIN", "HELLO WORLD");
  dos_.Open(1, "C:\\DATA.BIN", OpenMode::Binary);  // not truncated
  EXPECT_EQ(dos_.Length(1), 11);
  EXPECT_EQ(dos_.Read(1, 0), "");
  EXPECT_EQ(dos_.Read(1, 5), "HELLO");
  // The read left the position at 5, so these 6 bytes replace bytes 5 to 10 and the length stays
  // 11.
  dos_.Write(1, " THERE");
  dos_.Write(1, "");
  EXPECT_EQ(dos_.Length(1), 11);
  EXPECT_EQ(FailureOf([&] { dos_.Read(1, 1); }), 57);  // at the end
  dos_.Close(1);
  EXPECT_EQ(HostContent("c/DATA.BIN"), "HELLO THERE");

  dos_.Open(1, "C:\\DATA.BIN", OpenMode::BinaryRead);
  // Asking for 12 of 11 bytes fails as a whole instead of giving a short result.
  EXPECT_EQ(FailureOf([&] { dos_.Read(1, 12); }), 57);  // the file ends before
  EXPECT_EQ(FailureOf([&] { dos_.Write(1, "x"); }), 57);
  dos_.Close(1);

  const std::string big(100000, 'z');
  // Binary creates the missing file. It is then opened again as Input, so the bytes read back have
  // been through a close.
  dos_.Open(2, "C:\\BIG.BIN", OpenMode::Binary);
  dos_.Write(2, big);
  dos_.Close(2);
  dos_.Open(2, "C:\\BIG.BIN", OpenMode::Input);
  EXPECT_EQ(dos_.Read(2, big.size()), big);
  dos_.Close(2);
}

using test::Pattern;

TEST_F(DosTest, ReadsAheadAndWritesBehindInCallsOfTheBufferSize) {
  dos_.SetFileBufferBytes(1000);
  const std::string bytes = Pattern(2500);
  MakeHostFile("c/IN.BIN", bytes);
  dos_.Open(1, "C:\\IN.BIN", OpenMode::BinaryRead);
  // The descriptor is taken before the first read, because asking for it moves the host position
  // to the file's own. Asking again between the checks would hide the read-ahead they observe.
  const int in = dos_.HostDescriptor(1);
  // Seeking by 0 from the current place reports the host position without moving it.
  const auto hostPosition = [](int fd) { return ::lseek(fd, 0, SEEK_CUR); };
  EXPECT_EQ(dos_.Read(1, 10), bytes.substr(0, 10));
  EXPECT_EQ(hostPosition(in), 1000) << "one host read fills the buffer";
  // 10 and 990 bytes use up the first 1000 exactly, so the host is not asked again.
  EXPECT_EQ(dos_.Read(1, 990), bytes.substr(10, 990));
  EXPECT_EQ(hostPosition(in), 1000);
  // Byte 1000 is the first one outside the buffer, and fetching it reads bytes 1000 to 1999.
  EXPECT_EQ(dos_.Read(1, 1), bytes.substr(1000, 1));
  EXPECT_EQ(hostPosition(in), 2000);
  // Of the second 1000 bytes only one was used. Asking for the descriptor takes the host position
  // back from 2000 to 1001, and the next read must still go on at 1001.
  EXPECT_EQ(dos_.HostDescriptor(1), in);
  EXPECT_EQ(hostPosition(in), 1001) << "the descriptor stands where the file does";
  // 1001 and 1499 make 2500, so this read ends exactly at the end of the file.
  EXPECT_EQ(dos_.Read(1, 1499), bytes.substr(1001)) << "a large read goes to the host directly";

  dos_.Open(2, "C:\\OUT.BIN", OpenMode::Output);
  // One byte short of a full buffer.
  dos_.Write(2, bytes.substr(0, 999));
  EXPECT_EQ(HostContent("c/OUT.BIN"), "") << "the bytes wait in the buffer";
  // 999 and 501 make 1500 bytes: 1000 go to the host and 500 wait.
  dos_.Write(2, bytes.substr(999, 501));
  EXPECT_EQ(HostContent("c/OUT.BIN"), bytes.substr(0, 1000)) << "the full buffer is written";
  EXPECT_EQ(dos_.Length(2), 1500) << "the length counts the bytes that waited";
  dos_.Write(2, bytes.substr(1500, 10));
  dos_.CloseAll();
  EXPECT_EQ(HostContent("c/OUT.BIN"), bytes.substr(0, 1510));
}

// Random reads, writes, lengths and descriptor uses on one file opened for
// reading and writing, against a plain string with a position, for buffers
// from one byte (every call reaches the host) to the default size.
TEST_F(DosTest, BufferedReadsAndWritesKeepTheirMeaningAndOrder) {
  // Each size starts with a fresh file and model, as the round before has changed both.
  for (const std::size_t bufferBytes :
       {std::size_t{1}, std::size_t{7}, std::size_t{4096}, kFileBufferBytes}) {
    SCOPED_TRACE("buffer of " + std::to_string(bufferBytes) + " bytes");
    dos_.SetFileBufferBytes(bufferBytes);
    std::string model = Pattern(20000, 2);
    MakeHostFile("c/DATA.BIN", model);
    std::size_t position = 0;
    // Seeding with the buffer size gives each size its own sequence, the same on every run, so a
    // failing step can be repeated.
    std::mt19937 random(static_cast<unsigned>(bufferBytes));
    dos_.Open(1, "C:\\DATA.BIN", OpenMode::Binary);
    for (int step = 0; step < 400; ++step) {
      // One step in three may carry up to 8999 bytes, the others up to 299. Lengths thus fall on
      // both sides of the 7 and 4096 byte buffers, and 0 can occur too.
      const std::size_t n = random() % 3 == 0 ? random() % 9000 : random() % 300;
      switch (random() % 5) {
        case 0:
        case 1:
          // A read past the end would fail, so the step is skipped. This also keeps the position
          // from ever passing the end of the model.
          if (position + n > model.size()) break;
          ASSERT_EQ(dos_.Read(1, n), model.substr(position, n)) << "step " << step;
          position += n;
          break;
        case 2:
        case 3: {
          const std::string bytes = Pattern(n, static_cast<unsigned>(step));
          dos_.Write(1, bytes);
          // The model grows only when the write passes its end: with 20000 bytes, position 19900
          // and 300 to write, it becomes 20200 bytes long.
          model.resize(std::max(model.size(), position + n));
          model.replace(position, n, bytes);
          position += n;
          break;
        }
        case 4: {
          ASSERT_EQ(dos_.Length(1), static_cast<int64_t>(model.size())) << "step " << step;
          // The host position must equal the logical one, whatever was read ahead or was waiting.
          // The steps that follow go on from here, so bytes lost or repeated by the call would
          // show up there.
          const int fd = dos_.HostDescriptor(1);
          ASSERT_EQ(::lseek(fd, 0, SEEK_CUR), static_cast<off_t>(position)) << "step " << step;
          break;
        }
      }
    }
    // Bytes may wait until the close, so the host's content is compared only after it.
    dos_.Close(1);
    EXPECT_EQ(HostContent("c/DATA.BIN"), model);
  }
}

std::string BytesOf(const Window& window) {
  // The size is passed along so that a zero byte in the window does not end the string.
  return std::string(window.bytes().data(), window.size());
}

// Windows read from one file and written to another are written behind as
// copies are (a full buffer's worth at a time, the rest at the close), and
// the pages a window holds are never read into again, also after its file
// is closed.
TEST_F(DosTest, WindowsAreWrittenBehindAsCopiesAreAndStayAsTheyWereRead) {
  dos_.SetFileBufferBytes(1000);
  const std::string bytes = Pattern(2500);
  MakeHostFile("c/IN.BIN", bytes);
  dos_.Open(1, "C:\\IN.BIN", OpenMode::BinaryRead);
  dos_.Open(2, "C:\\OUT.BIN", OpenMode::Output);
  const Window first = dos_.ReadWindow(1, 999);
  EXPECT_EQ(BytesOf(first), bytes.substr(0, 999));
  dos_.Write(2, first);
  EXPECT_EQ(HostContent("c/OUT.BIN"), "") << "the window waits in the buffer";
  // These are bytes 999 to 1499. They straddle the first 1000 bytes read from the source, yet the
  // window must give them as one piece. With them 1500 bytes are written, of which 500 wait.
  dos_.Write(2, dos_.ReadWindow(1, 501));  // beyond the first read of the source
  EXPECT_EQ(HostContent("c/OUT.BIN"), bytes.substr(0, 1000)) << "a full buffer's worth";
  // 2000 bytes have now been written, so a second full buffer goes out and nothing is left
  // waiting.
  dos_.Write(2, dos_.ReadWindow(1, 500));
  EXPECT_EQ(HostContent("c/OUT.BIN"), bytes.substr(0, 2000));
  // The last 500 bytes are written only after their source is closed, so the window must not
  // depend on the open file.
  const Window last = dos_.ReadWindow(1, 500);
  dos_.Close(1);
  dos_.Write(2, last);
  EXPECT_EQ(BytesOf(first), bytes.substr(0, 999)) << "read past and closed, the window stays";
  EXPECT_EQ(BytesOf(last), bytes.substr(2000));
  dos_.Close(2);
  EXPECT_EQ(HostContent("c/OUT.BIN"), bytes);
  EXPECT_EQ(FailureOf([&] { dos_.Write(2, last); }), 5) << "a file that is not open";
}

// Random pieces carried from one file to another, as windows or as copies,
// with lengths asked for between them, against the bytes they must give;
// some windows are kept and must still hold their bytes at the end. For
// buffers from one byte to the default size.
TEST_F(DosTest, PiecesCarriedAsWindowsOrCopiesKeepTheirBytesAndOrder) {
  for (const std::size_t bufferBytes :
       {std::size_t{1}, std::size_t{7}, std::size_t{4096}, kFileBufferBytes}) {
    SCOPED_TRACE("buffer of " + std::to_string(bufferBytes) + " bytes");
    dos_.SetFileBufferBytes(bufferBytes);
    const std::string source = Pattern(400000, 3);
    MakeHostFile("c/IN.BIN", source);
    dos_.Open(1, "C:\\IN.BIN", OpenMode::BinaryRead);
    dos_.Open(2, "C:\\OUT.BIN", OpenMode::Output);
    std::mt19937 random(static_cast<unsigned>(bufferBytes));
    std::vector<std::pair<std::size_t, Window>> kept;  // where each was read, and the window
    std::size_t position = 0;
    // A step carries about 12,500 bytes on average, so the source lasts some 32 steps and the
    // limit of 300 is just a backstop.
    for (int step = 0; step < 300 && position < source.size(); ++step) {
      // The length is cut to what is left of the source, since a read past its end would fail.
      const std::size_t n = std::min(source.size() - position,
                                     random() % 4 == 0 ? random() % 40000 : random() % 20000);
      switch (random() % 4) {
        case 0:  // a copy, written as a copy
          dos_.Write(2, dos_.Read(1, n));
          break;
        case 1:  // a window, kept for a look at the end
          kept.emplace_back(position, dos_.ReadWindow(1, n));
          dos_.Write(2, kept.back().second);
          break;
        default:
          dos_.Write(2, dos_.ReadWindow(1, n));
          break;
      }
      position += n;
      if (random() % 8 == 0) {
        // The length must count what still waits in the buffer, and asking for it must not disturb
        // the order of the pieces that follow.
        ASSERT_EQ(dos_.Length(2), static_cast<int64_t>(position)) << "step " << step;
      }
    }
    dos_.Close(1);
    dos_.Close(2);
    EXPECT_EQ(HostContent("c/OUT.BIN"), source.substr(0, position));
    // Both files are closed and many later pieces have been read by now, so a window whose memory
    // had been used again would differ here.
    for (const auto& [at, window] : kept) {
      ASSERT_EQ(BytesOf(window), source.substr(at, window.size())) << "window at " << at;
    }
  }
}

using test::FileSizeCap;

// A file that can take no byte (as on a full disk): a write that waits in
// the buffer fails at the next call on its number that needs the host (a
// write that fills the buffer, a read, the length, the descriptor, the
// close), and every call after that fails alike.
TEST_F(DosTest, ADelayedWriteToAFullDiskFailsAtTheNextCall) {
  // The cap lives until the end of the test, so no byte can reach the host in any round.
  const FileSizeCap cap(0);
  if (!cap.applied()) GTEST_SKIP() << "cannot cap the file size";
  Dos& dos = dos_;
  // Each entry is one call that cannot be answered from the buffer alone. The write is a whole
  // buffer long, which is more than fits behind the 4 bytes already waiting.
  const std::vector<std::pair<std::string, std::function<void()>>> nextCalls = {
      {"Write", [&] { dos.Write(1, std::string(kFileBufferBytes, 'x')); }},
      {"Read", [&] { dos.Read(1, 1); }},
      {"Length", [&] { dos.Length(1); }},
      {"HostDescriptor", [&] { dos.HostDescriptor(1); }},
      {"Close", [&] { dos.Close(1); }},
  };
  for (const auto& [name, next] : nextCalls) {
    SCOPED_TRACE(name);
    dos.Open(1, "C:\\FULL", OpenMode::Binary);
    // The 4 bytes only go into the buffer, so nothing fails yet.
    EXPECT_EQ(FailureOf([&] { dos.Write(1, "data"); }), 0);
    EXPECT_EQ(FailureOf(next), 57);
    // After a failed close the number is no longer open, which gives 5. After the other calls the
    // file is still open and repeats its failure.
    EXPECT_EQ(FailureOf([&] { dos.Write(1, "x"); }), name == "Close" ? 5 : 57);
    EXPECT_EQ(FailureOf([&] { dos.Close(1); }), name == "Close" ? 0 : 57);
    // A close that fails still frees the number, otherwise the next round could not open it.
    EXPECT_EQ(dos.FreeFileNumber(), 1);
  }
  // A write that fills the buffer reaches the host at once.
  dos.SetFileBufferBytes(4);
  // With a buffer of 4 bytes, the 4 bytes of "data" fill it exactly.
  dos.Open(1, "C:\\FULL", OpenMode::Output);
  EXPECT_EQ(FailureOf([&] { dos.Write(1, "data"); }), 57);
  EXPECT_EQ(FailureOf([&] { dos.Close(1); }), 57);
}

TEST_F(DosTest, AFailedDelayedWriteLeavesATrueBeginningAndWritesNothingMore) {
  dos_.SetFileBufferBytes(4096);
  const std::string bytes = Pattern(10000);
  dos_.Open(1, "C:\\OUT.BIN", OpenMode::Output);
  {
    // The cap ends with this block. The failures after it must therefore come from what the layer
    // remembers, not from the host.
    const FileSizeCap cap(6000);
    if (!cap.applied()) GTEST_SKIP() << "cannot cap the file size";
    // 3000 bytes fit into the buffer of 4096, so nothing is written yet.
    EXPECT_EQ(FailureOf([&] { dos_.Write(1, bytes.substr(0, 3000)); }), 0);
    EXPECT_EQ(FailureOf([&] { dos_.Write(1, bytes.substr(3000, 3000)); }), 0);  // 4096 written
    // The second 4096 bytes meet the cap after 1904 of them.
    EXPECT_EQ(FailureOf([&] { dos_.Write(1, bytes.substr(6000, 3000)); }), 57);
  }
  // With room again, nothing more reaches the file.
  EXPECT_EQ(FailureOf([&] { dos_.Write(1, bytes.substr(9000)); }), 57);
  // The close reports the failure again and does not retry the bytes that were lost.
  EXPECT_EQ(FailureOf([&] { dos_.Close(1); }), 57);
  // What did arrive is an unbroken beginning: 4096 bytes and then 1904.
  EXPECT_EQ(HostContent("c/OUT.BIN"), bytes.substr(0, 6000));
}

// Handles are the layer's own numbers, handed out from 5 on as DOS does,
// the lowest free first; the host descriptor behind a file is apart.
TEST_F(DosTest, HandlesAreTheLayersOwnNumbers) {
  MakeHostFile("c/A.TXT", "abc");
  dos_.Open(3, "C:\\A.TXT", OpenMode::Input);
  dos_.Open(1, "C:\\A.TXT", OpenMode::Input);
  // Number 3 was opened first and so has the lower handle: handles follow the order of opening,
  // not the file numbers.
  EXPECT_EQ(dos_.Handle(3), 5);
  EXPECT_EQ(dos_.Handle(1), 6);
  const int host = dos_.HostDescriptor(3);
  char byte = 0;
  // pread takes its own offset and leaves the descriptor's position alone. Offset 1 of "abc" is
  // the b.
  ASSERT_EQ(::pread(host, &byte, 1, 1), 1);
  EXPECT_EQ(byte, 'b');
  dos_.Close(3);
  EXPECT_EQ(FailureOf([&] { dos_.Handle(3); }), 5);
  EXPECT_EQ(FailureOf([&] { dos_.HostDescriptor(3); }), 5);
  // The argument is the handle just freed, while the expected 5 is the failure.
  EXPECT_EQ(FailureOf([&] { dos_.GetFileTime(5); }), 5);
  dos_.Open(2, "C:\\A.TXT", OpenMode::Input);
  EXPECT_EQ(dos_.Handle(2), 5) << "the freed handle is handed out again";
}

// 2021-03-04 05:06:08 local time.
timespec LocalTime() {
  tm local{};
  // tm_year counts from 1900 and tm_mon from 0, so 121 and 2 are March 2021.
  local.tm_year = 121;
  local.tm_mon = 2;
  local.tm_mday = 4;
  local.tm_hour = 5;
  local.tm_min = 6;
  local.tm_sec = 8;
  // -1 lets mktime find out whether daylight saving time applies on that day.
  local.tm_isdst = -1;
  return timespec{std::mktime(&local), 0};
}

TEST(StampTest, FatWordsOfLocalTime) {
  timespec t = LocalTime();
  t.tv_sec += 1;  // 05:06:09 goes down to the even second
  t.tv_nsec = 999999999;
  const FileStamp stamp = StampOf(t);
  // Hours start at bit 11, minutes at bit 5, and the low bits count pairs of seconds: 9 seconds
  // give 4.
  EXPECT_EQ(stamp.time, 5 << 11 | 6 << 5 | 4);
  // Years count from 1980, so 41 is 2021. The month starts at bit 9 less 4, that is bit 5, and the
  // day fills the low bits.
  EXPECT_EQ(stamp.date, 41 << 9 | 3 << 5 | 4);
  ASSERT_TRUE(stamp.exact.has_value());
  // The exact time keeps the odd second and the nanoseconds that the two words cannot hold.
  EXPECT_EQ(stamp.exact->tv_nsec, 999999999);
  // The way back from the words gives 05:06:08, a second less than went in.
  EXPECT_EQ(HostTimeOf(stamp.time, stamp.date).tv_sec, LocalTime().tv_sec);
  EXPECT_EQ(HostTimeOf(stamp.time, stamp.date).tv_nsec, 0);
}

TEST(StampTest, TimesOutsideTheFatRangeAreClamped) {
  const FileStamp early = StampOf(timespec{0, 0});  // 1970
  EXPECT_EQ(early.time, 0);
  // The earliest date the words can hold, 1 January 1980 at midnight.
  EXPECT_EQ(early.date, 1 << 5 | 1);
  const FileStamp late = StampOf(timespec{static_cast<time_t>(5000000000), 0});  // 2128
  // The latest time: 29 pairs of seconds make 23:59:58, on 31 December 2107, which is 1980 and 127
  // years.
  EXPECT_EQ(late.time, 23 << 11 | 59 << 5 | 29);
  EXPECT_EQ(late.date, 127 << 9 | 12 << 5 | 31);
}

// Gives the source a known modification time with nanoseconds and the target no bytes, so a test
// can tell an exact time carried over from one rebuilt out of the words.
class StampCopyTest : public DosTest {
 protected:
  StampCopyTest() {
    MakeHostFile("c/SOURCE.TXT", "source");
    MakeHostFile("c/TARGET.TXT");
    // The first entry is the access time, which UTIME_OMIT leaves as it is. The second is the
    // modification time.
    const timespec times[2] = {{0, UTIME_OMIT}, {LocalTime().tv_sec, 123456789}};
    ::utimensat(AT_FDCWD, Host("c/SOURCE.TXT").c_str(), times, 0);
  }
  timespec ModifiedTime(const std::string& relative) const {
    struct stat st;
    ::stat(Host(relative).c_str(), &st);
    return st.st_mtim;
  }
  // Reads the stamp through a handle and closes the file again, so number 1 is free and only the
  // stamp is carried on.
  FileStamp SourceStamp() {
    dos_.Open(1, "C:\\SOURCE.TXT", OpenMode::BinaryRead);
    const FileStamp stamp = dos_.GetFileTime(dos_.Handle(1));
    dos_.Close(1);
    return stamp;
  }
};

TEST_F(StampCopyTest, ACopyCarriesTheExactTimeAppliedAtCloseAfterTheLastBytes) {
  const FileStamp stamp = SourceStamp();
  EXPECT_EQ(stamp.time, 5 << 11 | 6 << 5 | 4);
  dos_.Open(2, "C:\\TARGET.TXT", OpenMode::Binary);
  // The stamp is set before the writes on purpose: writing changes the host's modification time,
  // so a stamp applied at once would be lost.
  dos_.SetFileTime(dos_.Handle(2), stamp);
  dos_.Write(2, "written after the stamp was set");
  // The layer answers with the stamp that was set, although the host file does not carry it until
  // the close.
  const FileStamp recorded = dos_.GetFileTime(dos_.Handle(2));
  EXPECT_EQ(recorded.time, stamp.time);
  EXPECT_EQ(recorded.date, stamp.date);
  dos_.Write(2, ", still waiting in the buffer");
  EXPECT_EQ(HostContent("c/TARGET.TXT"), "") << "both writes wait in the buffer";
  dos_.Close(2);  // writes the rest, then stamps
  EXPECT_EQ(HostContent("c/TARGET.TXT"),
            "written after the stamp was set, still waiting in the buffer");
  EXPECT_EQ(ModifiedTime("c/TARGET.TXT").tv_sec, LocalTime().tv_sec);
  EXPECT_EQ(ModifiedTime("c/TARGET.TXT").tv_nsec, 123456789);
}

TEST_F(StampCopyTest, AFileWhoseLastBytesFailedKeepsItsOwnTime) {
  const FileStamp stamp = SourceStamp();
  dos_.Open(2, "C:\\TARGET.TXT", OpenMode::Output);
  dos_.SetFileTime(dos_.Handle(2), stamp);
  const FileSizeCap cap(0);
  if (!cap.applied()) GTEST_SKIP() << "cannot cap the file size";
  // The write succeeds because it only waits. The failure comes at the close, and the stamp is
  // then not applied, so an incomplete copy does not pass for one as old as its source.
  dos_.Write(2, "no room for these");
  EXPECT_EQ(FailureOf([&] { dos_.Close(2); }), 57);
  EXPECT_NE(ModifiedTime("c/TARGET.TXT").tv_sec, LocalTime().tv_sec);
}

TEST_F(StampCopyTest, WordsAloneOrChangedWordsGiveTheirTime) {
  FileStamp stamp = SourceStamp();
  stamp.date += 1;  // the next day: the exact time no longer belongs to it
  // The file is open for reading only, and the stamp is still applied at the close.
  dos_.Open(2, "C:\\TARGET.TXT", OpenMode::Input);
  dos_.SetFileTime(dos_.Handle(2), stamp);
  dos_.Close(2);
  EXPECT_EQ(ModifiedTime("c/TARGET.TXT").tv_sec, HostTimeOf(stamp.time, stamp.date).tv_sec);
  // Once the words decide, the source's 123456789 nanoseconds must be gone.
  EXPECT_EQ(ModifiedTime("c/TARGET.TXT").tv_nsec, 0);

  // No exact time is set here, so the words alone must give the time.
  FileStamp words;
  words.time = 5 << 11 | 6 << 5 | 4;
  words.date = 41 << 9 | 3 << 5 | 4;
  dos_.Open(2, "C:\\TARGET.TXT", OpenMode::Input);
  dos_.SetFileTime(dos_.Handle(2), words);
  // CloseAll applies a pending stamp just as Close does.
  dos_.CloseAll();
  EXPECT_EQ(ModifiedTime("c/TARGET.TXT").tv_sec, LocalTime().tv_sec);
}

TEST_F(DosTest, FileIdentityTellsTheSameFile) {
  MakeHostDir("c/KOLM");
  MakeHostFile("c/KOLM/DATA.TXT");
  MakeHostFile("c/OTHER.TXT");
  dos_.ChangeDirectory("KOLM");
  const auto identity = dos_.FileIdentity("C:\\KOLM\\DATA.TXT");
  ASSERT_TRUE(identity.has_value());
  // The current directory is KOLM, so a path with a drive but no leading backslash starts there.
  EXPECT_EQ(dos_.FileIdentity("c:data.txt"), identity);
  EXPECT_EQ(dos_.FileIdentity("..\\KOLM\\.\\data.TXT"), identity);
  EXPECT_NE(dos_.FileIdentity("C:\\OTHER.TXT"), identity);
  EXPECT_FALSE(dos_.FileIdentity("C:\\MISSING.TXT").has_value());
  // A drive that Open refuses with a failure simply gives no identity here.
  EXPECT_FALSE(dos_.FileIdentity("B:\\DATA.TXT").has_value());
}

TEST_F(DosTest, BellCallsWhatWasSet) {
  dos_.Bell();  // nothing set: nothing happens
  int rings = 0;
  dos_.SetBell([&rings] { ++rings; });
  dos_.Bell();
  dos_.Bell();
  EXPECT_EQ(rings, 2);
}

}  // namespace
}  // namespace kolm::dos::testing
