// The names a folder drive keeps of its directories: a directory is read
// once for every lookup of a name not spelled as on the host, however many
// files the installer makes in it; what other programs change is seen at
// once; a name kept that is no longer there is never shown; a directory
// changed too lately to be told from a later change by its time is not
// kept; and what is kept stays within its bounds.
#include "dos/name_cache.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dos/dos_fixture.h"
#include "dos/folder_drive.h"

namespace kolm::dos::testing {
namespace {

// C:\KOLM holds 200 files f000.dat to f199.dat, in lower case, so that
// every DOS name of them is looked up among the others.
class NameCacheTest : public DosTest {
 protected:
  NameCacheTest() {
    MakeHostDir("c/KOLM");
    for (int i = 0; i < 200; ++i) MakeHostFile("c/KOLM/" + Name("f", i, ".dat"));
  }

  static std::string Name(const std::string& stem, int i, const std::string& extension) {
    std::string digits = std::to_string(i);
    digits.insert(0, 3 - digits.size(), '0');
    return stem + digits + extension;
  }

  // A Dos whose C: keeps its names as `options` say.
  void UseDrive(NameCache::Options options) {
    DriveTable table = Table();
    drive_ = std::make_shared<FolderDrive>(Host("c"), std::move(options));
    table.drives[2] = drive_;
    dos_ = std::make_unique<Dos>(table);
  }

  // Options that watch C:\KOLM, however small it is.
  static NameCache::Options Watching() {
    NameCache::Options options;
    options.watchFromBytes = 0;
    return options;
  }

