// Outside text in the installer's messages: a folder name, an image path
// and the drive setting holding C1 controls (U+009B, the CSI of a UTF-8
// terminal, and the raw byte 9B, the CSI of an 8-bit one) show escaped in
// every line that names them, in a UTF-8 and in an ISO-8859-1 locale.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "sample_drives.h"
#include "toolkit/term/latin1_locale.h"
#include "toolkit/term/process.h"

namespace kolm {
namespace {

namespace fs = std::filesystem;

// A name with both forms of CSI in it.
const std::string kName = "d\xc2\x9b\x9b";

struct Locale {
  const char* name;
  bool utf8;
};

// Where each line's outside text comes from: the folders of the run.
struct Folders {
  fs::path root, a, c, named;  // named: root/kName
};

struct Case {
  const char* name;
  bool unattended;
  // The working directory and KOLMINST_DRIVES of the run.
  fs::path (*workingDirectory)(const Folders&);
  std::string (*setting)(const Folders&);
  int status;
  // The start of the line on standard error, with `@` where the shown
  // name of the case stands (the part that is checked).
  std::string (*line)(const Folders&, const std::string& shown);
};

void PrintTo(const Case& c, std::ostream* out) {
  *out << c.name;
}

// The name as each kind of line shows it. The refusals go to the terminal
// in the locale's set: in UTF-8 both CSIs escaped, in ISO-8859-1 the bytes
// 80 to 9F (so C2 stays, an "Â" there). The lines of the unattended
// installation are UTF-8 whatever the locale: no byte of a broken
// sequence stays either.
std::string Shown(bool utf8, bool unattended) {
  if (utf8 || unattended) return "d\\xc2\\x9b\\x9b";
  return "d\xc2\\x9b\\x9b";
}

const Case kCases[] = {
    {"SettingDriveLetter", false, [](const Folders& f) { return f.a; },
     [](const Folders&) { return "C" + kName + "=/x"; }, 2,
     [](const Folders&, const std::string& s) {
       return "kolminst: KOLMINST_DRIVES: \"C" + s + "\" in entry \"C" + s +
              "=/x\" is not a drive letter A to Z";
     }},
    {"SettingRelativeDirectory", false, [](const Folders& f) { return f.a; },
     [](const Folders&) { return "C=rel/" + kName; }, 2,
     [](const Folders&, const std::string& s) {
       return "kolminst: KOLMINST_DRIVES: the directory \"rel/" + s +
              "\" of drive C: is not an absolute path";
     }},
    {"WorkingDirectoryOutside", false, [](const Folders& f) { return f.named; },
     [](const Folders& f) { return "A=" + f.a.string(); }, 2,
     [](const Folders& f, const std::string& s) {
       return "kolminst: KOLMINST_DRIVES: the working directory " + f.root.string() + "/" + s +
              " lies outside every listed drive, and A: is listed as " + f.a.string();
     }},
    {"WorkingDirectoryDosCannotName", false, [](const Folders& f) { return f.c / kName; },
     [](const Folders& f) { return "A=" + f.a.string() + ";C=" + f.c.string(); }, 2,
     [](const Folders& f, const std::string& s) {
       return "kolminst: KOLMINST_DRIVES: the working directory " + f.c.string() + "/" + s +
              " lies on drive C: but has a name on the way that DOS cannot use";
     }},
    {"ImagePath", true, [](const Folders& f) { return f.root; },
     [](const Folders& f) { return "A=" + (f.named / "BAD.IMG").string() + ";C=" + f.c.string(); },
     3,
     [](const Folders& f, const std::string& s) {
       return "kolminst: drive A: is not ready, the image " + f.root.string() + "/" + s +
              "/BAD.IMG is not usable: ";
     }},
};

class OutsideText : public ::testing::TestWithParam<std::tuple<Locale, Case>> {};

// No control of the locale's set in `err`: C0 but the line ends, and C1
// (in UTF-8 also every byte of a broken sequence).
void ExpectNoControl(const std::string& err, bool utf8) {
  for (std::size_t i = 0; i < err.size(); ++i) {
    const auto byte = static_cast<unsigned char>(err[i]);
    ASSERT_FALSE((byte < 0x20 && byte != '\n') || byte == 0x7F) << "at " << i << ": " << err;
    if (!utf8) {
      ASSERT_FALSE(byte >= 0x80 && byte <= 0x9F) << "C1 byte at " << i << ": " << err;
    } else if (byte >= 0x80) {
      // Only well-formed sequences of characters from U+00A0 on.
      ASSERT_TRUE(byte >= 0xC2 && i + 1 < err.size()) << "at " << i << ": " << err;
      ASSERT_FALSE(byte == 0xC2 && static_cast<unsigned char>(err[i + 1]) < 0xA0)
          << "U+0080 to U+009F at " << i << ": " << err;
      std::size_t length = byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
      for (std::size_t k = 1; k < length; ++k)
        ASSERT_EQ(static_cast<unsigned char>(err[i + k]) & 0xC0, 0x80) << "at " << i << ": " << err;
      i += length - 1;
    }
  }
}

TEST_P(OutsideText, ShowsEscapedInEveryLine) {
  const auto& [locale, c] = GetParam();
  test::SampleDrives drives;
  const Folders f{drives.root.path(), drives.a, drives.c, drives.root.path() / kName};
  fs::create_directories(f.named);
  fs::create_directories(f.c / kName);
  std::ofstream(f.named / "BAD.IMG") << "no FAT file system";

  std::vector<std::string> environment = {"LC_ALL=" + std::string(locale.name),
                                          "HOME=" + f.c.string(), "TERM=xterm-256color",
                                          "KOLMINST_DRIVES=" + c.setting(f)};
  if (!locale.utf8) {
    const fs::path locales = f.root / "locales";
    const std::string why = test::MakeLatin1Locale(locales);
    if (!why.empty()) GTEST_SKIP() << why;
    environment.push_back("LOCPATH=" + locales.string());
  }
  std::vector<std::string> argv = {"/bin/sh", "-c", "cd \"$0\" && exec env \"$@\"",
                                   c.workingDirectory(f).string()};
  argv.insert(argv.end(), environment.begin(), environment.end());
  argv.push_back(KOLMINST_BINARY);
  if (c.unattended) argv.push_back("--unattended");
  const test::ProcessResult r = test::RunProcess(argv, 60000);
  ASSERT_TRUE(r.started);
  EXPECT_EQ(r.exitStatus, c.status) << r.err;
  const std::string line = c.line(f, Shown(locale.utf8, c.unattended));
  EXPECT_EQ(r.err.rfind(line, 0), 0u) << "wanted: " << line << "\ngot:    " << r.err;
  // The unattended installation writes UTF-8 in every locale (its German
  // lines hold bytes 80 to 9F there); the rules of UTF-8 hold for it.
  ExpectNoControl(r.err, locale.utf8 || c.unattended);
  ExpectNoControl(r.out, locale.utf8 || c.unattended);
}

INSTANTIATE_TEST_SUITE_P(Messages, OutsideText,
                         ::testing::Combine(::testing::Values(Locale{"C.UTF-8", true},
                                                              Locale{test::kLatin1Locale, false}),
                                            ::testing::ValuesIn(kCases)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).utf8 ? "Utf8" : "Latin1") +
                                  "_" + std::get<1>(info.param).name;
                         });

}  // namespace
}  // namespace kolm
