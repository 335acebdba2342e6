// Property check: the DOS layer never reaches outside a drive's root,
// whatever symbolic links lie below it.
//
// Input: byte 0 picks the way paths are resolved (bit 0: the walk, else the
// kernel's where it has it) and the operation (the other bits); byte 1 how
// many links are planted (0 to 7), then 3 bytes for each: the folder it is
// planted in, its name and its target (absolute or relative, leading out,
// staying inside, dangling, a loop); the rest is the DOS path (CP437 bytes)
// the operation is given, on drive C: standing in C:\.
//
// Properties: nothing escapes but kolm::Failure; nothing outside the root
// changes (entries, kinds, sizes, stamps, contents); whatever the operation
// opens (a numbered file, a file for the interpreter, the current
// directory) is an entry of the root's own tree; a listing and an entry
// query show nothing of what lies outside.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <exception>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dos/beneath.h"
#include "dos/dos.h"
#include "fuzz/checks/findings.h"
#include "support/folder_record.h"
#include "support/temp_folder.h"

namespace kolm::fuzz {

// A drive C: (<tmp>/root) and a folder beside it (<tmp>/outside) whose
// files have sizes and a stamp (1990) that nothing in the drive has.
class ConfinementFixture {
 public:
  static constexpr std::array<const char*, 4> kFolders = {"", "KOLM", "KOLM/SUB", "DATA"};
  static constexpr std::array<const char*, 8> kNames = {"LINK", "L2",  "NEW.TXT", "LINK.TXT",
                                                        "SUB",  "OUT", "Link",    "X.TXT"};

  ConfinementFixture() {
    namespace fs = std::filesystem;
    fs::create_directories(Outside() / "SUB");
    Write(Outside() / "X.TXT", std::string(4242, 'x'));
    Write(Outside() / "SUB" / "Y.TXT", std::string(4343, 'y'));
    for (const fs::path& p :
         {Outside() / "X.TXT", Outside() / "SUB" / "Y.TXT", Outside() / "SUB", Outside()}) {
      const timespec times[2] = {kOutsideTime, kOutsideTime};
      ::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
    ResetDrive();
    around_ = Around();
  }

  std::filesystem::path Root() const { return tmp_.path() / "root"; }
  std::filesystem::path Outside() const { return tmp_.path() / "outside"; }

  // The drive as every run starts: three folders and three files.
  void ResetDrive() const {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::remove_all(Root(), error);
    fs::create_directories(Root() / "KOLM" / "SUB");
    fs::create_directories(Root() / "DATA");
    Write(Root() / "KOLM" / "A.TXT", "a");
    Write(Root() / "DATA" / "B.TXT", "bb");
    Write(Root() / "C.TXT", "ccc");
  }

  // The target of a planted link, by number, for a link in `folder`.
  std::string TargetOf(uint8_t pick, const std::string& folder, const std::string& name) const {
    const auto depth = static_cast<std::size_t>(
        folder.empty() ? 0 : std::count(folder.begin(), folder.end(), '/') + 1);
    std::string up;
    for (std::size_t i = 0; i < depth; ++i) up += "../";
    switch (pick % 16) {
      case 0:
        return Outside().string();
      case 1:
        return (Outside() / "X.TXT").string();
      case 2:
        return (Outside() / "SUB").string();
      case 3:
        return up + "../outside";
      case 4:
        return up + "../outside/X.TXT";
      case 5:
        return "..";
      case 6:
        return "../..";
      case 7:
        return up + "KOLM";
      case 8:
        return up + "KOLM/A.TXT";
      case 9:
        return "NOWHERE";
      case 10:
        return name;  // a loop
      case 11:
        return (Root() / "KOLM").string();  // absolute, though inside
      case 12:
        return up + "DATA/../../outside/SUB";
      case 13:
        return "L2";
      case 14:
        return up + "KOLM/SUB/../../C.TXT";
      default:
        return up + "../root/KOLM";  // out and back in by name
    }
  }

  // Everything beside the drive, as text: a change shows as a difference.
  // (The folder above both changes its own stamp whenever the drive is
  // made anew, so of it only the names count.)
  std::string Around() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(tmp_.path())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    std::string out;
    for (const std::string& name : names) out += name + "\n";
    return out + test::FolderRecord(Outside());
  }
  bool AroundUntouched() const { return Around() == around_; }

  // Device and inode of every entry of the drive's own tree (links not
  // followed), the root included.
  std::set<std::pair<dev_t, ino_t>> DriveEntries() const {
    namespace fs = std::filesystem;
    std::set<std::pair<dev_t, ino_t>> ids;
    struct stat st {};
    if (::lstat(Root().c_str(), &st) == 0) ids.emplace(st.st_dev, st.st_ino);
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(Root(), error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
      if (::lstat(it->path().c_str(), &st) == 0) ids.emplace(st.st_dev, st.st_ino);
    }
    return ids;
  }

