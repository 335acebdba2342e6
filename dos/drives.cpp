#include "dos/drives.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/shown_text.h"
#include "dos/folder_drive.h"
#include "dos/image_drive.h"
#include "dos/names.h"
#include "dos/partition_table.h"
#include "dos/paths.h"
#include "dos/write_protected_drive.h"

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
  std::array<DriveOptions, 26> options;
};

constexpr std::string_view kPartitionOption = "partition=";

bool IsOptionWord(std::string_view word) {
  return word == "rw" || word == "ro" || word.starts_with(kPartitionOption);
}

// The comma-separated words of a text.
std::vector<std::string_view> WordsOf(std::string_view text) {
  std::vector<std::string_view> words;
  for (std::size_t position = 0;;) {
    const std::size_t comma = std::min(text.find(',', position), text.size());
    words.push_back(text.substr(position, comma - position));
    if (comma == text.size()) return words;
    position = comma + 1;
  }
}

// An entry's directory or image and its options: the options begin at the
// first comma behind which every word is an option, so that a path with a
// comma of its own stays whole.
struct EntryText {
  std::string_view path;
  std::vector<std::string_view> options;
};

EntryText SplitOptions(std::string_view text) {
  for (std::size_t comma = text.find(','); comma != std::string_view::npos;
       comma = text.find(',', comma + 1)) {
    std::vector<std::string_view> words = WordsOf(text.substr(comma + 1));
    if (std::all_of(words.begin(), words.end(), IsOptionWord))
      return {text.substr(0, comma), std::move(words)};
  }
  return {text, {}};
}

DriveOptions OptionsOf(const std::vector<std::string_view>& words, int drive) {
  DriveOptions options;
  const std::string of = " of drive " + DriveName(drive);
  bool partitioned = false;
  for (const std::string_view word : words) {
    if (word.starts_with(kPartitionOption)) {
      if (partitioned) Refuse("the option partition" + of + " is given twice");
      partitioned = true;
      const std::string_view number = word.substr(kPartitionOption.size());
      if (number.size() != 1 || number[0] < '1' || number[0] > '4')
        Refuse("the option " + Quoted(word) + of + " names none of the partitions 1 to 4");
      options.partition = number[0] - '0';
      continue;
    }
    const bool write = word == "rw";
    if (options.write == write) Refuse("the option " + std::string(word) + of + " is given twice");
    if (options.write) Refuse("the options rw and ro" + of + " contradict each other");
    options.write = write;
  }
  return options;
}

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
    const EntryText text = SplitOptions(entry.substr(equals + 1));
    const std::string_view dir = text.path;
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
    listed.options[drive] = OptionsOf(text.options, drive);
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
// directory; a drive in no host folder (an image) contains none.
Start StartIn(const DriveTable& table, const fs::path& workingDirectory) {
  const fs::path here = Resolved(workingDirectory);
  Start start;
  std::ptrdiff_t deepest = -1;
  for (int drive = 0; drive < 26; ++drive) {
    const std::optional<fs::path> folder =
        table.drives[drive] ? table.drives[drive]->HostFolder() : std::nullopt;
    if (!folder) continue;
    const fs::path root = Resolved(*folder);
    const fs::path relative = here.lexically_relative(root);
    if (relative.empty() || *relative.begin() == "..") continue;
    const auto depth = std::distance(root.begin(), root.end());
    if (depth <= deepest) continue;
    deepest = depth;
    start = {drive, DosPathBelow(relative)};
  }
  return start;
}

// The drive of a listed entry; a mistake of its options is one of the
// setting's.
std::shared_ptr<Drive> DriveOf(int drive, const fs::path& entry, const DriveOptions& options,
                               bool startDrive) {
  try {
    return OpenDrive(entry, options, startDrive);
  } catch (const DriveConfigError& error) {
    Refuse("drive " + DriveName(drive) + " " + error.what());
  }
}

