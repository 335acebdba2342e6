// kolminst-unpack --fd N NAME: unpacks the archive behind the DOS program
// open on descriptor N (inherited from the installer, read only) into the
// current directory. NAME (UTF-8) is the program's name as the user knows
// it. The installer uses this form only: it opens the program itself and
// hands over the open file, so nothing here looks a name up again.
//
// kolminst-unpack FILE [NAME]: the same for the file FILE, for use by hand.
//
// The installer's command interpreter starts this program, in the directory
// to unpack into, for every self-extracting archive it is asked to run. The
// archive is outside data read by a large parser; here it runs in a process
// of its own, so that a crash or a hostile archive ends this process only
// and the installer goes on with its dialogs and its terminal intact.
// Every entry is written beneath the current directory, held open from the
// start, as Extract (extract.h) describes. Once the archive and that
// directory are open and the locale, the CP437 converter and the time zone
// are loaded, the helper confines itself to creating and writing beneath
// the directory (confine.h), where the kernel allows.
//
// Standard output gets the installer's console lines in UTF-8, one per
// file unpacked, skipped or damaged, and a line for an archive that cannot
// be read or breaks off. NAME (UTF-8) is the program's name in those lines;
// it defaults to the file name of FILE. Exit status: 0 when every entry was
// unpacked, 1 when something was not, 2 for wrong arguments.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>

#include "core/text.h"
#include "shell/interpreter_output.h"
#include "shell/unpack/confine.h"
#include "shell/unpack/extract.h"
#include "shell/unpack/host_data.h"

namespace {

void WriteLine(const kolm::Text& line) {
  const std::string utf8 = kolm::Utf8Of(line) + "\n";
  std::fwrite(utf8.data(), 1, utf8.size(), stdout);
  std::fflush(stdout);  // the installer shows each line as it comes
}

// A descriptor number as written on the command line: digits only.
std::optional<int> DescriptorOf(const char* text) {
  if (*text == '\0' || std::strlen(text) > 9) return std::nullopt;
  for (const char* c = text; *c != '\0'; ++c)
    if (*c < '0' || *c > '9') return std::nullopt;
  return std::atoi(text);
}

int Usage() {
  std::fprintf(stderr, "usage: kolminst-unpack --fd N NAME\n       kolminst-unpack FILE [NAME]\n");
  return 2;
}

// Unpacks the opened archive into the working directory, confined.
int Unpack(const kolm::sfx::ArchiveFile& archive, const kolm::Text& name) {
  const kolm::sfx::TargetDirectory here = kolm::sfx::TargetDirectory::Open(".");
  const kolm::sfx::HostDataLoaded loaded;
  kolm::sfx::ConfineBeneath(here.fd());
  return kolm::sfx::UnpackProgram(archive, name, here, WriteLine) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const bool byDescriptor = std::strcmp(argv[1], "--fd") == 0;
  if (byDescriptor ? argc != 4 : argc > 3) return Usage();
  try {
    if (byDescriptor) {
      const std::optional<int> fd = DescriptorOf(argv[2]);
      if (!fd) return Usage();
      return Unpack(kolm::sfx::ArchiveFile::FromDescriptor(*fd), kolm::Cp437Lossy(argv[3]));
    }
    const std::filesystem::path file = argv[1];
    const kolm::Text name = kolm::Cp437Lossy(argc == 3 ? argv[2] : file.filename().string());
    return Unpack(kolm::sfx::ArchiveFile(file), name);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kolminst-unpack: %s\n", e.what());
    return 1;
  }
}
