#include "dos/drives.h"

#include <pwd.h>
#include <unistd.h>

#include <string_view>
#include <system_error>
#include <vector>

#include "core/shown_text.h"
#include "dos/image_drive.h"
#include "dos/names.h"
#include "dos/paths.h"

namespace kolm::dos {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kVariable = "KOLMINST_DRIVES";

[[noreturn]] void Refuse(const std::string& problem) {
  throw DriveConfigError(std::string(kVariable) + ": " + problem);
}

std::string Quoted(std::string_view text) {
  return "\"" + ShownText(text) + "\"";
}

std::string DriveName(int drive) {
  return std::string{static_cast<char>('A' + drive), ':'};
}

// The path without "." and ".." and without a closing separator.
fs::path Tidy(const fs::path& path) {
  fs::path tidy = path.lexically_normal();
  if (!tidy.has_filename() && tidy.has_relative_path()) tidy = tidy.parent_path();
  return tidy;
}

fs::path Resolved(const fs::path& path) {
  std::error_code error;
  fs::path resolved = fs::weakly_canonical(path, error);
  return error ? Tidy(path) : Tidy(resolved);
}

struct Listed {
  std::array<std::optional<fs::path>, 26> roots;
};

Listed ParseSetting(std::string_view setting) {
  if (setting.empty()) {
    Refuse("the setting is empty; expected entries such as A=/media/floppy;C=/srv/dos/c");
  }
  Listed listed;
  std::size_t position = 0;
  for (int number = 1;; ++number) {
    const std::size_t end = std::min(setting.find(';', position), setting.size());
    const std::string_view entry = setting.substr(position, end - position);
    if (entry.empty()) {
      Refuse("entry " + std::to_string(number) + " is empty (a ';' at an end or two in a row)");
    }
    const std::size_t equals = entry.find('=');
    if (equals == std::string_view::npos) {
      Refuse("entry " + Quoted(entry) + " lacks '=' (expected a letter, '=' and a directory)");
    }
    const std::string_view letter = entry.substr(0, equals);
    const std::string_view dir = entry.substr(equals + 1);
    const int drive = letter.size() == 1 ? DriveIndexOf(letter.front()) : -1;
    if (drive < 0) {
      Refuse(Quoted(letter) + " in entry " + Quoted(entry) + " is not a drive letter A to Z");
    }
    if (listed.roots[drive]) Refuse("drive " + DriveName(drive) + " is listed twice");
    if (dir.empty()) Refuse("drive " + DriveName(drive) + " has no directory");
    if (!fs::path(dir).is_absolute()) {
      Refuse("the directory " + Quoted(dir) + " of drive " + DriveName(drive) +
             " is not an absolute path");
    }
    listed.roots[drive] = Tidy(fs::path(dir));
    if (end == setting.size()) return listed;
    position = end + 1;
  }
}

// The DOS path ("\" or "\SUB\DIR") of a host directory below a root, or
// nothing when a name on the way is no DOS name.
std::optional<Text> DosPathBelow(const fs::path& relative) {
  Text path;
  for (const fs::path& part : relative) {
    if (part == ".") continue;
    auto name = VisibleNameOf(part.string());
    if (!name) return std::nullopt;
    path += '\\' + *name;
  }
  return path.empty() ? Text("\\") : path;
}

struct Start {
  int drive = -1;                 // the deepest root containing the directory, -1 for none
  std::optional<Text> directory;  // below it, if DOS can name it
};

// The drive of the deepest listed folder that contains the working
// directory; an image contains none.
Start StartIn(const DriveTable& table, const fs::path& workingDirectory) {
  const fs::path here = Resolved(workingDirectory);
  Start start;
  std::ptrdiff_t deepest = -1;
  for (int drive = 0; drive < 26; ++drive) {
    if (!table.roots[drive] || table.images[drive]) continue;
    const fs::path root = Resolved(*table.roots[drive]);
    const fs::path relative = here.lexically_relative(root);
    if (relative.empty() || *relative.begin() == "..") continue;
    const auto depth = std::distance(root.begin(), root.end());
    if (depth <= deepest) continue;
    deepest = depth;
    start = {drive, DosPathBelow(relative)};
  }
  return start;
}

}  // namespace

DriveTable DriveTable::FromSetting(const char* setting, const fs::path& workingDirectory,
                                   const fs::path& homeDirectory) {
  DriveTable table;
  table.startDrive = 'A';
  table.startDirectory = "\\";
  if (setting == nullptr) {
    // Never the host's "/" or the working directory in its place: without a
    // home directory there is no C: to propose as the target.
    if (homeDirectory.empty()) {
      throw DriveConfigError(
          "drive C: has no folder: HOME is not set (or empty) and the password database has no "
          "home directory for this account; set HOME, or list the drives in " +
          std::string(kVariable) + " (such as A=/media/floppy;C=/srv/dos/c)");
    }
    table.roots[0] = Tidy(workingDirectory);
    table.roots[2] = Tidy(homeDirectory);
    return table;
  }

  table.roots = ParseSetting(setting).roots;
  for (int drive = 0; drive < 26; ++drive) {
    if (table.roots[drive]) table.images[drive] = OpenImageDrive(*table.roots[drive]);
  }
  const Start start = StartIn(table, workingDirectory);
  if (start.drive >= 0 && start.directory) {
    table.startDrive = static_cast<char>('A' + start.drive);
    table.startDirectory = *start.directory;
    return table;
  }
  if (!table.roots[0]) {
    table.roots[0] = Tidy(workingDirectory);
    return table;
  }
  // Started outside every listed folder with a diskette image as A: as if
  // started from that diskette.
  if (start.drive < 0 && table.images[0]) return table;
  if (start.drive >= 0) {
    Refuse("the working directory " + ShownText(workingDirectory.string()) + " lies on drive " +
           DriveName(start.drive) + " but has a name on the way that DOS cannot use (8.3 in " +
           "code page 437), and A: is listed as " + ShownText(table.roots[0]->string()));
  }
  Refuse("the working directory " + ShownText(workingDirectory.string()) +
         " lies outside every listed drive, and A: is listed as " +
         ShownText(table.roots[0]->string()) + "; list a drive that contains it or leave A: out");
}

std::vector<std::string> DriveTable::ImageProblems() const {
  std::vector<std::string> lines;
  for (int drive = 0; drive < 26; ++drive) {
    if (!images[drive] || images[drive]->image() != nullptr) continue;
    lines.push_back("drive " + DriveName(drive) + " is not ready, the image " +
                    ShownText(roots[drive]->string()) +
                    " is not usable: " + ShownText(images[drive]->problem()));
  }
  return lines;
}

std::optional<fs::path> AccountHomeDirectory() {
  const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  while (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
         buffer.size() < (std::size_t{1} << 20)) {
    buffer.resize(buffer.size() * 2);
  }
  if (found == nullptr || found->pw_dir == nullptr) return std::nullopt;
  const fs::path home = found->pw_dir;
  if (!home.is_absolute()) return std::nullopt;
  return home;
}

fs::path HomeDirectory(const char* home, const std::function<std::optional<fs::path>()>& account) {
  if (home != nullptr && *home != '\0') return home;
  return account().value_or(fs::path());
}

}  // namespace kolm::dos
