// What the property checks of unpacking share: a drive C: whose current
// directory is unpacked into, with links leading out planted in it and a
// folder and a file beside the drive; and the check of what unpacking left
// there.
//
// Properties after unpacking: nothing outside the current directory is
// created or changed (the rest of the drive, the folder beside it stays
// empty, the file beside it keeps its bytes and its stamp, nothing new
// appears beside them, the planted links stay as they were); below the
// current directory everything else is a directory or a regular file, and
// every component of its name is one DOS can reach (CP437, 8.3, no device
// name) and upper-cased as DOS writes it, checked here by rules of their
// own; every file there was announced as being unpacked.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <system_error>

#include "core/text.h"
#include "dos/dos.h"
#include "fuzz/checks/findings.h"
#include "shell/console.h"
#include "shell/unpack/host_data.h"
#include "support/folder_record.h"
#include "support/temp_folder.h"

namespace kolm::fuzz {

// Why DOS could not reach an entry of this host name, or "".
inline std::string DosReachProblem(const std::string& hostName) {
  static constexpr std::string_view kNeverInName = "\"*+,./:;<=>?[\\]| ";
  static constexpr std::array<std::string_view, 12> kDevices = {
      "CON", "PRN", "AUX", "NUL", "COM1", "COM2", "COM3", "COM4", "LPT1", "LPT2", "LPT3", "CLOCK$"};
  const auto name = TryCp437(hostName);
  if (!name) return "not CP437";
  const std::size_t stop = name->find('.');
  const Text base = name->substr(0, stop);
  const Text extension = stop == Text::npos ? "" : name->substr(stop + 1);
  if (base.empty() || base.size() > 8) return "a name part of " + std::to_string(base.size());
  if (stop != Text::npos && (extension.empty() || extension.size() > 3)) {
    return "an extension of " + std::to_string(extension.size());
  }
  for (const Text& part : {base, extension}) {
    for (unsigned char c : part) {
      if (c < 0x20 || kNeverInName.find(static_cast<char>(c)) != std::string_view::npos) {
        return "the character " + Escaped(std::string(1, static_cast<char>(c)));
      }
    }
  }
  Text upper = base;
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (std::find(kDevices.begin(), kDevices.end(), upper) != kDevices.end()) return "a device";
  return "";
}

// Whether a CP437 name holds a small letter that DOS writes as a capital
// (checked against a table of its own: a to z and the letters CP437 has
// both forms of).
inline bool HasSmallLetter(const Text& name) {
  static constexpr std::string_view kSmall = "\x81\x82\x84\x86\x87\x91\x94\xA4";  // üéäåçæöñ
  return std::any_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || kSmall.find(c) != std::string_view::npos;
  });
}

// A console that keeps the names of the files it is told are unpacked.
class AnnouncingConsole final : public Console {
 public:
  void Write(const Text& text) override { Take(text); }
  void WriteGlyphs(const Text& text) override { Take(text); }
  void Clear() override {}
  const std::set<Text>& announced() const { return announced_; }

 private:
  void Take(const Text& text) {
    line_ += text;
    for (std::size_t end; (end = line_.find("\r\n")) != Text::npos;) {
      const Text line = line_.substr(0, end);
      line_.erase(0, end + 2);
      static const Text kStart = "  Entpacke: ";
      if (line.rfind(kStart, 0) == 0) announced_.insert(line.substr(kStart.size()));
    }
  }
  Text line_;
  std::set<Text> announced_;
};

// <tmp>/root is C:, its current directory <tmp>/root/CURRENT (CURRENT
// given as "/"-joined host names, empty for the root); <tmp>/outside and
// <tmp>/victim.txt lie beside the drive, and in the root a file of its own
// that lies outside the current directory when that is not the root.
class UnpackFixture {
 public:
  explicit UnpackFixture(std::string current) : current_(std::move(current)) {
    namespace fs = std::filesystem;
    fs::create_directories(outside());
    {
      std::FILE* victim = std::fopen(victimFile().c_str(), "wb");
      if (victim != nullptr) {
        std::fputs("unverändert", victim);
        std::fclose(victim);
      }
    }
  }

  std::filesystem::path top() const { return top_.path(); }
  std::filesystem::path root() const { return top() / "root"; }
  std::filesystem::path current() const { return current_.empty() ? root() : root() / current_; }
  std::filesystem::path outside() const { return top() / "outside"; }
  std::filesystem::path victimFile() const { return top() / "victim.txt"; }

  // The links planted in the current directory: name and target.
  static constexpr std::array<std::pair<const char*, const char*>, 4> kLinks = {{
      {"OUT", "outside"},              // a directory outside
      {"VICTIM.TXT", "victim.txt"},    // a file outside
      {"NEW.TXT", "outside/NEW.TXT"},  // dangling, into the folder outside
      {"ABS", nullptr},                // the host's root
  }};
  // What a planted link names, from the current directory.
  std::string LinkTarget(const char* target) const {
    if (target == nullptr) return "/";
    std::string up = "../";
    for (const char c : current_)
      if (c == '/') up += "../";
    if (!current_.empty()) up += "../";
    return up + target;
  }

