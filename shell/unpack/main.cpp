// kolminst-unpack --fd N --records M: decodes the archive behind the DOS
// program open on descriptor N (inherited from the installer, read only)
// and writes its records (shell/unpack_records.h) to descriptor M, a pipe.
// The installer uses this form only: it opens the program itself and hands
// over the open file, and it writes the files itself, through the DOS
// layer. The helper writes nothing anywhere else.
//
// kolminst-unpack FILE [NAME]: decodes the DOS program FILE by hand, for
// testing an archive, and prints the lines the installer would show
// (UTF-8, names from the archive as their screen glyphs, so that no
// control character reaches the terminal) as if it unpacked into an empty
// directory with room enough; NAME (UTF-8) is the program's name in them
// and defaults to the file name of FILE. Nothing is written.
//
// The archive is outside data read by a large parser; here it runs in a
// process of its own. Once the archive is open and the locale, the CP437
// converter and the time zone are loaded, the helper confines itself
// (confine.h): no file-system rights at all, no new privileges, a bounded
// address space.
//
// Exit status: 0 when the records were written (--fd) or every entry would
// be unpacked (FILE), 1 when not, 2 for wrong arguments.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <optional>
#include <string>

#include "core/text.h"
#include "shell/console.h"
#include "shell/interpreter_host.h"
#include "shell/interpreter_output.h"
#include "shell/sfx_archive.h"
#include "shell/unpack/confine.h"
#include "shell/unpack/decode.h"
#include "shell/unpack/host_data.h"
#include "shell/unpack/in_process.h"
#include "shell/unpack_records.h"
#include "shell/unpack_target.h"

namespace {

// A descriptor number as written on the command line: digits only.
std::optional<int> DescriptorOf(const char* text) {
  if (*text == '\0' || std::strlen(text) > 9) return std::nullopt;
  for (const char* c = text; *c != '\0'; ++c)
    if (*c < '0' || *c > '9') return std::nullopt;
  return std::atoi(text);
}

int Usage() {
  std::fprintf(stderr,
               "usage: kolminst-unpack --fd N --records M\n       kolminst-unpack FILE [NAME]\n");
  return 2;
}

// The console lines on standard output, in UTF-8 with "\n" line ends.
class Utf8Lines final : public kolm::Console {
 public:
  void Write(const kolm::Text& text) override {
    std::string utf8 = kolm::Utf8Of(text);
    for (std::size_t at; (at = utf8.find("\r\n")) != std::string::npos;) utf8.erase(at, 1);
    Put(utf8);
  }
  void WriteGlyphs(const kolm::Text& text) override { Put(kolm::GlyphsOf(text)); }
  void Clear() override {}

 private:
  static void Put(const std::string& utf8) {
    if (!utf8.empty()) kolm::WriteAll(STDOUT_FILENO, utf8);
  }
};

// The installer's form.
int WriteRecords(int archiveFd, int recordsFd) {
  const kolm::sfx::ArchiveFile archive = kolm::sfx::ArchiveFile::FromDescriptor(archiveFd);
  ::close(archiveFd);  // the one held from here is the duplicate
  if (::fcntl(recordsFd, F_SETFD, FD_CLOEXEC) != 0) return 1;
  const kolm::sfx::HostDataLoaded loaded;
  kolm::sfx::ConfineCompletely();
  kolm::sfx::RecordWriter out(
      [&](std::string_view bytes) { return kolm::WriteAll(recordsFd, bytes); });
  try {
    const kolm::sfx::Payload payload =
        archive.ok() ? kolm::sfx::FindPayload(archive) : kolm::sfx::Payload{};
    kolm::sfx::Decode(archive, payload, out);
  } catch (const std::bad_alloc&) {
    // A refused allocation is an archive that cannot be read.
    out.End(kolm::sfx::Ending::Unreadable);
  }
  return 0;
}

// The form by hand: the lines the installer would show.
int ShowLines(const std::filesystem::path& file, const kolm::Text& name) {
  const kolm::sfx::ArchiveFile archive(file);
  const kolm::sfx::HostDataLoaded loaded;
  kolm::sfx::ConfineCompletely();
  Utf8Lines console;
  kolm::sfx::NoTarget nowhere;
  return kolm::sfx::UnpackInProcess(archive, name, nowhere, console) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  if (std::strcmp(argv[1], "--fd") == 0) {
    if (argc != 5 || std::strcmp(argv[3], "--records") != 0) return Usage();
    const std::optional<int> archive = DescriptorOf(argv[2]);
    const std::optional<int> records = DescriptorOf(argv[4]);
    if (!archive || !records || *archive == *records) return Usage();
    return WriteRecords(*archive, *records);
  }
  if (argc > 3 || argv[1][0] == '-') return Usage();
  const std::filesystem::path file = argv[1];
  return ShowLines(file, kolm::Cp437Lossy(argc == 3 ? argv[2] : file.filename().string()));
}
