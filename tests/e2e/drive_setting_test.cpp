// A drive setting the installer cannot use is refused with one line on
// standard error and exit status 2, before anything is drawn.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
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
  EXPECT_EQ(r.exitStatus, 2);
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

// Without HOME and without an entry in the password database there is no
// folder for C:, and the installer never falls back to the host's "/": one
// line names both ways out. The account without an entry is taken on with
// setpriv, which only root can do.
struct HomeCase {
  const char* name;
  const char* home;  // nullptr: not set
  bool refused;
};

class HomeDrive : public ::testing::TestWithParam<HomeCase> {};

TEST_P(HomeDrive, WithoutAnyHomeTheInstallerRefusesToStart) {
  constexpr uid_t kNoEntry = 54321;
  if (::geteuid() != 0) GTEST_SKIP() << "only root can run as an account without an entry";
  if (!std::filesystem::exists("/usr/bin/setpriv")) GTEST_SKIP() << "setpriv is not installed";
  if (::getpwuid(kNoEntry) != nullptr) GTEST_SKIP() << "the account has an entry here";
  const std::vector<std::string> asNoEntry = {
      "/usr/bin/setpriv", "--reuid=" + std::to_string(kNoEntry),
      "--regid=" + std::to_string(kNoEntry), "--clear-groups"};
  std::vector<std::string> probe = asNoEntry;
  probe.insert(probe.end(), {"/usr/bin/test", "-x", KOLMINST_BINARY});
  if (test::RunProcess(probe).exitStatus != 0) {
    GTEST_SKIP() << "the account cannot reach " << KOLMINST_BINARY
                 << " (a folder above it is closed to others)";
  }
  const HomeCase& c = GetParam();
  std::vector<std::string> argv = asNoEntry;
  argv.insert(argv.end(), {"/usr/bin/env", "-u", "HOME", "-u", "KOLMINST_DRIVES"});
  if (c.home != nullptr) argv.push_back(std::string("HOME=") + c.home);
  argv.push_back(KOLMINST_BINARY);
  const test::ProcessResult r = test::RunProcess(argv);
  ASSERT_TRUE(r.started);
  EXPECT_EQ(r.exitStatus, 2);
  EXPECT_EQ(r.out, "") << "nothing drawn";
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  const bool namesHome =
      r.err.find("HOME") != std::string::npos && r.err.find("KOLMINST_DRIVES") != std::string::npos;
  EXPECT_EQ(namesHome, c.refused) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Home, HomeDrive,
                         ::testing::Values(HomeCase{"Unset", nullptr, true},
                                           HomeCase{"Empty", "", true},
                                           // With a home the drives are fine; the
                                           // missing terminal is what refuses it.
                                           HomeCase{"Set", "/tmp", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kolm
