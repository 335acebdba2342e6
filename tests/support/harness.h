// The installer's surroundings for tests, header-only: temporary folders as
// drives, the DOS layer over them, the scripted terminal, the toolkit and a
// Context.
//
//   test::Harness h;                               // A: and C:, 80 x 25
//   h.WriteFile('A', "KOLM-DAT.EXE", "MZ...", test::LocalTime(1996, 5, 4, 12, 0, 0));
//   h.terminal.Push(ui::InputEvent::Press(ui::Key::Enter));
//   RunSomething(h.ctx);
//
// Every drive folder lives under one temporary folder that is removed with
// all its contents when the harness ends. The manifest stays empty here;
// tests that need it include installer_harness.h.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include "core/context.h"
#include "core/failure.h"
#include "dos/dos.h"
#include "dos/drive.h"
#include "dos/drives.h"
#include "dos/image_drive.h"
#include "support/temp_folder.h"
#include "toolkit/scripted_terminal.h"
#include "toolkit/toolkit.h"

namespace kolm::test {

namespace fs = std::filesystem;

// A local time as the host keeps a file's last-write time.
inline timespec LocalTime(int year, int month, int day, int hour, int minute, int second,
                          long nanoseconds = 0) {
  tm parts{};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  parts.tm_isdst = -1;
  timespec t{};
  t.tv_sec = ::mktime(&parts);
  t.tv_nsec = nanoseconds;
  return t;
}

struct HarnessOptions {
  // Drives whose folders exist.
  std::string drives = "AC";
  // Drives listed in the table whose folders are missing: not ready, like
  // an empty diskette drive. Every other letter does not exist.
  std::string notReady = "";
  // Drives on image files, as a setting that names a regular file makes
  // them: read only, as ",ro" opens them, but for the letters in
  // `writtenImages`, which are written as ",rw" asks.
  std::map<char, fs::path> images;
  std::string writtenImages = "";
  // Makes each image drive of the table what the test wants in its place
  // (a drive that wraps it); nothing: the drive itself.
  std::function<std::shared_ptr<dos::Drive>(std::shared_ptr<dos::Drive>)> wrapImage;
  char startDrive = 'A';
  Text startDirectory = "\\";  // below the start drive's root; must exist
  int width = 80;
  int height = 25;
};

class Harness {
 public:
  explicit Harness(HarnessOptions options = {})
      : options_(std::move(options)),
        terminal(options_.width, options_.height),
        dos(MakeTable()),
        ui(terminal),
        ctx(dos, ui) {
    // The console bell rings on the terminal, as the installer wires it.
    dos.SetBell([this] { terminal.Bell(); });
  }
  Harness(const Harness&) = delete;
  Harness& operator=(const Harness&) = delete;

  // Host folder of a drive's root (also of a not-ready drive, whose folder
  // does not exist), or a path below it: "KOLM/A.TXT" or "KOLM\\A.TXT".
  fs::path Host(char drive, std::string_view relative = "") const {
    fs::path root = root_.path() / std::string(1, Lower(drive));
    std::string rel(relative);
    for (char& c : rel)
      if (c == '\\') c = '/';
    while (!rel.empty() && rel.front() == '/') rel.erase(0, 1);
    return rel.empty() ? root : root / rel;
  }

  // Creates a folder (and those above it) below a drive's root.
  void MakeDir(char drive, std::string_view relative) const {
    fs::create_directories(Host(drive, relative));
  }

  // Writes a file with exactly these bytes (folders above it are created);
  // with a stamp, that becomes its last-write time.
  void WriteFile(char drive, std::string_view relative, std::string_view bytes,
                 std::optional<timespec> stamp = std::nullopt) const {
    const fs::path path = Host(drive, relative);
    fs::create_directories(path.parent_path());
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      if (!out) throw std::runtime_error("cannot write " + path.string());
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    if (stamp) SetStamp(path, *stamp);
  }

  // A file's bytes, or nothing if it cannot be read.
  std::optional<std::string> ReadFile(char drive, std::string_view relative) const {
    std::ifstream in(Host(drive, relative), std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  bool Exists(char drive, std::string_view relative) const {
    std::error_code error;
    return fs::exists(Host(drive, relative), error);
  }

  static void SetStamp(const fs::path& path, const timespec& stamp) {
    const timespec times[2] = {stamp, stamp};
    if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0)
      throw std::runtime_error("cannot set the time of " + path.string());
  }
  // The exact last-write time of a host file.
  static timespec StampOf(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
      throw std::runtime_error("cannot read the time of " + path.string());
    return info.st_mtim;
  }

  // Takes a drive's folder away (its contents too): the drive stays in the
  // table and is not ready from now on.
  void RemoveDriveFolder(char drive) const { fs::remove_all(Host(drive)); }

  const fs::path& Root() const { return root_.path(); }

 private:
  static char Lower(char drive) {
    return drive >= 'A' && drive <= 'Z' ? static_cast<char>(drive - 'A' + 'a') : drive;
  }
  static int IndexOf(char drive) {
    const char lower = Lower(drive);
    if (lower < 'a' || lower > 'z') throw std::invalid_argument("not a drive letter");
    return lower - 'a';
  }

  dos::DriveTable MakeTable() const {
    dos::DriveTable table;
    for (char d : options_.drives) {
      fs::create_directories(Host(d));
      table.roots[IndexOf(d)] = Host(d);
    }
    for (char d : options_.notReady) table.roots[IndexOf(d)] = Host(d);
    for (const auto& [d, image] : options_.images) {
      table.roots[IndexOf(d)] = image;
      const bool written = options_.writtenImages.find(d) != std::string::npos;
      std::shared_ptr<dos::Drive> drive = dos::OpenImageDrive(
          image, {written ? dos::ImageWriting::Asked : dos::ImageWriting::Never});
      table.drives[IndexOf(d)] = options_.wrapImage ? options_.wrapImage(drive) : drive;
    }
    table.startDrive = static_cast<char>('A' + IndexOf(options_.startDrive));
    table.startDirectory = options_.startDirectory;
    if (table.startDirectory != "\\" && !options_.images.contains(options_.startDrive)) {
      MakeDir(options_.startDrive, table.startDirectory);
    }
    return table;
  }

  TempFolder root_;
  HarnessOptions options_;

 public:
  ui::ScriptedTerminal terminal;
  dos::Dos dos;
  ui::Toolkit ui;
  Context ctx;
};

}  // namespace kolm::test
