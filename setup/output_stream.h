// Standard output and standard error of the installer as streams that
// keep why a write failed, so that output that never arrived is not taken
// for output given.
#pragma once

#include <ostream>
#include <streambuf>
#include <string>

namespace kolm {

// Thrown where a line could not be written and the work must not go on as
// if it had been (WriteLine). It is no std::exception on purpose: the
// handlers on the way that turn errors into DOS failures must let it pass.
struct OutputLost {};

// An output stream on a descriptor. What is written goes out at each flush
// and whenever the buffer is full, through write(2) to the end (a write cut
// short or interrupted goes on). The first write that fails (a full disk, a
// descriptor that is not open) is kept: the stream turns bad and drops
// everything after it.
class OutputStream final : public std::ostream {
 public:
  // `name` names the stream in LossLine ("standard output").
  OutputStream(int fd, std::string name);
  ~OutputStream() override;
  OutputStream(const OutputStream&) = delete;
  OutputStream& operator=(const OutputStream&) = delete;

  bool Lost() const { return buffer_.error() != 0; }
  // "write error on standard output: No space left on device"
  std::string LossLine() const;

 private:
  class Buffer final : public std::streambuf {
   public:
    explicit Buffer(int fd);
    int error() const { return error_; }

   protected:
    int_type overflow(int_type ch) override;
    int sync() override;

   private:
    // Writes out what the buffer holds; false once a write has failed.
    bool Drain();

    int fd_;
    int error_ = 0;  // errno of the first write that failed
    char data_[4096];
  };

  Buffer buffer_;
  std::string name_;
};

// Writes `line` with a line end and flushes; throws OutputLost when the
// stream is bad afterwards. The line goes through ShownText for UTF-8 (the
// installation's streams are UTF-8 whatever the locale), so whatever
// outside text it holds, it stays one line of UTF-8 without a control.
void WriteLine(std::ostream& out, const std::string& line);

}  // namespace kolm
