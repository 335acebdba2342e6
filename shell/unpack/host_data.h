// What the unpacking helper needs from the host's files by name: the UTF-8
// locale (libarchive converts the archive's CP437 names into the character
// set of the calling thread), the CP437 converter it uses for that, and the
// time zone (DOS formats store local time). The helper loads them before it
// confines itself, since afterwards no file outside its start directory can
// be opened.
#pragma once

#include <iconv.h>
#include <locale.h>

namespace kolm::sfx {

// Makes UTF-8 the calling thread's character set while it lives, unless it
// is already.
class Utf8Names {
 public:
  Utf8Names();
  ~Utf8Names();
  Utf8Names(const Utf8Names&) = delete;
  Utf8Names& operator=(const Utf8Names&) = delete;
  bool active() const { return already_ || locale_ != static_cast<locale_t>(nullptr); }

 private:
  bool already_ = false;
  locale_t locale_ = static_cast<locale_t>(nullptr);
  locale_t previous_ = static_cast<locale_t>(nullptr);
};

// Loads all of it and keeps it loaded while it lives: UTF-8 names for the
// calling thread, the CP437 converter held open (so that the C library
// keeps its module), the time zone read.
class HostDataLoaded {
 public:
  HostDataLoaded();
  ~HostDataLoaded();
  HostDataLoaded(const HostDataLoaded&) = delete;
  HostDataLoaded& operator=(const HostDataLoaded&) = delete;

 private:
  Utf8Names utf8_;
  iconv_t cp437_;
};

}  // namespace kolm::sfx