// Places the start of a table whose folders are made (the images are not
// yet): in the deepest listed folder that contains the working directory,
// else on A:. Returns whether it is on A: as an image.
bool PlaceStart(DriveTable& table, const fs::path& workingDirectory, bool imageA) {
  const Start start = StartIn(table, workingDirectory);
  if (start.drive >= 0 && start.directory) {
    table.startDrive = static_cast<char>('A' + start.drive);
    table.startDirectory = *start.directory;
    return false;
  }
  if (!table.roots[0]) {
    table.roots[0] = Tidy(workingDirectory);
    return false;
  }
  // Started outside every listed folder with a diskette image as A: as if
  // started from that diskette.
  if (start.drive < 0 && imageA) return true;
  if (start.drive >= 0) {
    Refuse("the working directory " + ShownText(workingDirectory.string()) + " lies on drive " +
           DriveName(start.drive) + " but has a name on the way that DOS cannot use (8.3 in " +
           "code page 437), and A: is listed as " + ShownText(table.roots[0]->string()));
  }
  Refuse("the working directory " + ShownText(workingDirectory.string()) +
         " lies outside every listed drive, and A: is listed as " +
         ShownText(table.roots[0]->string()) + "; list a drive that contains it or leave A: out");
}

DriveTable TableOf(const char* setting, const fs::path& workingDirectory,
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

  const Listed listed = ParseSetting(setting);
  table.roots = listed.roots;
  // The folders first: where the installer starts decides how a plain
  // image entry for A: is opened.
  std::array<bool, 26> images{};
  for (int drive = 0; drive < 26; ++drive) {
    if (!table.roots[drive]) continue;
    images[drive] = LookAtImageFile(*table.roots[drive]).has_value();
    if (!images[drive])
      table.drives[drive] = DriveOf(drive, *table.roots[drive], listed.options[drive], false);
  }
  const bool startsOnImage = PlaceStart(table, workingDirectory, images[0]);
  for (int drive = 0; drive < 26; ++drive) {
    if (images[drive])
      table.drives[drive] =
          DriveOf(drive, *table.roots[drive], listed.options[drive], startsOnImage && drive == 0);
  }
  return table;
}

}  // namespace

std::shared_ptr<Drive> OpenDrive(const fs::path& entry, const DriveOptions& options,
                                 bool startDrive) {
  if (const std::optional<HostFd> look = LookAtImageFile(entry)) {
    ImageSetting setting;
    setting.partition = options.partition;
    if (options.write)
      setting.writing = *options.write ? ImageWriting::Asked : ImageWriting::Never;
    else
      setting.writing = startDrive ? ImageWriting::Never : ImageWriting::IfAllowed;
    try {
      return OpenImageDrive(*look, setting);
    } catch (const UnusablePartition& refused) {
      throw DriveConfigError("the image " + ShownText(entry.string()) +
                             " has no partition to read as " + std::string(kPartitionOption) +
                             std::to_string(options.partition) +
                             " asks: " + ShownText(refused.reason()));
    }
  }
  if (options.partition != 0) {
    throw DriveConfigError(std::string(kPartitionOption) + std::to_string(options.partition) +
                           " is an option of a hard-disk image, and " + ShownText(entry.string()) +
                           " is no image file");
  }
  auto folder = std::make_shared<FolderDrive>(entry);
  if (options.write == false) return std::make_shared<WriteProtectedDrive>(std::move(folder));
  return folder;
}

DriveTable DriveTable::FromSetting(const char* setting, const fs::path& workingDirectory,
                                   const fs::path& homeDirectory) {
  DriveTable table = TableOf(setting, workingDirectory, homeDirectory);
  table.AddFolderDrives();
  return table;
}

void DriveTable::AddFolderDrives() {
  for (int drive = 0; drive < 26; ++drive) {
    if (roots[drive] && !drives[drive])
      drives[drive] = std::make_shared<FolderDrive>(*roots[drive]);
  }
}

std::vector<std::string> DriveTable::ImageProblems() const {
  std::vector<std::string> lines;
  for (int drive = 0; drive < 26; ++drive) {
    if (!drives[drive]) continue;
    // Shown only in a line: showing text reads the environment's locale,
    // which a table without problems never needs.
    const auto image = [&] { return ShownText(roots[drive]->string()); };
    if (const std::string problem = drives[drive]->Problem(); !problem.empty()) {
      lines.push_back("drive " + DriveName(drive) + " is not ready, the image " + image() +
                      " is not usable: " + ShownText(problem));
    } else if (const std::string refusal = drives[drive]->WriteProblem(); !refusal.empty()) {
      lines.push_back("drive " + DriveName(drive) + " is write-protected, the image " + image() +
                      " is not written: " + ShownText(refusal));
    }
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
