/*
 * Turns a parsed DIR command into lines on the console. Switches and argument are checked first,
 * then the argument is split into an absolute directory and a name pattern, and the matching
 * entries are collected before anything is printed. That order lets a missing drive end the
 * command without a half-written listing. With /B only the names follow; otherwise come the
 * header, the entries in long or wide form and the totals.
 */
#include "shell/interpreter_dir.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "core/failure.h"
#include "dos/names.h"
#include "shell/interpreter_context.h"
#include "shell/interpreter_parse.h"

namespace kolm {
namespace {

// 81920000 as "81.920.000".
Text Grouped(int64_t value) {
  const std::string digits = std::to_string(value < 0 ? 0 : value);
  Text out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A dot goes in wherever a multiple of three digits is left: 81920000 has eight, so before the
    // third (six left) and the sixth (three left). Without i > 0, 123456 would begin with a dot.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += '.';
    out += digits[i];
  }
  return out;
}

// Text longer than the width comes back uncut, so a column may shift but no character is lost.
Text PadRight(const Text& t, std::size_t width) {
  return t.size() >= width ? t : t + Text(width - t.size(), ' ');
}
Text PadLeft(const Text& t, std::size_t width) {
  return t.size() >= width ? t : Text(width - t.size(), ' ') + t;
}

// "14.05.96  12:00" from the FAT words.
Text DateAndTime(const dos::FileStamp& s) {
  char buf[32];
  // The date word holds the day in bits 0-4, the month in 5-8 and the years since 1980 above: 8366
  // is 14, 5 and 16, giving 14.05.96. The remainder by 100 turns the year 2000 into 00.
  std::snprintf(buf, sizeof buf, "%02u.%02u.%02u  %2u:%02u", s.date & 31u, (s.date >> 5) & 15u,
                ((s.date >> 9) + 80u) % 100u, (s.time >> 11) & 31u, (s.time >> 5) & 63u);
  return buf;
}

}  // namespace

void ListDirectory(CommandContext& context, const ParsedCommand& cmd) {
  bool wide = false, bare = false;
  for (const Text& s : cmd.switches) {
    const Text u = DosUpper(s);
    if (u == "W") {
      wide = true;
    } else if (u == "B") {
      bare = true;
    } else if (u != "P") {  // no pausing: nobody presses a key here
      return context.Line("Ungültiger Schalter - /"_cp + s);
    }
  }
  if (cmd.arguments.size() > 1) return context.Line("Zu viele Parameter - "_cp + cmd.arguments[1]);

  // Which directory, and which names in it.
  Text dir, pattern = "*.*";
  const Text arg = cmd.arguments.empty() ? Text() : cmd.arguments.front();
  if (arg.empty()) {
    dir = context.dos().CurrentDirectory();
  } else if (IsDriveOnly(arg)) {
    if (!context.dos().DriveExists(arg[0])) return context.SayFailure(kDeviceUnavailable);
    dir = context.dos().CurrentDirectoryOf(arg[0]);
  } else if (!HasWildcards(arg) && context.IsDirectory(arg)) {
    dir = context.dos().AbsolutePath(arg);
  } else {
    auto [dirPart, name] = SplitPath(arg);
    dir = context.DirectoryOf(dirPart);
    // A name without a dot stands for any extension: SETUP becomes SETUP.* and * becomes *.*.
    pattern = name.find('.') == Text::npos ? name + ".*" : name;
  }
  const bool root = dir.size() <= 3;

  std::vector<dos::DirEntry> entries;
  bool found = true;
  try {
    for (auto& e : context.dos().ListDirectory(dir)) {
      if (dos::MatchesPattern(pattern, e.name)) entries.push_back(std::move(e));
    }
  } catch (const Failure& f) {
    // Trouble with the drive goes to the caller; any other failure, such as a missing directory,
    // ends below as "Datei nicht gefunden".
    if (f.number() == kDeviceUnavailable || f.number() == kDiskNotReady) throw;
    found = false;
  }

  if (bare) {
    if (!found || entries.empty()) return context.Say("Datei nicht gefunden");
    for (const auto& e : entries) context.Line(DosUpper(e.name));
    return;
  }

  // The listing starts with its header line: the installer's summary puts
  // exactly one empty line above it.
  const Text drive = DosUpper(Text(1, dir[0]));
  std::optional<Text> label;
  try {
    label = context.dos().VolumeLabel(drive[0]);
  } catch (const Failure&) {
    // A label that cannot be read is none.
  }
  context.Line(Cp437(" Datenträger in Laufwerk ") + drive +
               (label ? Cp437(": ist ") + *label : Cp437(": hat keine Bezeichnung")));
  context.Line(" Verzeichnis von "_cp + DosUpper(dir));
  context.Line("");

  // The dot entries appear only below the root and for a pattern that takes in every name, so
  // *.TXT gets none. They also keep an empty subdirectory from being told as not found.
  if (found && !root && MatchesEverything(pattern)) {
    const auto stampOf = [&](const Text& path) {
      const auto entry = context.dos().EntryOf(path);
      return entry ? entry->stamp : dos::FileStamp{};
    };
    dos::DirEntry dot{".", true, 0, stampOf(dir)};
    dos::DirEntry dotdot{"..", true, 0, stampOf(dir + "\\..")};
    entries.insert(entries.begin(), {dot, dotdot});
  }
  if (entries.empty()) return context.Say("Datei nicht gefunden");

  int files = 0;
  int64_t bytes = 0;
  std::vector<Text> cells;
  for (const auto& e : entries) {
    const Text name = DosUpper(e.name);
    if (!e.directory) {
      ++files;
      bytes += e.size;
    }
    if (wide) {
      cells.push_back(e.directory ? "[" + name + "]" : name);
      continue;
    }
    // The names . and .. stay whole in the base column; split at their first dot they would leave
    // it empty.
    const std::size_t dot = name == "." || name == ".." ? Text::npos : name.find('.');
    const Text base = name.substr(0, dot);
    const Text ext = dot == Text::npos ? Text() : name.substr(dot + 1);
    // Both forms are 14 characters wide, which keeps the dates aligned.
    const Text size = e.directory ? Text("    <DIR>     ") : PadLeft(Grouped(e.size), 14);
    context.Line(PadRight(base, 8) + " " + PadRight(ext, 3) + size + " " + DateAndTime(e.stamp));
  }
  for (std::size_t i = 0; i < cells.size(); i += 5) {
    Text row;
    // Five cells of 16 make a row of up to 80 columns.
    for (std::size_t k = i; k < std::min(cells.size(), i + 5); ++k) row += PadRight(cells[k], 16);
    while (!row.empty() && row.back() == ' ') row.pop_back();
    context.Line(row);
  }

  int64_t free = 0;
  try {
    const dos::FreeSpace space = context.dos().GetFreeSpace(drive[0] - 'A' + 1);
    // Widening the first factor makes the whole product 64-bit. If the query fails, free stays 0.
    free = int64_t{space.availableUnits} * space.sectorsPerUnit * space.bytesPerSector;
  } catch (const Failure&) {
  }
  context.Line(PadLeft(std::to_string(files), 8) + " Datei(en)" + PadLeft(Grouped(bytes), 13) +
               " Bytes");
  // 31 is the sum of the line above, 8 + 10 + 13, so both byte counts end in the same column.
  context.Line(PadLeft(Grouped(free), 31) + " Bytes frei");
}

}  // namespace kolm
