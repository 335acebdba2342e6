#include "core/shown_text.h"

#include <langinfo.h>

#include <clocale>
#include <cstring>

#include "core/text.h"

namespace kolm {
namespace {

void AppendEscaped(std::string& out, unsigned char byte) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\x";
  out += kHex[byte >> 4];
  out += kHex[byte & 15];
}

bool IsC0OrDel(unsigned char byte) {
  return byte < 0x20 || byte == 0x7F;
}

}  // namespace

MessageCharset EnvironmentMessageCharset() {
  // Set from the environment and put back: newlocale, which would leave the
  // program's locale alone, loses memory in glibc where LOCPATH is set.
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  const std::string saved = current != nullptr ? current : "C";
  const bool loaded = std::setlocale(LC_CTYPE, "") != nullptr;
  const bool utf8 = loaded && std::strcmp(::nl_langinfo(CODESET), "UTF-8") == 0;
  std::setlocale(LC_CTYPE, saved.c_str());
  return utf8 ? MessageCharset::Utf8 : MessageCharset::EightBit;
}

std::string ShownText(std::string_view bytes, MessageCharset charset) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (IsC0OrDel(byte)) {
      AppendEscaped(out, byte);
      ++i;
      continue;
    }
    if (charset == MessageCharset::EightBit) {
      if (byte >= 0x80 && byte <= 0x9F) {
        AppendEscaped(out, byte);
      } else {
        out += static_cast<char>(byte);
      }
      ++i;
      continue;
    }
    char32_t ch = 0;
    std::size_t end = i;
    const std::size_t length = DecodeUtf8(bytes, end, ch) ? end - i : 0;
    if (length == 0 || (ch >= 0x80 && ch <= 0x9F)) {
      // A stray byte is escaped alone; the bytes after it are looked at
      // again, so a well-formed character right behind it stays.
      const std::size_t escaped = length == 0 ? 1 : length;
      for (std::size_t k = 0; k < escaped; ++k)
        AppendEscaped(out, static_cast<unsigned char>(bytes[i + k]));
      i += escaped;
      continue;
    }
    out.append(bytes.substr(i, length));
    i += length;
  }
  return out;
}

std::string ShownText(std::string_view bytes) {
  return ShownText(bytes, EnvironmentMessageCharset());
}

}  // namespace kolm
