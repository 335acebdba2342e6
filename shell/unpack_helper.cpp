#include "shell/unpack_helper.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>

// Where the helper is installed (set by the build).
#ifndef KOLMINST_UNPACK_NAME
#define KOLMINST_UNPACK_NAME "kolminst-unpack"
#endif
#ifndef KOLMINST_LIBEXEC_FROM_BIN
#define KOLMINST_LIBEXEC_FROM_BIN "../libexec/kolminst"
#endif
#ifndef KOLMINST_LIBEXEC_DIR
#define KOLMINST_LIBEXEC_DIR "/usr/local/libexec/kolminst"
#endif

namespace kolm {

bool IsRunnableFile(const std::filesystem::path& file) {
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(file.c_str(), X_OK) == 0;
}

std::vector<std::filesystem::path> UnpackHelperPlaces() {
  std::vector<std::filesystem::path> places;
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec && self.is_absolute()) {
    places.push_back(self.parent_path() / KOLMINST_UNPACK_NAME);
    places.push_back(
        (self.parent_path() / KOLMINST_LIBEXEC_FROM_BIN / KOLMINST_UNPACK_NAME).lexically_normal());
  }
  const std::filesystem::path configured =
      std::filesystem::path(KOLMINST_LIBEXEC_DIR) / KOLMINST_UNPACK_NAME;
  // An installation in its configured place names that folder twice.
  if (std::find(places.begin(), places.end(), configured) == places.end()) {
    places.push_back(configured);
  }
  return places;
}

std::optional<std::filesystem::path> FindUnpackHelper() {
  const auto places = UnpackHelperPlaces();
  const auto found = std::find_if(places.begin(), places.end(), IsRunnableFile);
  if (found == places.end()) return std::nullopt;
  return *found;
}

}  // namespace kolm
