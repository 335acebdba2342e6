// Names of forms and controls, which are matched with case ignored.
#pragma once

#include <string>
#include <string_view>

namespace kolm::ui {

// The key under which a name is looked up: ASCII letters upper-cased.
inline std::string NameKey(std::string_view name) {
  std::string key(name);
  for (char& c : key)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return key;
}

inline bool SameName(std::string_view a, std::string_view b) {
  return NameKey(a) == NameKey(b);
}

}  // namespace kolm::ui
