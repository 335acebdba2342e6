// A drive setting the installer cannot use is refused with one line on
// standard error and exit status 2, before anything is drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/temp_folder.h"
#include "toolkit/term/process.h"

namespace kolm {
namespace {

struct BadSetting {
  const char* name;
  std::string setting;  // "@" stands for the test's temporary folder
  std::string complaint;
};

class DriveSettingRefused : public ::testing::TestWithParam<BadSetting> {};

TEST_P(DriveSettingRefused, OneLineOnStandardErrorAndStatusTwo) {
  test::TempFolder root;
  std::string setting = GetParam().setting;
  for (std::size_t at; (at = setting.find('@')) != std::string::npos;)
    setting.replace(at, 1, root.path().string());
  // Started from the temporary folder's parent, outside every listed root.
  const test::ProcessResult r = test::RunProcess(
      {"/bin/sh", "-c", "cd / && KOLMINST_DRIVES=\"$0\" exec \"$1\"", setting, KOLMINST_BINARY});
  ASSERT_TRUE(r.started);
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_EQ(r.out, "") << "nothing drawn";
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_EQ(r.err.rfind("kolminst: ", 0), 0u) << r.err;
  EXPECT_NE(r.err.find(GetParam().complaint), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Settings, DriveSettingRefused,
                         ::testing::Values(BadSetting{"RelativeFolder", "A=relative/dir",
                                                      "relative"},
                                           BadSetting{"TwiceTheSameLetter", "C=@;C=@", "C"},
                                           BadSetting{"NoLetter", "=@", "KOLMINST_DRIVES"},
                                           BadSetting{"StartOutsideWhileAIsListed", "A=@",
                                                      "outside every listed drive"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kolm
