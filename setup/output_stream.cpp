/*
 * Collects output in a fixed buffer and writes it to the descriptor in Drain, which a full buffer,
 * a flush and the destructor all reach. The first error is kept, and from then on Drain empties
 * the buffer without writing.
 */
#include "setup/output_stream.h"

#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/shown_text.h"

namespace kolm {

OutputStream::Buffer::Buffer(int fd) : fd_(fd) {
  setp(data_, data_ + sizeof data_);
}

bool OutputStream::Buffer::Drain() {
  const char* at = pbase();
  std::size_t left = static_cast<std::size_t>(pptr() - pbase());
  setp(data_, data_ + sizeof data_);
  while (error_ == 0 && left > 0) {
    const ssize_t n = ::write(fd_, at, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that returns 0 sets no errno, so EIO stands for it.
      error_ = n < 0 ? errno : EIO;
      break;
    }
    at += n;
    left -= static_cast<std::size_t>(n);
  }
  return error_ == 0;
}

OutputStream::Buffer::int_type OutputStream::Buffer::overflow(int_type ch) {
  if (!Drain()) return traits_type::eof();
  if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
  *pptr() = traits_type::to_char_type(ch);
  pbump(1);
  return ch;
}

int OutputStream::Buffer::sync() {
  return Drain() ? 0 : -1;
}

OutputStream::OutputStream(int fd, std::string name)
    : std::ostream(nullptr), buffer_(fd), name_(std::move(name)) {
  // The base is constructed before buffer_, so the buffer can only be attached here; this also
  // clears the bad state a null buffer sets.
  rdbuf(&buffer_);
}

OutputStream::~OutputStream() {
  buffer_.pubsync();
}

std::string OutputStream::LossLine() const {
  return "write error on " + name_ + ": " + std::generic_category().message(buffer_.error());
}

void WriteLine(std::ostream& out, const std::string& line) {
  out << ShownText(line, MessageCharset::Utf8) << '\n' << std::flush;
  if (!out) throw OutputLost{};
}

}  // namespace kolm
