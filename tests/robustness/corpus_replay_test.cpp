// Every file of the fuzzers' corpora (fuzz/corpus/<target>/) through the
// same property check the fuzzer runs, so that each normal test run covers
// the interesting cases without clang.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/checks/archive_check.h"
#include "fuzz/checks/command_check.h"
#include "fuzz/checks/confinement_check.h"
#include "fuzz/checks/drives_check.h"
#include "fuzz/checks/fat_image_check.h"
#include "fuzz/checks/keys_check.h"
#include "fuzz/checks/layout_check.h"
#include "fuzz/checks/path_check.h"
#include "fuzz/checks/record_stream_check.h"

namespace kolm {
namespace {

namespace fs = std::filesystem;

fs::path CorpusOf(const std::string& target) {
  return fs::path(KOLM_TEST_DATA) / ".." / "fuzz" / "corpus" / target;
}

// Runs the check over every file of the target's corpus; returns how many.
int Replay(const std::string& target,
           const std::function<fuzz::Findings(std::string_view)>& check) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(CorpusOf(target)))
    if (entry.is_regular_file()) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(in), {});
    const fuzz::Findings findings = check(bytes);
    EXPECT_TRUE(findings.ok()) << file.filename().string() << ":\n" << findings.text();
  }
  return static_cast<int>(files.size());
}

TEST(CorpusReplay, PathValidation) {
  fuzz::PathFixture fixture;
  EXPECT_GE(Replay("path_validation",
                   [&](std::string_view in) { return fuzz::CheckPathValidation(fixture, in); }),
            10);
}

TEST(CorpusReplay, LabelLayout) {
  EXPECT_GE(Replay("label_layout", fuzz::CheckLabelLayout), 10);
}

TEST(CorpusReplay, KeyDecoding) {
  EXPECT_GE(Replay("key_decoding", fuzz::CheckKeyDecoding), 10);
}

TEST(CorpusReplay, CommandLine) {
  EXPECT_GE(Replay("command_line", fuzz::CheckCommandLine), 10);
}

TEST(CorpusReplay, DriveSetting) {
  const fuzz::DrivesFixture fixture;
  EXPECT_GE(Replay("drive_setting",
                   [&](std::string_view in) { return fuzz::CheckDriveSetting(fixture, in); }),
            10);
}

TEST(CorpusReplay, FatImage) {
  EXPECT_GE(Replay("fat_image", fuzz::CheckFatImage), 5);
}

TEST(CorpusReplay, ArchiveEntries) {
  // The check's own rule for names DOS can reach.
  for (const char* good : {"A", "KOLM-DAT.EXE", "M\xC3\x84RZ.SPC", "COM5", "$X$.~", "CONSOLE"})
    EXPECT_EQ(fuzz::DosReachProblem(good), "") << good;
  for (const char* bad : {"", "CON", "con.txt", "CLOCK$.X", "LONGNAME.TEXT", "LANGNAMEN", "A.B.C",
                          "A.", ".A", "MIT LEER", "A+B", "\xE2\x82\xAC", "\xFF"})
    EXPECT_NE(fuzz::DosReachProblem(bad), "") << bad;
  fuzz::ArchiveFixture fixture;
  EXPECT_GE(Replay("archive_entries",
                   [&](std::string_view in) { return fuzz::CheckArchiveEntries(fixture, in); }),
            10);
}

TEST(CorpusReplay, RecordStream) {
  fuzz::RecordStreamFixture fixture;
  EXPECT_GE(Replay("record_stream",
                   [&](std::string_view in) { return fuzz::CheckRecordStream(fixture, in); }),
            10);
}

TEST(CorpusReplay, Confinement) {
  const fuzz::ConfinementFixture fixture;
  EXPECT_GE(Replay("confinement",
                   [&](std::string_view in) { return fuzz::CheckConfinement(fixture, in); }),
            10);
}

// The checks themselves catch what they are meant to: a broken rewrite
// and a broken name are found.
TEST(PropertyChecks, RecogniseNonCanonicalPaths) {
  EXPECT_EQ(fuzz::CanonicalProblem("C:\\KOLM-DAT\\"), "");
  EXPECT_EQ(fuzz::CanonicalProblem("C:\\"), "");
  for (const char* bad : {"C:KOLM\\", "C:\\KOLM", "C:\\A\\\\B\\", "C:\\ABCDEFGHI\\", "C:\\A.B.C\\",
                          "C:\\ABC.TEXT\\", "C:\\MY DIR\\", "1:\\", "C:\\M\x84RZ\\"})
    EXPECT_NE(fuzz::CanonicalProblem(bad), "") << bad;
}

TEST(PropertyChecks, ReferenceDecodingOfCharacters) {
  // ä, a stray continuation byte, an overlong slash, a surrogate, a cut-off
  // euro sign at the end.
  const std::vector<char32_t> chars =
      fuzz::CharactersOf("\xC3\xA4x\x80y\xC0\xAFz\xED\xA0\x80w\xE2\x82", true);
  EXPECT_EQ(chars, (std::vector<char32_t>{0xE4, 'x', 'y', 'z', 'w'}));
}

}  // namespace
}  // namespace kolm
