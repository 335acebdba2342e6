// The installer's output streams: everything written arrives, and the
// first write that does not is kept and named.
#include "setup/output_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/temp_folder.h"

namespace kolm {
namespace {

namespace fs = std::filesystem;

// Drives OutputStream over real file descriptors and judges it by what a separate read of the file
// finds, so text still waiting in the stream's buffer does not count as written. Failures come
// from descriptors the kernel refuses: /dev/full, one already closed, and one closed while its
// stream is in use. The descriptors are opened and closed by the tests themselves, around the life
// of the stream.
std::string FileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class OutputStreamTest : public ::testing::Test {
 protected:
  fs::path Path() const { return folder_.path() / "out"; }
  int OpenFile() const {
    return ::open(Path().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  }
  test::TempFolder folder_;
};

TEST_F(OutputStreamTest, WritesEverythingAtEachFlushAndAtTheEnd) {
  const int fd = OpenFile();
  ASSERT_GE(fd, 0);
  // More than the buffer holds, in pieces and at once.
  const std::string big(10000, 'x');
  {
    // The inner scope destroys the stream before the final read and before the close, so its last
    // write still has an open descriptor.
    OutputStream out(fd, "standard output");
    out << "first\n" << std::flush;
    EXPECT_EQ(FileText(Path()), "first\n") << "a flush writes out";
    out << big;
    out.put('y');
    EXPECT_FALSE(out.Lost());
    EXPECT_TRUE(out.good());
    out << "last";
  }
  EXPECT_EQ(FileText(Path()), "first\n" + big + "ylast") << "the end writes the rest";
  ::close(fd);
}

TEST_F(OutputStreamTest, KeepsTheFirstFailureAndDropsWhatFollows) {
  struct Case {
    const char* what;
    int fd;
    int error;
    const char* line;
  };
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (full < 0) GTEST_SKIP() << "no /dev/full here";
  // Opened after /dev/full on purpose: the lowest free number is reused, so an open after the
  // close could make this descriptor valid again.
  const int closed = OpenFile();
  ASSERT_GE(closed, 0);
  ::close(closed);
  for (const Case& c : {Case{"a full disk", full, ENOSPC,
                             "write error on standard output: No space left on device"},
                        Case{"a descriptor that is not open", closed, EBADF,
                             "write error on standard output: Bad file descriptor"}}) {
    OutputStream out(c.fd, "standard output");
    // Four bytes would stay in the buffer; the flush forces the write that fails.
    out << "lost" << std::flush;
    EXPECT_TRUE(out.Lost()) << c.what;
    EXPECT_FALSE(out.good()) << c.what;
    EXPECT_EQ(out.LossLine(), c.line) << c.what;
    out << "more" << std::flush;
    EXPECT_EQ(out.LossLine(), c.line) << c.what << ": the first failure stays";
  }
  ::close(full);
}

TEST_F(OutputStreamTest, WriteLineThrowsWhereTheLineIsLost) {
  const int fd = OpenFile();
  ASSERT_GE(fd, 0);
  OutputStream out(fd, "standard error");
  WriteLine(out, "eins");
  // Outside text in a line stays one line of UTF-8 without a control.
  WriteLine(out, "zwei \x1b[2J\xc2\x9b\x9b\nx");
  // WriteLine has flushed by itself, as the stream is still open here. Only its own line ends
  // remain: the line feed inside the text becomes \x0a, and both bytes of the control U+009B are
  // escaped, like the stray 9b.
  EXPECT_EQ(FileText(Path()), "eins\nzwei \\x1b[2J\\xc2\\x9b\\x9b\\x0ax\n");
  ::close(fd);
  EXPECT_THROW(WriteLine(out, "drei"), OutputLost);
  EXPECT_THROW(WriteLine(out, "vier"), OutputLost) << "a lost stream stays lost";
  EXPECT_EQ(FileText(Path()), "eins\nzwei \\x1b[2J\\xc2\\x9b\\x9b\\x0ax\n");
}

}  // namespace
}  // namespace kolm
