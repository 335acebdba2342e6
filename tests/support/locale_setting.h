// LC_ALL set for the lifetime of the object and put back afterwards, for
// tests of what depends on the environment's locale.
#pragma once

#include <stdlib.h>

#include <optional>
#include <string>

namespace kolm::test {

class LocaleSetting {
 public:
  explicit LocaleSetting(const char* value) {
    if (const char* old = ::getenv("LC_ALL")) old_ = old;
    ::setenv("LC_ALL", value, 1);
  }
  ~LocaleSetting() {
    if (old_) {
      ::setenv("LC_ALL", old_->c_str(), 1);
    } else {
      ::unsetenv("LC_ALL");
    }
  }
  LocaleSetting(const LocaleSetting&) = delete;
  LocaleSetting& operator=(const LocaleSetting&) = delete;

 private:
  std::optional<std::string> old_;
};

}  // namespace kolm::test