  bool Watchable() const {
    const HostFd dir(::open(Host("c/KOLM").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    return NameCache::Watchable(dir.get());
  }

  // The change time of C:\KOLM, shifted by `seconds`.
  timespec ChangedPlus(time_t seconds) const {
    struct stat st {};
    ::stat(Host("c/KOLM").c_str(), &st);
    timespec t = st.st_ctim;
    t.tv_sec += seconds;
    return t;
  }

  // The host name a DOS path finds in C:\KOLM; "" for none.
  std::string Found(const Text& path) {
    const std::optional<DirEntry> entry = dos_->EntryOf(path);
    return entry ? Utf8Of(entry->name) : "";
  }

  std::size_t Reads() const { return drive_->DirectoryReads(); }

  std::shared_ptr<FolderDrive> drive_;
  std::unique_ptr<Dos> dos_;
};

// What the copy engine does for each file, and the completion for its
// directories: every name is new, so every lookup misses the exact
// spelling, and every file made changes the directory.
TEST_F(NameCacheTest, AWatchedDirectoryIsReadOnceForAWholeInstallationIntoIt) {
  if (!Watchable()) GTEST_SKIP() << "no inotify, or the temporary folder is no local file system";
  UseDrive(Watching());
  for (int i = 0; i < 20; ++i) {
    const Text target = "C:\\KOLM\\" + Name("NEW", i, ".TXT");
    EXPECT_FALSE(dos_->FileIdentity(target).has_value());
    dos_->Open(1, target, OpenMode::Output);
    dos_->Close(1);
    dos_->Open(1, target, OpenMode::Binary);
    dos_->Write(1, "bytes");
    dos_->Close(1);
  }
  dos_->MakeDirectory("C:\\KOLM\\ERGEBNIS");
  dos_->MakeDirectory("C:\\KOLM\\SPEKTRUM");
  EXPECT_EQ(Found("C:\\KOLM\\F007.DAT"), "f007.dat");
  EXPECT_EQ(Found("C:\\KOLM\\new007.txt"), "NEW007.TXT");  // its own file, in another case
  EXPECT_EQ(Found("C:\\KOLM\\ergebnis"), "ERGEBNIS");
  EXPECT_EQ(Reads(), 1u);
  EXPECT_EQ(HostContent("c/KOLM/NEW019.TXT"), "bytes");
}

// Another program changes the directory after it was read: created,
// removed, renamed and replaced names are found as they are now.
TEST_F(NameCacheTest, WhatAnotherProgramChangesIsSeenAtOnce) {
  struct Mode {
    const char* what;
    NameCache::Options options;
  };
  std::vector<Mode> modes = {{"by the change time, with the real clock", {}}};
  modes[0].options.watch = false;
  if (Watchable()) modes.push_back({"watched", Watching()});
  const struct {
    const char* what;
    std::function<void()> change;
    Text path;
    std::string found;
  } changes[] = {
      {"created", [&] { MakeHostFile("c/KOLM/other.txt"); }, "C:\\KOLM\\OTHER.TXT", "other.txt"},
      {"removed", [&] { fs::remove(Host("c/KOLM/f001.dat")); }, "C:\\KOLM\\F001.DAT", ""},
      {"renamed", [&] { fs::rename(Host("c/KOLM/f002.dat"), Host("c/KOLM/g002.dat")); },
       "C:\\KOLM\\G002.DAT", "g002.dat"},
      {"renamed away", [&] { fs::rename(Host("c/KOLM/f003.dat"), Host("c/KOLM/.hidden")); },
       "C:\\KOLM\\F003.DAT", ""},
      {"another spelling",
       [&] {
         fs::remove(Host("c/KOLM/f004.dat"));
         MakeHostFile("c/KOLM/F004.dat");
       },
       "C:\\KOLM\\F004.DAT", "F004.dat"},
  };
  for (const Mode& mode : modes) {
    SCOPED_TRACE(mode.what);
    fs::remove_all(Host("c/KOLM"));
    MakeHostDir("c/KOLM");
    for (int i = 0; i < 200; ++i) MakeHostFile("c/KOLM/" + Name("f", i, ".dat"));
    UseDrive(mode.options);
    ASSERT_EQ(Found("C:\\KOLM\\F000.DAT"), "f000.dat");  // read now
    for (const auto& c : changes) {
      SCOPED_TRACE(c.what);
      c.change();
      EXPECT_EQ(Found(c.path), c.found);
    }
  }
}

// The change-time rule on its own, with the clock set: a directory whose
// change time lies within two seconds of now is read for every lookup; one
// further back is kept, and what it keeps is checked on the host before it
// is shown.
TEST_F(NameCacheTest, ByTheChangeTimeADirectoryChangedLatelyIsNotKept) {
  for (const time_t since : {0, 1, 2}) {
    SCOPED_TRACE(since);
    NameCache::Options options;
    options.watch = false;
    options.now = [&, since] { return ChangedPlus(since); };
    UseDrive(options);
    EXPECT_EQ(Found("C:\\KOLM\\NONE.TXT"), "");
    MakeHostFile("c/KOLM/none.txt");  // within the tick of a coarse clock, maybe
    EXPECT_EQ(Found("C:\\KOLM\\NONE.TXT"), "none.txt");
    EXPECT_EQ(Reads(), 2u);
    fs::remove(Host("c/KOLM/none.txt"));
  }
}

TEST_F(NameCacheTest, ByTheChangeTimeASettledDirectoryIsKeptAndItsHitsChecked) {
  NameCache::Options options;
  options.watch = false;
  const timespec later = ChangedPlus(10);
  options.now = [later] { return later; };
  UseDrive(options);
  EXPECT_EQ(Found("C:\\KOLM\\F005.DAT"), "f005.dat");
  EXPECT_EQ(Found("C:\\KOLM\\F006.DAT"), "f006.dat");
  EXPECT_EQ(Reads(), 1u);
  // Gone behind the drive's back, whether or not the directory's time
  // moved: never shown.
  fs::remove(Host("c/KOLM/f005.dat"));
  EXPECT_EQ(Found("C:\\KOLM\\F005.DAT"), "");
  dos_->Open(1, "C:\\KOLM\\F005.DAT", OpenMode::Output);  // made anew, with its DOS name
  dos_->Close(1);
  EXPECT_TRUE(fs::exists(Host("c/KOLM/F005.DAT")));
  EXPECT_FALSE(fs::exists(Host("c/KOLM/f005.dat")));
  fs::rename(Host("c/KOLM/f006.dat"), Host("c/KOLM/F006.DAT"));
  EXPECT_EQ(Found("C:\\KOLM\\f006.dat"), "F006.DAT");
}

// At most so many names and directories: a directory with more names than
// the bound is read for each lookup, and the least recently used directory
// makes room for another.
TEST_F(NameCacheTest, WhatIsKeptStaysWithinItsBounds) {
  if (!Watchable()) GTEST_SKIP() << "no inotify, or the temporary folder is no local file system";
  for (const char* d : {"c/ONE", "c/TWO", "c/THREE"}) {
    MakeHostDir(d);
    MakeHostFile(std::string(d) + "/x.txt");
  }
  NameCache::Options options = Watching();
  options.maxNames = 100;
  options.maxDirectories = 2;
  UseDrive(options);
  EXPECT_EQ(Found("C:\\KOLM\\F010.DAT"), "f010.dat");
  EXPECT_EQ(Found("C:\\KOLM\\F011.DAT"), "f011.dat");
  EXPECT_EQ(Reads(), 2u) << "200 names are more than the bound";
  const std::vector<std::pair<Text, std::size_t>> lookups = {
      {"C:\\ONE\\X.TXT", 3},   {"C:\\TWO\\X.TXT", 4}, {"C:\\ONE\\X.TXT", 4},
      {"C:\\THREE\\X.TXT", 5}, {"C:\\ONE\\X.TXT", 5}, {"C:\\TWO\\X.TXT", 6},
  };
  for (const auto& [path, reads] : lookups) {
    EXPECT_EQ(Found(path), "x.txt") << Utf8Of(path);
    EXPECT_EQ(Reads(), reads) << Utf8Of(path);
  }
}

}  // namespace
}  // namespace kolm::dos::testing

namespace kolm::dos::testing {
namespace {

// The inotify instances this process holds.
int InotifyInstances() {
  int count = 0;
  std::error_code error;
  for (const auto& fd : fs::directory_iterator("/proc/self/fd", error)) {
    const fs::path target = fs::read_symlink(fd.path(), error);
    if (!error && target == "anon_inode:inotify") ++count;
  }
  return count;
}

// A directory is watched only where its size says a read of it is dear:
// the sample's directories make no inotify instance (whose closing costs
// the process a grace period of the kernel at its end), one of thousands
// of names does.
TEST_F(NameCacheTest, OnlyALargeDirectoryIsWatched) {
  if (!Watchable()) GTEST_SKIP() << "no inotify, or the temporary folder is no local file system";
  const int before = InotifyInstances();
  UseDrive({});
  EXPECT_EQ(Found("C:\\KOLM\\F007.DAT"), "f007.dat");
  EXPECT_EQ(InotifyInstances(), before) << "200 names";
  MakeHostDir("c/BIG");
  for (int i = 0; i < 4000; ++i) MakeHostFile("c/BIG/many" + std::to_string(i) + ".dat");
  struct stat st {};
  ASSERT_EQ(::stat(Host("c/BIG").c_str(), &st), 0);
  if (st.st_size < NameCache::Options{}.watchFromBytes) {
    GTEST_SKIP() << "this file system gives a directory of 4,000 names " << st.st_size << " bytes";
  }
  EXPECT_EQ(Found("C:\\BIG\\MANY123.DAT"), "many123.dat");
  EXPECT_EQ(InotifyInstances(), before + 1);
  EXPECT_EQ(Found("C:\\BIG\\MANY124.DAT"), "many124.dat");
  EXPECT_EQ(Reads(), 2u) << "the large directory is read once";
}

}  // namespace
}  // namespace kolm::dos::testing
