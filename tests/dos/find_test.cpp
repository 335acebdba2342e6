/*
 * Checks the search by pattern and the directory listing of the DOS layer against a small tree of
 * host files. The fixture builds the tree, tables of probes run one FindFirst each, and two
 * further tests cover relative patterns and ListDirectory. A search that is valid but matches
 * nothing gives an empty name, while a pattern or path that cannot be searched is a failure.
 */
#include "dos/dos_fixture.h"

namespace kolm::dos::testing {
namespace {

// Drive C holds the files KOLM-DAT.EXE, README, README.TXT, SETUP.EXE,
// KOLM\DATA.TXT and the directories KOLM, SUBDIR and SUBDIR.X.
class FindTest : public DosTest {
 protected:
  FindTest() {
    MakeHostDir("c/KOLM");
    MakeHostDir("c/SUBDIR");
    MakeHostDir("c/SUBDIR.X");
    // Two names go beyond the listing above: .hidden.txt must not be found or listed, and
    // lower.txt is found under its host spelling.
    for (const char* name : {"KOLM-DAT.EXE", "README", "README.TXT", "SETUP.EXE", "KOLM/DATA.TXT",
                             ".hidden.txt", "lower.txt"}) {
      MakeHostFile(std::string("c/") + name, "x");
    }
  }
};

// A path of exactly `length` characters: C:\ and names of 8 letters.
Text PathOfLength(std::size_t length) {
  Text path = "C:\\";
  while (path.size() + 9 < length) path += "ABCDEFGH\\";
  // The loop leaves 1 to 9 characters for the last name. For 130 the directories take 129 and one
  // X follows; for 129 they take 120 and nine X follow.
  return path + Text(length - path.size(), 'X');
}

// A probe that expects a failure leaves `found` empty, and it is then not compared.
struct Probe {
  Text pattern;
  int failure;  // 0: no failure, then `found` is the result
  Text found;
};

class FindProbes : public FindTest, public ::testing::WithParamInterface<Probe> {};

TEST_P(FindProbes, FailOnlyWhereDosCannotList) {
  const Probe& c = GetParam();
  // Any value but an empty one will do: it shows that a search without a match really returned an
  // empty name.
  Text found = "untouched";
  EXPECT_EQ(FailureOf([&] { found = dos_.FindFirst(c.pattern); }), c.failure) << c.pattern;
  if (c.failure == 0) {
    EXPECT_EQ(found, c.found) << c.pattern;
  }
}

// The literal with \x01 is split because the B after it would otherwise be read as another hex
// digit. Climbing above the root fails, even through a directory that does not exist.
INSTANTIATE_TEST_SUITE_P(
    Refused, FindProbes,
    ::testing::Values(Probe{"C:\\ABCDEFGHI.TX", 64}, Probe{"C:\\A.B.C", 64}, Probe{"C:\\..", 76},
                      Probe{"C:\\.EXT", 64}, Probe{"C:\\...", 64}, Probe{"C:\\ KOLM", 64},
                      Probe{"C:\\A\x01"
                            "B",
                            64},
                      Probe{"C:\\A\tB", 64}, Probe{"C:\\A\"B", 64}, Probe{"C:\\A+B", 64},
                      Probe{"C:\\A,B", 64}, Probe{"C:\\A:B", 64}, Probe{"C:\\A;B", 64},
                      Probe{"C:\\A<B", 64}, Probe{"C:\\A=B", 64}, Probe{"C:\\A>B", 64},
                      Probe{"C:\\A[B", 64}, Probe{"C:\\A]B", 64}, Probe{"C:\\A|B", 64},
                      Probe{"C:\\A+B\\KOLM", 64}, Probe{"C:\\MISSING\\..\\..\\X", 76},
                      Probe{PathOfLength(130), 76}, Probe{"B:\\X", 68}, Probe{"D:\\X", 71},
                      Probe{"E:\\X", 71}));

// Directories are not matches, so C:\KOLM finds nothing. The .. is worked out on the text of the
// path: MISSING\..\README is found although there is no MISSING. 129 characters are still accepted
// where 130 are refused.
INSTANTIATE_TEST_SUITE_P(
    Accepted, FindProbes,
    ::testing::Values(Probe{"C:\\KOLM\\..", 0, ""}, Probe{"C:\\.", 0, ""},
                      Probe{"C:\\ABCDEFGHI", 0, ""}, Probe{"C:\\ABC.TEXT", 0, ""},
                      Probe{"C:\\MY FILE", 0, ""}, Probe{"C:\\MISSING\\X", 0, ""},
                      Probe{"C:\\MISSING\\..\\README", 0, "README"},
                      Probe{PathOfLength(129), 0, ""}, Probe{"C:\\", 0, ""}, Probe{"C:", 0, ""},
                      Probe{"C:\\KOLM\\", 0, ""}, Probe{"", 0, ""}, Probe{"C:\\KOLM", 0, ""},
                      Probe{"c:\\readme.txt", 0, "README.TXT"},
                      Probe{"C:\\KOLM-DAT.EXEC", 0, "KOLM-DAT.EXE"},  // cut to 8.3
                      Probe{"C:\\LOWER.TXT", 0, "lower.txt"}));

INSTANTIATE_TEST_SUITE_P(
    Wildcards, FindProbes,
    ::testing::Values(Probe{"C:\\*.*", 0, "KOLM-DAT.EXE"}, Probe{"C:\\*", 0, "README"},
                      Probe{"C:\\*.", 0, "README"}, Probe{"C:\\*.TXT", 0, "lower.txt"},
                      Probe{"C:\\R*.TXT", 0, "README.TXT"},
                      Probe{"C:\\?EADME.TXT", 0, "README.TXT"}, Probe{"C:\\README.?", 0, "README"},
                      Probe{"C:\\READM?", 0, "README"}, Probe{"C:\\READ?", 0, ""},
                      Probe{"C:\\*.EX?", 0, "KOLM-DAT.EXE"}, Probe{"C:\\S*.*", 0, "SETUP.EXE"},
                      Probe{"C:\\kolm-d*.exe", 0, "KOLM-DAT.EXE"},
                      Probe{"C:\\RE*ME.TXT", 0, "README.TXT"},  // after * nothing counts
                      Probe{"C:\\KOLM\\*.*", 0, "DATA.TXT"}, Probe{"C:\\SUB*", 0, ""},
                      Probe{"C:\\SUB*.*", 0, ""}, Probe{"C:\\SUBDIR\\*.*", 0, ""},
                      Probe{"C:\\K*\\*.*", 0, ""}, Probe{"C:\\*.hid*", 0, ""}));

TEST_F(FindTest, RelativePatternsUseTheCurrentDirectory) {
  dos_.ChangeDirectory("KOLM");
  EXPECT_EQ(dos_.FindFirst("*.TXT"), "DATA.TXT");
  EXPECT_EQ(dos_.FindFirst("C:D*.*"), "DATA.TXT");
  EXPECT_EQ(dos_.FindFirst("..\\SETUP.*"), "SETUP.EXE");
  // The current directory counts towards the length limit: C:\KOLM\ and 122.
  EXPECT_EQ(FailureOf([&] { dos_.FindFirst(PathOfLength(125).substr(3)); }), 76);
  EXPECT_EQ(FailureOf([&] { dos_.FindFirst(PathOfLength(124).substr(3)); }), 0);
}

TEST_F(FindTest, ListDirectoryShowsVisibleEntriesSorted) {
  const std::vector<DirEntry> entries = dos_.ListDirectory("C:\\");
  // Only names and kinds are compared as a whole, since the stamps depend on when the files were
  // made.
  std::vector<std::pair<Text, bool>> names;
  for (const DirEntry& entry : entries) names.emplace_back(entry.name, entry.directory);
  const std::vector<std::pair<Text, bool>> expected = {
      {"KOLM", true},        {"KOLM-DAT.EXE", false}, {"lower.txt", false}, {"README", false},
      {"README.TXT", false}, {"SETUP.EXE", false},    {"SUBDIR", true},     {"SUBDIR.X", true}};
  EXPECT_EQ(names, expected);
  // Entry 1 is KOLM-DAT.EXE, which the fixture filled with a single byte.
  EXPECT_EQ(entries[1].size, 1);
  EXPECT_TRUE(entries[1].stamp.exact.has_value());
  EXPECT_EQ(FailureOf([&] { dos_.ListDirectory("C:\\MISSING"); }), 76);
  // A file in place of a directory fails like a directory that is missing.
  EXPECT_EQ(FailureOf([&] { dos_.ListDirectory("C:\\README"); }), 76);
  EXPECT_EQ(FailureOf([&] { dos_.ListDirectory("D:\\"); }), 71);
}

}  // namespace
}  // namespace kolm::dos::testing