  static constexpr timespec kOutsideTime = {631152000, 0};  // 1990-01-01 UTC

 private:
  static void Write(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }

  test::TempFolder tmp_;
  std::string around_;
};

inline Findings CheckConfinement(const ConfinementFixture& fixture, std::string_view data) {
  Findings f;
  const uint8_t mode = data.empty() ? 0 : static_cast<uint8_t>(data[0]);
  const std::size_t links = data.size() > 1 ? static_cast<uint8_t>(data[1]) % 8 : 0;
  std::size_t at = 2;
  fixture.ResetDrive();
  std::string planted;
  for (std::size_t k = 0; k < links && at + 3 <= data.size(); ++k, at += 3) {
    const std::string folder = ConfinementFixture::kFolders[static_cast<uint8_t>(data[at]) %
                                                            ConfinementFixture::kFolders.size()];
    const std::string name = ConfinementFixture::kNames[static_cast<uint8_t>(data[at + 1]) %
                                                        ConfinementFixture::kNames.size()];
    const std::string target = fixture.TargetOf(static_cast<uint8_t>(data[at + 2]), folder, name);
    const std::filesystem::path where = fixture.Root() / folder / name;
    if (::symlink(target.c_str(), where.c_str()) == 0) {
      planted += " " + (folder.empty() ? name : folder + "/" + name) + " -> " + target + ";";
    }
  }
  const Text path(data.size() > at ? data.substr(at) : std::string_view());
  dos::ForceWalk((mode & 1) != 0);
  const int operation = (mode >> 1) % 12;
  const std::string shown = " (operation " + std::to_string(operation) +
                            ((mode & 1) != 0 ? ", walk" : "") + ", path " + Escaped(path) +
                            ", links" + planted + ")";

  dos::DriveTable table;
  table.roots[2] = fixture.Root();
  table.startDrive = 'C';
  table.startDirectory = "\\";
  dos::Dos dos(table);

  // An open descriptor must be an entry of the drive's own tree.
  const auto expectInside = [&](int fd, const char* what) {
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) return;
    f.Expect(fixture.DriveEntries().contains({st.st_dev, st.st_ino}),
             std::string(what) + " opened something outside the drive" + shown);
  };
  const auto expectUnseen = [&](const dos::DirEntry& entry, const char* what) {
    const auto outside = dos::StampOf(ConfinementFixture::kOutsideTime);
    f.Expect(entry.size != 4242 && entry.size != 4343 &&
                 !(entry.stamp.date == outside.date && entry.stamp.time == outside.time),
             std::string(what) + " shows " + Escaped(entry.name) + " from outside" + shown);
  };

  try {
    try {
      switch (operation) {
        case 0:
        case 1:
        case 2: {
          const dos::OpenMode modes[] = {dos::OpenMode::Input, dos::OpenMode::Output,
                                         dos::OpenMode::Binary};
          dos.Open(1, path, modes[operation]);
          expectInside(dos.HostDescriptor(1), "Open");
          if (operation != 0) dos.Write(1, "fuzz");
          dos.Close(1);
          break;
        }
        case 3:
          dos.Open(1, path, dos::OpenMode::BinaryRead);
          expectInside(dos.HostDescriptor(1), "Open for reading");
          dos.Close(1);
          break;
        case 4:
          dos.MakeDirectory(path);
          break;
        case 5:
          dos.ChangeDirectory(path);
          expectInside(dos.OpenCurrentDirectory().get(), "OpenCurrentDirectory");
          break;
        case 6:
          for (const dos::DirEntry& entry : dos.ListDirectory(path))
            expectUnseen(entry, "a listing");
          break;
        case 7:
          dos.FindFirst(path);
          break;
        case 8:
          dos.DeleteFile(path);
          break;
        case 9:
          dos.RemoveDirectory(path);
          break;
        case 10:
          if (const auto entry = dos.EntryOf(path)) expectUnseen(*entry, "EntryOf");
          if (const auto id = dos.FileIdentity(path)) {
            f.Expect(fixture.DriveEntries().contains(
                         {static_cast<dev_t>(id->device), static_cast<ino_t>(id->inode)}),
                     "FileIdentity names a file outside the drive" + shown);
          }
          break;
        default:
          dos.ChangeDirectory(path);
          dos.Open(1, "NEW.TXT", dos::OpenMode::Output);
          expectInside(dos.HostDescriptor(1), "Open after ChangeDirectory");
          dos.Write(1, "fuzz");
          dos.Close(1);
          break;
      }
    } catch (const Failure&) {
      // Refusals are what most of these inputs should get.
    }
  } catch (const std::exception& e) {
    f.Fail(std::string("an exception escaped: ") + e.what() + shown);
  }
  dos::ForceWalk(false);
  f.Expect(fixture.AroundUntouched(), "something outside the drive changed" + shown);
  return f;
}

}  // namespace kolm::fuzz
