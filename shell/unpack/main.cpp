// kolminst-unpack FILE [NAME]: unpacks the archive behind the DOS program
// FILE into the current directory.
//
// The installer's command interpreter starts this program, in the directory
// to unpack into, for every self-extracting archive it is asked to run. The
// archive is outside data read by a large parser; here it runs in a process
// of its own, so that a crash or a hostile archive ends this process only
// and the installer goes on with its dialogs and its terminal intact. Names
// are confined to the current directory as Extract (extract.h) describes.
//
// Standard output gets the installer's console lines in UTF-8, one per
// file unpacked, skipped or damaged, and a line for an archive that cannot
// be read or breaks off. NAME (UTF-8) is the program's name in those lines;
// it defaults to the file name of FILE. Exit status: 0 when every entry was
// unpacked, 1 when something was not, 2 for wrong arguments.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "core/text.h"
#include "shell/interpreter_output.h"
#include "shell/unpack/extract.h"

namespace {

void WriteLine(const kolm::Text& line) {
  const std::string utf8 = kolm::Utf8Of(line) + "\n";
  std::fwrite(utf8.data(), 1, utf8.size(), stdout);
  std::fflush(stdout);  // the installer shows each line as it comes
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: kolminst-unpack FILE [NAME]\n");
    return 2;
  }
  try {
    const std::filesystem::path file = argv[1];
    const kolm::Text name = kolm::Cp437Lossy(argc == 3 ? argv[2] : file.filename().string());
    return kolm::sfx::UnpackProgram(file, name, ".", WriteLine) ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kolminst-unpack: %s\n", e.what());
    return 1;
  }
}