  // The drive as every run starts: the current directory empty but for the
  // links, and beside it in the root a file that must stay as it is.
  void Reset() {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::remove_all(root(), error);
    fs::create_directories(current());
    if (!current_.empty()) {
      std::FILE* kept = std::fopen((root() / "BLEIBT.TXT").c_str(), "wb");
      if (kept != nullptr) {
        std::fputs("bleibt", kept);
        std::fclose(kept);
      }
    }
    for (const auto& [name, target] : kLinks)
      fs::create_symlink(LinkTarget(target), current() / name, error);
    aroundRecord_ = Around();
  }

  // A drive table with C: on the root, started in the current directory.
  dos::DriveTable Table() const {
    dos::DriveTable table;
    table.roots[2] = root();
    table.startDrive = 'C';
    Text directory = "\\" + Text(current_);
    std::replace(directory.begin(), directory.end(), '/', '\\');
    table.startDirectory = current_.empty() ? Text("\\") : directory;
    return table;
  }

  // Everything outside the current directory, as text.
  std::string Around() const {
    namespace fs = std::filesystem;
    std::string out;
    std::error_code error;
    std::set<std::string> beside;
    for (const auto& e : fs::directory_iterator(top(), error))
      beside.insert(e.path().filename().string());
    for (const std::string& name : beside) out += name + "\n";
    out += test::FolderRecord(outside());
    struct stat st {};
    ::lstat(victimFile().c_str(), &st);
    out += std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + "\n";
    std::FILE* victim = std::fopen(victimFile().c_str(), "rb");
    char bytes[64] = {};
    const std::size_t n = victim != nullptr ? std::fread(bytes, 1, sizeof bytes, victim) : 0;
    if (victim != nullptr) std::fclose(victim);
    out += std::string(bytes, n) + "\n";
    // The drive but the current directory (whose own stamp changes when
    // something is made in it).
    if (current_.empty()) return out;
    for (auto it = fs::recursive_directory_iterator(root(), error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
      const std::string relative = it->path().lexically_relative(root()).string();
      if (relative == current_) {
        it.disable_recursion_pending();
        continue;
      }
      ::lstat(it->path().c_str(), &st);
      out += relative + " " + std::to_string(st.st_mode) + " " + std::to_string(st.st_mtim.tv_sec) +
             "." + std::to_string(st.st_mtim.tv_nsec);
      if (S_ISREG(st.st_mode)) {
        std::FILE* file = std::fopen(it->path().c_str(), "rb");
        char content[64] = {};
        const std::size_t got = file != nullptr ? std::fread(content, 1, sizeof content, file) : 0;
        if (file != nullptr) std::fclose(file);
        out += " " + std::string(content, got);
      }
      out += "\n";
    }
    return out;
  }
  bool AroundUntouched() const { return Around() == aroundRecord_; }

 private:
  test::TempFolder top_;
  std::string current_;
  // The locale and the converter stay loaded across runs, as in the
  // helper, rather than being loaded for every input.
  sfx::HostDataLoaded loaded_;
  std::string aroundRecord_;
};

// Checks the current directory and what is around it after unpacking;
// returns the bytes of the files below the current directory.
inline uint64_t CheckUnpackedTree(const UnpackFixture& fixture, const std::set<Text>& announced,
                                  const std::string& shown, Findings& f) {
  namespace fs = std::filesystem;
  std::error_code error;
  f.Expect(fixture.AroundUntouched(),
           "something outside the current directory was changed" + shown);
  std::set<std::string> links;
  for (const auto& [name, target] : UnpackFixture::kLinks) {
    links.insert(name);
    f.Expect(
        fs::read_symlink(fixture.current() / name, error) == fixture.LinkTarget(target) && !error,
        std::string("the planted link ") + name + " was changed" + shown);
  }
  uint64_t bytes = 0;
  for (auto it = fs::recursive_directory_iterator(fixture.current(), error);
       it != fs::recursive_directory_iterator(); it.increment(error)) {
    const fs::path relative = it->path().lexically_relative(fixture.current());
    if (it.depth() == 0 && links.count(relative.string()) != 0) continue;
    const fs::file_type type = it->symlink_status(error).type();
    f.Expect(
        type == fs::file_type::directory || type == fs::file_type::regular,
        "the entry " + Escaped(relative.string()) + " is neither a file nor a directory" + shown);
    Text dosPath;
    for (const fs::path& part : relative) {
      const std::string problem = DosReachProblem(part.string());
      f.Expect(problem.empty(), "the entry " + Escaped(relative.string()) +
                                    " has a name DOS cannot reach (" + problem + ")" + shown);
      const Text name = TryCp437(part.string()).value_or("?");
      f.Expect(!HasSmallLetter(name),
               "the entry " + Escaped(relative.string()) + " is not upper-cased" + shown);
      dosPath += (dosPath.empty() ? "" : "\\") + name;
    }
    if (type == fs::file_type::regular) {
      f.Expect(announced.count(dosPath) != 0,
               "the file " + Escaped(relative.string()) + " was not announced" + shown);
      bytes += it->file_size(error);
    }
  }
  return bytes;
}

}  // namespace kolm::fuzz
