// Property check of the KOLMINST_DRIVES setting.
//
// Input: byte 0 picks the working directory (and bit 7: the variable is
// not set at all), the rest is the setting, cut at the first NUL (no
// variable can hold one); every '@' in it stands for a temporary folder
// with drive folders a/ and c/ and folders below them, a regular file
// disk.img that is no image, and fat.img, a small FAT12 image. An entry
// whose path begins with '/' (a path outside that folder, which a plain
// entry could open for writing) is not tried: such an input checks
// nothing.
//
// Properties: the setting, options after the paths included, is accepted
// or refused with DriveConfigError and nothing else; a refusal is one line
// of printable text; an accepted table
// lists exactly the letters of the setting (A: added when the working
// directory lies outside), every root absolute and tidy, the start drive
// listed, and the start directory is a DOS path (names that pass the 8.3
// rules) that leads from the start drive's root to the working directory,
// or A:\ where A: names a regular file (an image) and no listed folder
// holds the working directory.
#pragma once

#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "core/shown_text.h"
#include "dos/drives.h"
#include "dos/image_drive.h"
#include "dos/names.h"
#include "fuzz/checks/findings.h"
#include "support/hand_made_image.h"
#include "support/harness.h"

namespace kolm::fuzz {

class DrivesFixture {
 public:
  DrivesFixture() {
    for (const char* dir : {"a/SUB/DEEP", "a/Lange Namen", "c/KOLM-DAT", "c/MÄRZ", "home"})
      std::filesystem::create_directories(root_.path() / dir);
    // A regular file: listed, it is a drive's image (not a usable one).
    std::ofstream(root_.path() / "disk.img") << "no FAT image";
    // And one that is: a small FAT12 volume, its root empty.
    const test::HandMadeImage fat({});
    std::ofstream(root_.path() / "fat.img", std::ios::binary) << fat.bytes();
  }
  const std::filesystem::path& root() const { return root_.path(); }

 private:
  test::TempFolder root_;
};

inline Findings CheckDriveSetting(const DrivesFixture& fixture, std::string_view data) {
  namespace fs = std::filesystem;
  Findings f;
  const std::string root = fixture.root().string();
  static const std::array<const char*, 8> kHere = {
      "a", "a/SUB", "a/SUB/DEEP", "a/Lange Namen", "c/KOLM-DAT", "c/MÄRZ", "", "home"};
  const uint8_t pick = data.empty() ? 0 : static_cast<uint8_t>(data[0]);
  const fs::path here = fixture.root() / kHere[pick % kHere.size()];
  const bool unset = (pick & 0x80) != 0;
  std::string setting;
  bool entryStart = true;  // where a letter, '=' and the path begin
  bool pathStart = false;
  for (char c : data.substr(data.empty() ? 0 : 1)) {
    if (c == '\0') break;
    if (pathStart && c == '/') return f;  // outside the fixture
    pathStart = entryStart && c == '=';
    entryStart = c == ';' || (entryStart && c != '=');
    if (c == '@')
      setting += root;
    else
      setting += c;
  }
  const std::string shown = " (setting " + Escaped(unset ? "(not set)" : setting) +
                            ", working directory " + here.string() + ")";

  dos::DriveTable table;
  try {
    table = dos::DriveTable::FromSetting(unset ? nullptr : setting.c_str(), here,
                                         fixture.root() / "home");
  } catch (const dos::DriveConfigError& error) {
    const std::string message = error.what();
    f.Expect(!unset, "the default table refused" + shown);
    f.Expect(message.rfind("KOLMINST_DRIVES: ", 0) == 0,
             "a refusal that names no variable" + shown);
    // No control of the locale's character set: C0, DEL and C1.
    const bool printable = ShownText(message) == message;
    f.Expect(printable, "a refusal that is not one printable line: " + Escaped(message) + shown);
    return f;
  } catch (const std::exception& error) {
    f.Fail(std::string("an exception other than a refusal: ") + error.what() + shown);
    return f;
  }

  int listed = 0;
  std::array<bool, 26> named{};
  if (!unset) {
    std::size_t start = 0;
    while (start <= setting.size()) {
      const std::size_t semi = std::min(setting.find(';', start), setting.size());
      const char letter = setting[start];
      const int index = letter >= 'a' && letter <= 'z' ? letter - 'a' : letter - 'A';
      if (index >= 0 && index < 26) named[index] = true;
      ++listed;
      start = semi + 1;
    }
  }
  int present = 0;
  for (int d = 0; d < 26; ++d) {
    if (!table.roots[d]) {
      f.Expect(unset || !named[d],
               std::string("the listed drive ") + char('A' + d) + ": is missing" + shown);
      continue;
    }
    ++present;
    const fs::path& r = *table.roots[d];
    const std::string drive = std::string(1, char('A' + d)) + ":";
    f.Expect(r.is_absolute(), drive + " has a relative root" + shown);
    f.Expect(r == r.lexically_normal() || r.string() + "/" == r.lexically_normal().string(),
             drive + " has an untidy root " + r.string() + shown);
    f.Expect(r.string().find_first_not_of('/') == std::string::npos || r.string().back() != '/',
             drive + " has a closing separator" + shown);
    if (!unset && d != 0) f.Expect(named[d], drive + " is listed without a setting" + shown);
  }
  if (!unset) {
    f.Expect(present == listed || (present == listed + 1 && !named[0] && table.roots[0]),
             "the table has " + std::to_string(present) + " drives for " + std::to_string(listed) +
                 " entries" + shown);
  }

  const int start = table.startDrive - 'A';
  f.Expect(start >= 0 && start < 26 && table.roots[start].has_value() && table.drives[start],
           "the start drive is not in the table" + shown);
  const Text& dir = table.startDirectory;
  f.Expect(!dir.empty() && dir[0] == '\\' && (dir == "\\" || dir.back() != '\\'),
           "the start directory " + Escaped(dir) + " is no DOS path" + shown);
  if (!f.ok() || start < 0 || start >= 26) return f;
  // Outside every listed folder with an image as A:, the start is A:\.
  if (!table.drives[start]->HostFolder()) {
    f.Expect(start == 0 && dir == "\\", "the start is an image other than A:\\" + shown);
    return f;
  }
  fs::path host = *table.roots[start];
  std::size_t left = 0;
  while (left + 1 < dir.size()) {
    const std::size_t right = std::min(dir.find('\\', left + 1), dir.size());
    const Text name = dir.substr(left + 1, right - left - 1);
    f.Expect(dos::IsDosName(name), "the start directory holds the name " + Escaped(name) +
                                       ", which DOS cannot carry" + shown);
    host /= Utf8Of(name);
    left = right;
  }
  std::error_code error;
  f.Expect(fs::equivalent(host, here, error) && !error,
           "the start directory leads to " + host.string() + ", not the working directory" + shown);
  return f;
}

}  // namespace kolm::fuzz
