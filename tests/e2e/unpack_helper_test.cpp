// The installer looks for its unpacking helper before it draws anything:
// copied alone it refuses to start with one line naming where it looked;
// beside its helper, or in a bin folder with libexec/kolminst next to it,
// it goes on to its next check (here: standard input is no terminal).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>

#include "support/temp_folder.h"
#include "toolkit/term/process.h"

namespace kolm {
namespace {

namespace fs = std::filesystem;

struct Layout {
  const char* name;
  const char* helperBesideBin;  // where the helper is put, relative to the copy's bin/; or null
};

void PrintTo(const Layout& layout, std::ostream* out) {
  *out << layout.name;
}

class InstallerCopy : public ::testing::TestWithParam<Layout> {};

TEST_P(InstallerCopy, FindsItsHelperOrRefusesToStart) {
  if (fs::exists(KOLM_CONFIGURED_HELPER)) {
    GTEST_SKIP() << "a helper is installed at " << KOLM_CONFIGURED_HELPER
                 << ", where every copy finds it";
  }
  test::TempFolder root;
  const fs::path bin = root.path() / "bin";
  fs::create_directories(bin);
  fs::copy_file(KOLMINST_BINARY, bin / "kolminst");
  if (GetParam().helperBesideBin != nullptr) {
    const fs::path helper = (bin / GetParam().helperBesideBin).lexically_normal();
    fs::create_directories(helper.parent_path());
    fs::copy_file(KOLMINST_UNPACK, helper);
  }

  const test::ProcessResult r = test::RunProcess(
      {"/bin/sh", "-c", "cd \"$0\" && TERM=xterm-256color exec ./kolminst", bin.string()});
  ASSERT_TRUE(r.started);
  EXPECT_EQ(r.exitStatus, 2);
  EXPECT_EQ(r.out, "") << "nothing drawn";
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_EQ(r.err.rfind("kolminst: ", 0), 0u) << r.err;
  if (GetParam().helperBesideBin == nullptr) {
    EXPECT_NE(r.err.find("unpacking helper is missing"), std::string::npos) << r.err;
    for (const fs::path& place :
         {bin / "kolminst-unpack", root.path() / "libexec" / "kolminst" / "kolminst-unpack",
          fs::path(KOLM_CONFIGURED_HELPER)}) {
      EXPECT_NE(r.err.find(place.string()), std::string::npos) << place << " in " << r.err;
    }
  } else {
    EXPECT_EQ(r.err, "kolminst: standard input is not a terminal\n");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, InstallerCopy,
    ::testing::Values(Layout{"Alone", nullptr}, Layout{"BesideItsHelper", "kolminst-unpack"},
                      Layout{"BesideLibexec", "../libexec/kolminst/kolminst-unpack"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kolm
