// A synthetic distribution diskette for trying and testing the installer:
// the eight files of the package and the self-extracting archive of the
// reference spectra, all made up here (MZ programs with filler, German help
// text, columns of numbers, a small picture), with fixed stamps.
//
// Also the pieces the tests build their archives from: a minimal DOS
// program that serves as the stub of a self-extracting archive, and ZIP and
// 7-Zip archives written with libarchive.
#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/text.h"

namespace kolm::sample {

// The stamp of every file of the sample: 14 May 1996, 12:00:00 local time.
inline time_t SampleTime() {
  std::tm tm{};
  tm.tm_year = 96;
  tm.tm_mon = 4;
  tm.tm_mday = 14;
  tm.tm_hour = 12;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

inline void PutLe16(std::string& s, std::size_t at, uint32_t v) {
  s[at] = static_cast<char>(v & 0xFF);
  s[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
inline void PutLe32(std::string& s, std::size_t at, uint32_t v) {
  PutLe16(s, at, v & 0xFFFF);
  PutLe16(s, at + 2, v >> 16);
}
inline uint32_t GetLe16(const std::string& s, std::size_t at) {
  return static_cast<uint8_t>(s[at]) | (static_cast<uint8_t>(s[at + 1]) << 8);
}
inline uint32_t GetLe32(const std::string& s, std::size_t at) {
  return GetLe16(s, at) | (GetLe16(s, at + 2) << 16);
}

// A DOS program (MZ header of two paragraphs) that prints `message` and
// ends. Its header claims `imageSize` bytes (at least the code itself), so
// that a program padded to that size is whole and anything behind the image
// is an overlay, the place of an archive.
inline std::string MzProgram(std::string_view message, std::size_t imageSize = 0) {
  std::string code = {
      '\x0E',                  // push cs
      '\x1F',                  // pop ds
      '\xBA', '\x0E', '\x00',  // mov dx, 000Eh (the message)
      '\xB4', '\x09',          // mov ah, 09h (print up to '$')
      '\xCD', '\x21',          // int 21h
      '\xB8', '\x00', '\x4C',  // mov ax, 4C00h (end, status 0)
      '\xCD', '\x21',          // int 21h
  };
  code += message;
  code += '$';
  std::string exe(32, '\0');
  exe += code;
  const std::size_t size = std::max(imageSize, exe.size());
  const std::size_t paragraphs = (size + 15) / 16;
  exe[0] = 'M';
  exe[1] = 'Z';
  PutLe16(exe, 2, static_cast<uint32_t>(size % 512));
  PutLe16(exe, 4, static_cast<uint32_t>((size + 511) / 512));
  PutLe16(exe, 6, 0);                                       // no relocations
  PutLe16(exe, 8, 2);                                       // header paragraphs
  PutLe16(exe, 10, 0x0040);                                 // minimum extra memory
  PutLe16(exe, 12, 0xFFFF);                                 // maximum extra memory
  PutLe16(exe, 14, static_cast<uint32_t>(paragraphs - 2));  // SS behind the image
  PutLe16(exe, 16, 0x0400);                                 // SP
  PutLe16(exe, 20, 0);                                      // IP
  PutLe16(exe, 22, 0);                                      // CS
  PutLe16(exe, 24, 0x1C);                                   // relocation table offset
  return exe;
}

// The stub of a self-extracting archive: a program that only says what it is.
inline std::string SfxStub() {
  return MzProgram("Selbstentpackendes Archiv - bitte mit KOLMINST entpacken.\r\n");
}

// Deterministic filler bytes with a sprinkling of texts, as a program's code
// and data look.
inline std::string Filler(std::size_t n, uint32_t seed, const std::vector<std::string>& texts) {
  std::string out;
  out.reserve(n);
  uint32_t x = seed;
  std::size_t nextText = 0;
  while (out.size() < n) {
    x = x * 1664525u + 1013904223u;
    if ((x >> 24) == 0x42 && !texts.empty()) {
      out += texts[nextText++ % texts.size()];
      out += '\0';
      continue;
    }
    // Code is far from random: many small values and zeros.
    const uint32_t r = x >> 16;
    out += static_cast<char>((r & 3) == 0 ? 0 : (r & 0x100) ? (r & 0x1F) : (r >> 8));
  }
  out.resize(n);
  return out;
}

inline std::string FillerProgram(std::size_t size, uint32_t seed, std::string_view message,
                                 const std::vector<std::string>& texts) {
  std::string exe = MzProgram(message, size);
  exe += Filler(size - exe.size(), seed, texts);
  return exe;
}

// --- ZIP and 7-Zip archives ---

struct Member {
  enum class Kind { File, Directory, Symlink };
  std::string name;  // bytes as stored (CP437 for a DOS archive)
  std::string data;  // contents, or the target of a link
  Kind kind = Kind::File;
  time_t mtime = 0;
};

// Zip64: a ZIP with the ZIP64 extensions and end records, as archivers
// write one with more than 65,535 entries or over 4 GiB.
enum class ArchiveFormat { Zip, Zip64, SevenZip };

inline std::string ArchiveOf(const std::vector<Member>& members,
                             ArchiveFormat format = ArchiveFormat::Zip) {
  std::string out;
  struct archive* w = archive_write_new();
  if (format == ArchiveFormat::Zip || format == ArchiveFormat::Zip64) {
    archive_write_set_format_zip(w);
    archive_write_zip_set_compression_deflate(w);
    if (format == ArchiveFormat::Zip64) archive_write_set_option(w, "zip", "zip64", "1");
  } else {
    archive_write_set_format_7zip(w);
  }
  archive_write_set_bytes_in_last_block(w, 1);
  auto writer = [](struct archive*, void* data, const void* buf, size_t n) -> la_ssize_t {
    static_cast<std::string*>(data)->append(static_cast<const char*>(buf), n);
    return static_cast<la_ssize_t>(n);
  };
  if (archive_write_open(w, &out, nullptr, writer, nullptr) != ARCHIVE_OK) {
    archive_write_free(w);
    throw std::runtime_error("cannot start the archive");
  }
  for (const Member& m : members) {
    struct archive_entry* e = archive_entry_new();
    archive_entry_copy_pathname(e, m.name.c_str());
    archive_entry_set_mtime(e, m.mtime, 0);
    switch (m.kind) {
      case Member::Kind::File:
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        archive_entry_set_size(e, static_cast<la_int64_t>(m.data.size()));
        break;
      case Member::Kind::Directory:
        archive_entry_set_filetype(e, AE_IFDIR);
        archive_entry_set_perm(e, 0755);
        break;
      case Member::Kind::Symlink:
        archive_entry_set_filetype(e, AE_IFLNK);
        archive_entry_set_perm(e, 0777);
        archive_entry_copy_symlink(e, m.data.c_str());
        break;
    }
    if (archive_write_header(w, e) < ARCHIVE_WARN) {
      const std::string why = archive_error_string(w) ? archive_error_string(w) : "";
      archive_entry_free(e);
      archive_write_free(w);
      throw std::runtime_error("cannot add " + m.name + ": " + why);
    }
    if (m.kind == Member::Kind::File && !m.data.empty()) {
      archive_write_data(w, m.data.data(), m.data.size());
    }
    archive_entry_free(e);
  }
  archive_write_close(w);
  archive_write_free(w);
  return out;
}

// Moves every offset of a ZIP archive by `delta`: what a self-extracting
// archive needs whose offsets count from the start of the file rather than
// from the start of the archive behind the stub.
inline std::string ShiftZipOffsets(std::string zip, uint32_t delta) {
  std::size_t eocd = zip.rfind(std::string("PK\x05\x06", 4));
  if (eocd == std::string::npos || eocd + 22 > zip.size()) {
    throw std::runtime_error("no ZIP end record");
  }
  const uint32_t entries = GetLe16(zip, eocd + 10);
  const uint32_t cdOffset = GetLe32(zip, eocd + 16);
  std::size_t p = cdOffset;
  for (uint32_t i = 0; i < entries; ++i) {
    if (zip.compare(p, 4, "PK\x01\x02", 4) != 0) throw std::runtime_error("bad central directory");
    PutLe32(zip, p + 42, GetLe32(zip, p + 42) + delta);
    p += 46 + GetLe16(zip, p + 28) + GetLe16(zip, p + 30) + GetLe16(zip, p + 32);
  }
  PutLe32(zip, eocd + 16, cdOffset + delta);
  return zip;
}

enum class ZipOffsets {
  FromArchive,  // as the archiver wrote them: counted from the archive's start
  FromFile,     // adjusted to count from the start of the whole program
};

inline std::string ZipSfx(const std::vector<Member>& members, ZipOffsets offsets) {
  const std::string stub = SfxStub();
  std::string zip = ArchiveOf(members, ArchiveFormat::Zip);
  if (offsets == ZipOffsets::FromFile) {
    zip = ShiftZipOffsets(std::move(zip), static_cast<uint32_t>(stub.size()));
  }
  return stub + zip;
}

// --- The sample's contents ---

// Writes a file and gives it the sample's stamp.
inline void WriteFile(const std::filesystem::path& path, const std::string& bytes, time_t stamp) {
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
  }
  const struct timespec times[2] = {{stamp, 0}, {stamp, 0}};
  if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) {
    throw std::runtime_error("cannot stamp " + path.string());
  }
}

inline std::string CrLf(std::string_view utf8Lines) {
  std::string out;
  for (char c : Cp437(utf8Lines)) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

struct Substance {
  const char* name;
  std::vector<std::pair<int, double>> peaks;  // mass, relative intensity in %
};

inline const std::vector<Substance>& ReferenceSubstances() {
  static const std::vector<Substance> substances = {
      {"Wasserstoff H2", {{1, 2.1}, {2, 100.0}}},
      {"Helium He", {{2, 0.1}, {4, 100.0}}},
      {"Wasser H2O", {{1, 1.1}, {16, 1.8}, {17, 23.0}, {18, 100.0}, {19, 0.5}, {20, 0.3}}},
      {"Stickstoff N2", {{14, 13.8}, {28, 100.0}, {29, 0.7}}},
      {"Sauerstoff O2", {{16, 21.8}, {32, 100.0}, {33, 0.1}, {34, 0.4}}},
      {"Argon Ar", {{20, 14.6}, {36, 0.3}, {38, 0.1}, {40, 100.0}}},
      {"Kohlendioxid CO2", {{12, 8.7}, {16, 9.6}, {22, 1.9}, {28, 9.8}, {44, 100.0}, {45, 1.2}}},
  };
  return substances;
}

// One reference spectrum: masses 1 to 100 and their intensities.
inline std::string Spectrum(int number, const Substance& s) {
  char line[128];
  std::string text;
  std::snprintf(line, sizeof line, "KOLM-DAT Referenzspektrum %02d\n", number);
  text += line;
  text += std::string("Substanz: ") + s.name + "\n";
  text += "Ionisierung: 70 eV, Auflösung 1 amu, Intensitäten in % des Basispeaks\n";
  text += "  Masse   Intensität\n";
  uint32_t noise = 12345u + static_cast<uint32_t>(number);
  for (int mass = 1; mass <= 100; ++mass) {
    double value = 0;
    for (const auto& [m, v] : s.peaks) {
      if (m == mass) value = v;
    }
    noise = noise * 1103515245u + 12345u;
    value += static_cast<double>((noise >> 16) % 100) / 100000.0;  // background
    std::snprintf(line, sizeof line, "  %5.1f   %10.4E\n", static_cast<double>(mass), value);
    text += line;
  }
  return CrLf(text);
}

inline std::vector<Member> SpectraMembers() {
  std::vector<Member> members;
  int n = 1;
  for (const Substance& s : ReferenceSubstances()) {
    const std::string name =
        std::string(n < 10 ? "SPEKTR0" : "SPEKTR") + std::to_string(n) + ".SPC";
    members.push_back({name, Spectrum(n, s), Member::Kind::File, SampleTime()});
    ++n;
  }
  return members;
}

inline std::string HelpText() {
  static const char* const kChapters[][2] = {
      {"Installation",
       "Das Installationsprogramm KOLMINST kopiert die gewählten Programmteile in das "
       "Zielverzeichnis, legt die Unterverzeichnisse ERGEBNIS und SPEKTRUM an und entpackt "
       "die Referenzspektren. Es genügen 700 KB freier Platz auf dem Ziellaufwerk."},
      {"Programmstart",
       "Das Programm wird durch Eingabe von KOLM-DAT im Installationsverzeichnis gestartet. "
       "Als Parameter kann der Name eines Datenfiles angegeben werden, das dann sofort "
       "eingelesen wird."},
      {"Datenfiles einlesen",
       "KOLM-DAT liest die Datenfiles der Messsoftware im Binärformat und im ASCII-Format. "
       "Die Beispieldateien KOLM-SBC.ASC und KOLM-MDC.ASC zeigen den Aufbau der ASCII-Dateien: "
       "Kopfzeilen mit den Messparametern, danach Spalten mit Masse und Intensität."},
      {"Spektren auswerten",
       "Ein Spektrum wird mit den Referenzspektren im Unterverzeichnis SPEKTRUM verglichen. "
       "Die Zerlegung nach der Methode der kleinsten Quadrate liefert die Partialdrücke der "
       "beteiligten Gase; das Ergebnis wird im Unterverzeichnis ERGEBNIS abgelegt."},
      {"Referenzspektren",
       "Jede Datei SPEKTRnn.SPC enthält ein Referenzspektrum: den Namen der Substanz und "
       "die Intensitäten der Massen 1 bis 100 in Prozent des Basispeaks. Eigene Spektren "
       "können im selben Format ergänzt werden."},
      {"Ausgabe",
       "Ergebnisse werden als Tabelle auf dem Bildschirm gezeigt, auf dem Drucker ausgegeben "
       "oder als ASCII-Datei gespeichert. Grafiken lassen sich als PCX-Datei sichern."},
      {"Tastenbelegung",
       "F1 Hilfe, F2 Datei laden, F3 Auswerten, F4 Grafik, F5 Drucken, F10 Menü, ESC zurück. "
       "Mit den Pfeiltasten wird in Tabellen geblättert, mit Bild auf und Bild ab seitenweise."},
      {"Fehlermeldungen",
       "Kann eine Datei nicht gelesen werden, erscheint eine Meldung mit dem Dateinamen. "
       "Prüfen Sie dann das Laufwerk und den Pfad. Bei zu wenig Speicher hilft es, "
       "speicherresidente Programme zu entfernen."},
  };
  std::string text = "KOLM-DAT V2.3 - Textdokumentation\n";
  text += std::string(33, '=') + "\n\n";
  int section = 0;
  while (text.size() < 58000) {
    for (const auto& chapter : kChapters) {
      ++section;
      char head[96];
      std::snprintf(head, sizeof head, "%d. %s\n", section, chapter[0]);
      text += head;
      text += std::string(std::string_view(head).size() - 1, '-') + "\n";
      // Wrap the paragraph at 72 columns.
      std::string_view rest = chapter[1];
      while (!rest.empty()) {
        std::size_t cut = rest.size();
        if (Cp437(rest).size() > 72) {
          cut = rest.rfind(' ', 80);
          while (cut != std::string_view::npos && Cp437(rest.substr(0, cut)).size() > 72) {
            cut = rest.rfind(' ', cut - 1);
          }
          if (cut == std::string_view::npos) cut = rest.size();
        }
        text += std::string(rest.substr(0, cut)) + "\n";
        rest = cut < rest.size() ? rest.substr(cut + 1) : std::string_view();
      }
      text += "\n";
    }
  }
  return CrLf(text);
}

inline std::string AsciiSample(bool mdc) {
  std::string text;
  char line[128];
  if (mdc) {
    text += "KOLM-DAT ASCII-Datei, Messung MDC (Massen über der Zeit)\n";
    text += "Datum: 14.05.1996  Zeit: 11:32:05  Kanäle: 4\n";
    text += "   Zeit/s      M 2         M 18        M 28        M 44\n";
    uint32_t x = 7;
    for (int t = 0; t < 330; ++t) {
      double v[4] = {2.0e-9, 6.5e-8, 3.1e-7, 1.2e-8};
      for (double& value : v) {
        x = x * 1103515245u + 12345u;
        value *= 1.0 + static_cast<double>((x >> 16) % 200) / 2000.0 - 0.05 + t * 0.001;
      }
      std::snprintf(line, sizeof line, "  %7.1f   %10.3E  %10.3E  %10.3E  %10.3E\n", t * 2.0, v[0],
                    v[1], v[2], v[3]);
      text += line;
    }
  } else {
    text += "KOLM-DAT ASCII-Datei, Messung SBC (Balkenspektrum, Zyklen)\n";
    text += "Datum: 14.05.1996  Zeit: 10:15:40  Massenbereich: 1 - 100\n";
    text += "  Zyklus  Masse   Intensität/A\n";
    uint32_t x = 3;
    for (int cycle = 1; text.size() < 19800; ++cycle) {
      for (int mass = 1; mass <= 100 && text.size() < 19800; mass += 3) {
        x = x * 1103515245u + 12345u;
        const double value = 1.0e-12 * (1 + (x >> 16) % 5000) * (mass % 14 == 0 ? 50 : 1);
        std::snprintf(line, sizeof line, "  %5d   %5d   %10.3E\n", cycle, mass, value);
        text += line;
      }
    }
  }
  return CrLf(text);
}

// A screenshot-like picture: 640 x 480 in 256 colours, run-length encoded.
inline std::string PcxPicture() {
  constexpr int kWidth = 640, kHeight = 480;
  std::string header(128, '\0');
  header[0] = 0x0A;  // PCX
  header[1] = 5;     // version with a 256-colour palette
  header[2] = 1;     // run-length encoding
  header[3] = 8;     // bits per pixel
  PutLe16(header, 8, kWidth - 1);
  PutLe16(header, 10, kHeight - 1);
  PutLe16(header, 12, 72);
  PutLe16(header, 14, 72);
  header[65] = 1;  // planes
  PutLe16(header, 66, kWidth);
  PutLe16(header, 68, 1);  // colour palette

  std::string data;
  uint32_t x = 99;
  std::vector<uint8_t> row(kWidth);
  for (int y = 0; y < kHeight; ++y) {
    for (int c = 0; c < kWidth; ++c) {
      uint8_t v = 1;                            // blue background
      if (y < 16) v = 7;                        // title bar
      if (y % 60 == 40 || c % 80 == 40) v = 8;  // grid
      const int peak = 440 - ((c * 37) % 400) * ((c / 8) % 5 == 0 ? 1 : 0);
      if (y > 40 && y > peak && (c / 8) % 5 == 0) v = 14;  // spectrum bars
      if (y > 390 && y < 450) {                            // a noisy trace
        x = x * 1103515245u + 12345u;
        v = static_cast<uint8_t>(16 + (x >> 24) % 24);
      }
      row[c] = v;
    }
    for (int c = 0; c < kWidth;) {
      int run = 1;
      while (c + run < kWidth && run < 63 && row[c + run] == row[c]) ++run;
      if (run > 1 || row[c] >= 0xC0) data += static_cast<char>(0xC0 | run);
      data += static_cast<char>(row[c]);
      c += run;
    }
  }
  std::string palette(769, '\0');
  palette[0] = 0x0C;
  for (int i = 0; i < 256; ++i) {
    palette[1 + 3 * i] = static_cast<char>((i * 53) & 0xFF);
    palette[2 + 3 * i] = static_cast<char>((i * 97) & 0xFF);
    palette[3 + 3 * i] = static_cast<char>((i * 151) & 0xFF);
  }
  return header + data + palette;
}

// The settings file for starting the program in a window: 545 bytes.
inline std::string PifFile() {
  std::string pif(545, '\0');
  const std::string title = "KOLM-DAT 2.3                  ";  // 30 characters
  pif.replace(2, title.size(), title);
  PutLe16(pif, 0x20, 640);  // memory wanted, KB
  PutLe16(pif, 0x22, 512);  // memory needed, KB
  const std::string program = "C:\\KOLM-DAT\\KOLM-DAT.EXE";
  pif.replace(0x24, program.size(), program);
  const std::string directory = "C:\\KOLM-DAT";
  pif.replace(0x65, directory.size(), directory);
  pif[0x1F] = 0x10;
  uint8_t sum = 0;
  for (std::size_t i = 2; i < 0x171; ++i) sum = static_cast<uint8_t>(sum + pif[i]);
  pif[1] = static_cast<char>(sum);
  return pif;
}

struct SampleFile {
  std::string name;
  std::string bytes;
};

// The eight files of the package and KOLM-SPR.EXE.
inline std::vector<SampleFile> SampleFiles() {
  const std::vector<std::string> texts = {
      "KOLM-DAT V2.3", "Datei nicht gefunden", "Auswertung", "Referenzspektrum",
      "Partialdruck",  "Nicht genug Speicher", "SPEKTRUM\\", "ERGEBNIS\\"};
  std::vector<SampleFile> files;
  files.push_back({"KOLM-DAT.EXE", FillerProgram(283648, 1, "KOLM-DAT V2.3\r\n", texts)});
  files.push_back({"KOLM-HLP.EXE", FillerProgram(121856, 2, "KOLM-DAT Hilfe\r\n", texts)});
  files.push_back({"KOLM-HLP.TXT", HelpText()});
  files.push_back({"KOLM-DAT.PIF", PifFile()});
  files.push_back({"KOLM-SBC.ASC", AsciiSample(false)});
  files.push_back({"KOLM-MDC.ASC", AsciiSample(true)});
  files.push_back({"KOLM-OPT.PCX", PcxPicture()});
  files.push_back({"KOLMINST.EXE", FillerProgram(49664, 3, "KOLMINST\r\n", texts)});
  files.push_back({"KOLM-SPR.EXE", ZipSfx(SpectraMembers(), ZipOffsets::FromFile)});
  return files;
}

// Writes the sample distribution into an existing folder.
inline void WriteSample(const std::filesystem::path& folder) {
  const time_t stamp = SampleTime();
  for (const SampleFile& f : SampleFiles()) WriteFile(folder / f.name, f.bytes, stamp);
}

}  // namespace kolm::sample
