/*
 * Loads the locale, CP437 converter and time zone on construction and undoes the first two on
 * destruction, which must happen on the same thread.
 */
#include "shell/unpack/host_data.h"

#include <langinfo.h>
#include <time.h>

#include <cstring>
#include <initializer_list>

namespace kolm::sfx {

Utf8Names::Utf8Names() {
  if (std::strcmp(::nl_langinfo(CODESET), "UTF-8") == 0) {
    already_ = true;
    return;
  }
  for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
    locale_ = ::newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(nullptr));
    if (locale_ != static_cast<locale_t>(nullptr)) break;
  }
  // The old handle is kept because a locale must not be freed while in use.
  if (locale_ != static_cast<locale_t>(nullptr)) previous_ = ::uselocale(locale_);
}

Utf8Names::~Utf8Names() {
  if (locale_ != static_cast<locale_t>(nullptr)) {
    ::uselocale(previous_);
    ::freelocale(locale_);
  }
}

HostDataLoaded::HostDataLoaded() : cp437_(::iconv_open("UTF-8", "CP437")) {
  ::tzset();
}

HostDataLoaded::~HostDataLoaded() {
  // iconv_open reports failure as -1, not null.
  if (cp437_ != reinterpret_cast<iconv_t>(-1)) ::iconv_close(cp437_);
}

}  // namespace kolm::sfx
