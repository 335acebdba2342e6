// Text from outside the program (host paths, file names, settings,
// arguments) as a message on a terminal may show it.
//
// A message is written to a terminal that obeys control characters: C0
// (below 0x20) and DEL, and the C1 controls, which a UTF-8 terminal takes
// as U+0080 to U+009F and an 8-bit terminal (ISO-8859-1 and its kin) as
// the raw bytes 0x80 to 0x9F (0x9B is CSI there). ShownText is the one
// function every message passes outside text through, so no text from
// outside can move the cursor, change colours or break the line.
#pragma once

#include <string>
#include <string_view>

namespace kolm {

// What the terminal takes the bytes of a message as.
enum class MessageCharset {
  Utf8,      // UTF-8: C1 controls are U+0080 to U+009F
  EightBit,  // any other set: C1 controls are the bytes 0x80 to 0x9F
};

// The character set of the environment's locale (LC_ALL, LC_CTYPE, LANG),
// read afresh each time; the program's LC_CTYPE is put back afterwards (so
// not for several threads at once). EightBit where the locale cannot be
// loaded, as the C locale then stays.
MessageCharset EnvironmentMessageCharset();

// `bytes` with every control written as \xNN (two lower-case hex digits per
// byte): C0 and DEL always; in UTF-8 the C1 controls (each of their two
// bytes) and every byte that is not part of well-formed UTF-8; in an 8-bit
// set the bytes 0x80 to 0x9F. Everything else stays, so "Müll" reads as
// itself. The result holds no control, and ShownText of it is the result
// again.
std::string ShownText(std::string_view bytes, MessageCharset charset);

// ShownText in the environment's character set.
std::string ShownText(std::string_view bytes);

}  // namespace kolm
