// Property check of unpacking the entries of an archive.
//
// Input: the archive that follows a DOS program's stub (the check puts the
// stub in front, in a memory file), unpacked by Extract beneath a scratch
// folder, once for each way of resolving names. Links that lead out stand
// in the scratch folder: to a folder beside it, to a file beside it, and a
// dangling one into that folder.
//
// Properties: nothing outside the scratch folder is created or changed
// (the folder beside it stays empty, the file beside it keeps its bytes
// and its stamp, nothing new appears beside them, the planted links stay
// as they were); below the scratch folder everything else is a directory
// or a regular file, and every component of its name is one DOS can reach
// (CP437, 8.3, no device name), checked here by rules of its own; every
// file there was announced as being unpacked.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <system_error>

#include "core/text.h"
#include "fuzz/checks/findings.h"
#include "shell/sfx_archive.h"
#include "shell/unpack/extract.h"
#include "shell/unpack/host_data.h"
#include "shell/unpack/target_directory.h"
#include "support/resolutions.h"
#include "support/temp_folder.h"
#include "tools/sample_distribution.h"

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

// A scratch folder with links leading out, a folder and a file beside it.
class ArchiveFixture {
 public:
  ArchiveFixture() {
    namespace fs = std::filesystem;
    fs::create_directories(outside());
    {
      std::FILE* victim = std::fopen(victimFile().c_str(), "wb");
      if (victim != nullptr) {
        std::fputs("unverändert", victim);
        std::fclose(victim);
      }
    }
    struct stat st {};
    ::stat(victimFile().c_str(), &st);
    victimStamp_ = st.st_mtim;
  }

  std::filesystem::path root() const { return root_.path(); }
  std::filesystem::path scratch() const { return root() / "scratch"; }
  std::filesystem::path outside() const { return root() / "outside"; }
  std::filesystem::path victimFile() const { return root() / "victim.txt"; }
  const struct timespec& victimStamp() const { return victimStamp_; }

  // The links planted in the scratch folder: name and target.
  static constexpr std::array<std::pair<const char*, const char*>, 4> kLinks = {{
      {"OUT", "../outside"},              // a directory outside
      {"VICTIM.TXT", "../victim.txt"},    // a file outside
      {"NEW.TXT", "../outside/NEW.TXT"},  // dangling, into the folder outside
      {"ABS", "/"},                       // the host's root
  }};

  // An empty scratch folder with the links in it.
  void Reset() const {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::remove_all(scratch(), error);
    fs::create_directories(scratch());
    for (const auto& [name, target] : kLinks) fs::create_symlink(target, scratch() / name, error);
  }

 private:
  test::TempFolder root_;
  // The locale and the converter stay loaded across runs, as in the
  // helper, rather than being loaded for every archive.
  sfx::HostDataLoaded loaded_;
  struct timespec victimStamp_ {};
};

// Checks the scratch folder and what is beside it after unpacking.
inline void CheckAfterUnpacking(const ArchiveFixture& fixture, const std::set<Text>& announced,
                                const std::string& shown, Findings& f) {
  namespace fs = std::filesystem;
  std::error_code error;
  std::set<std::string> beside;
  for (const auto& e : fs::directory_iterator(fixture.root(), error))
    beside.insert(e.path().filename().string());
  f.Expect(beside == std::set<std::string>{"scratch", "outside", "victim.txt"},
           "something was created beside the scratch folder" + shown);
  f.Expect(fs::is_empty(fixture.outside(), error), "the folder outside is not empty" + shown);
  struct stat st {};
  const bool stamped = ::lstat(fixture.victimFile().c_str(), &st) == 0 &&
                       st.st_mtim.tv_sec == fixture.victimStamp().tv_sec &&
                       st.st_mtim.tv_nsec == fixture.victimStamp().tv_nsec;
  std::FILE* victim = std::fopen(fixture.victimFile().c_str(), "rb");
  char bytes[64] = {};
  const std::size_t n = victim != nullptr ? std::fread(bytes, 1, sizeof bytes, victim) : 0;
  if (victim != nullptr) std::fclose(victim);
  f.Expect(stamped && std::string(bytes, n) == "unverändert",
           "the file outside was changed" + shown);

  std::set<std::string> links;
  for (const auto& [name, target] : ArchiveFixture::kLinks) {
    links.insert(name);
    f.Expect(fs::read_symlink(fixture.scratch() / name, error) == target && !error,
             std::string("the planted link ") + name + " was changed" + shown);
  }
  for (auto it = fs::recursive_directory_iterator(fixture.scratch(), error);
       it != fs::recursive_directory_iterator(); it.increment(error)) {
    const fs::path relative = it->path().lexically_relative(fixture.scratch());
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
      dosPath += (dosPath.empty() ? "" : "\\") + TryCp437(part.string()).value_or("?");
    }
    if (type == fs::file_type::regular) {
      f.Expect(announced.count(dosPath) != 0,
               "the file " + Escaped(relative.string()) + " was not announced" + shown);
    }
  }
}

inline Findings CheckArchiveEntries(const ArchiveFixture& fixture, std::string_view data) {
  Findings f;
  const int memory = ::memfd_create("archive", MFD_CLOEXEC);
  if (memory < 0) {
    f.Fail("no memory file");
    return f;
  }
  const std::string file = sample::SfxStub() + std::string(data);
  const bool written =
      ::write(memory, file.data(), file.size()) == static_cast<ssize_t>(file.size());
  const sfx::ArchiveFile archive = sfx::ArchiveFile::FromDescriptor(memory);
  ::close(memory);
  if (!f.Expect(written && archive.ok(), "the archive could not be put in a memory file")) return f;
  const sfx::Payload payload = sfx::FindPayload(archive);

  for (const dos::Resolution way : test::AvailableResolutions()) {
    const test::ResolvingBy resolving(way);
    const std::string shown = std::string(" (") + test::ResolutionName(way) + ", format " +
                              std::string(sfx::FormatName(payload.format)) + ")";
    fixture.Reset();
    std::set<Text> announced;
    sfx::ExtractEvents events;
    events.extracting = [&](const Text& name) { announced.insert(name); };
    const sfx::TargetDirectory directory = sfx::TargetDirectory::Open(fixture.scratch());
    if (!f.Expect(directory.ok(), "the scratch folder cannot be opened")) return f;
    try {
      sfx::Extract(archive, payload, directory, events);
    } catch (const std::exception& error) {
      f.Fail(std::string("an exception: ") + error.what() + shown);
    }
    CheckAfterUnpacking(fixture, announced, shown, f);
  }
  return f;
}

}  // namespace kolm::fuzz
