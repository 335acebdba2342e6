// Nothing is written through a second name, on both ways of resolving a
// path: a target that is a hard link of a file outside the drive is
// replaced, never written into; a device node, a FIFO or a socket in a
// file's place is refused (75) without being opened at all, as target and
// as source; an entry swapped between the look at it and its open is
// refused before anything is cut or written; no directory or file is made
// in a folder renamed out of the drive meanwhile.
#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "dos/dos_fixture.h"
#include "dos/host_steps.h"
#include "support/device_nodes.h"
#include "support/folder_record.h"
#include "support/open_watch.h"
#include "support/read_only.h"
#include "support/resolutions.h"

namespace kolm::dos::testing {
namespace {

std::string WayName(const ::testing::TestParamInfo<Resolution>& info) {
  return test::ResolutionName(info.param);
}

// C: (<tmp>/c) and A: (<tmp>/a), and a folder beside them, outside every
// drive, that holds KEEP.TXT with a stamp of 1990.
class OutsideDrive : public DosTest {
 protected:
  void Prepare(Resolution way) {
    resolving_.emplace(way);
    MakeHostDir("outside");
    MakeHostFile("outside/KEEP.TXT", "outside bytes");
    MakeHostFile("a/SOURCE.TXT", "the source's bytes");
    const timespec times[2] = {{631152000, 0}, {631152000, 123}};
    for (const char* p : {"outside/KEEP.TXT", "outside"}) {
      ::utimensat(AT_FDCWD, Host(p).c_str(), times, 0);
    }
    outside_ = Outside();
  }
  void TearDown() override { SetHostStepHook(nullptr); }

  std::string Outside() const { return test::FolderRecord(Host("outside")); }
  bool OutsideUntouched() const { return Outside() == outside_; }

  void LinkOutsideAs(const std::string& relative) const {
    fs::create_hard_link(Host("outside/KEEP.TXT"), Host(relative));
  }
  nlink_t LinksOf(const std::string& relative) const {
    struct stat st {};
    ::lstat(Host(relative).c_str(), &st);
    return st.st_nlink;
  }

  // What the copy engine does with a target: created or cut by a
  // sequential open, opened again raw, the source's bytes written, the
  // source's stamp recorded for the close.
  void CopyAsTheEngineDoes(const Text& source, const Text& target) {
    dos_.Open(1, source, OpenMode::BinaryRead);
    const Text bytes = dos_.Read(1, static_cast<std::size_t>(dos_.Length(1)));
    const FileStamp stamp = dos_.GetFileTime(dos_.Handle(1));
    dos_.Open(2, target, OpenMode::Output);
    dos_.Close(2);
    dos_.Open(2, target, OpenMode::Binary);
    dos_.Write(2, bytes);
    dos_.SetFileTime(dos_.Handle(2), stamp);
    dos_.CloseAll();
  }

  std::optional<test::ResolvingBy> resolving_;
  std::string outside_;
};

class SecondNameTest : public OutsideDrive, public ::testing::WithParamInterface<Resolution> {
 protected:
  void SetUp() override { Prepare(GetParam()); }
};

TEST_P(SecondNameTest, AHardLinkedTargetIsReplacedAndTheOtherNameKeepsItsBytesAndStamp) {
  MakeHostDir("c/KOLM");
  LinkOutsideAs("c/KOLM/TARGET.TXT");
  CopyAsTheEngineDoes("A:\\SOURCE.TXT", "C:\\KOLM\\TARGET.TXT");

  EXPECT_EQ(HostContent("c/KOLM/TARGET.TXT"), "the source's bytes");
  EXPECT_EQ(LinksOf("c/KOLM/TARGET.TXT"), 1u);
  EXPECT_EQ(LinksOf("outside/KEEP.TXT"), 1u);
  EXPECT_EQ(dos_.EntryOf("C:\\KOLM\\TARGET.TXT")->stamp.date,
            dos_.EntryOf("A:\\SOURCE.TXT")->stamp.date);
  EXPECT_TRUE(OutsideUntouched()) << Outside();
}

// A file opened for raw updating keeps its bytes when its link is broken:
// the new file starts as the old one was.
TEST_P(SecondNameTest, AHardLinkedFileUpdatedRawStartsWithItsBytes) {
  LinkOutsideAs("c/DATA.TXT");
  dos_.Open(1, "C:\\DATA.TXT", OpenMode::Binary);
  EXPECT_EQ(dos_.Read(1, 8), "outside ");
  dos_.Write(1, "BYTES");
  dos_.Close(1);
  EXPECT_EQ(HostContent("c/DATA.TXT"), "outside BYTES");
  EXPECT_EQ(LinksOf("c/DATA.TXT"), 1u);
  EXPECT_TRUE(OutsideUntouched()) << Outside();
}

// The batch file of the completion, planted as a hard link: written,
// then deleted; the outside file never changes.
TEST_P(SecondNameTest, ABatchFileThatIsAHardLinkIsWrittenAndDeletedWithoutTheOutsideFile) {
  MakeHostDir("c/SPEKTRUM");
  LinkOutsideAs("c/SPEKTRUM/INST-SPR.BAT");
  dos_.ChangeDirectory("C:\\SPEKTRUM");
  dos_.Open(1, "INST-SPR.BAT", OpenMode::Output);
  dos_.Write(1, "@ECHO OFF\r\nCLS\r\nA:\\KOLM-SPR\r\n");
  dos_.Close(1);
  EXPECT_EQ(HostContent("c/SPEKTRUM/INST-SPR.BAT"), "@ECHO OFF\r\nCLS\r\nA:\\KOLM-SPR\r\n");
  dos_.DeleteFile("INST-SPR.BAT");
  EXPECT_FALSE(fs::exists(Host("c/SPEKTRUM/INST-SPR.BAT")));
  EXPECT_TRUE(OutsideUntouched()) << Outside();
}

// A hard-linked file that may not be written fails as it did unlinked,
// and neither of its names changes.
TEST_P(SecondNameTest, AReadOnlyHardLinkedTargetFailsAndKeepsBothNames) {
  LinkOutsideAs("c/TARGET.TXT");
  const test::ReadOnly locked(Host("outside/KEEP.TXT"));
  if (!locked.applied()) GTEST_SKIP() << test::kNoImmutable;
  outside_ = Outside();
  for (const OpenMode mode : {OpenMode::Output, OpenMode::Binary}) {
    EXPECT_EQ(FailureOf([&] { dos_.Open(1, "C:\\TARGET.TXT", mode); }), 75);
  }
  EXPECT_EQ(LinksOf("c/TARGET.TXT"), 2u);
  EXPECT_EQ(HostContent("c/TARGET.TXT"), "outside bytes");
  EXPECT_TRUE(OutsideUntouched()) << Outside();
}

// What stands in a file's place between the look at it and its open (a
// file of one link, "old bytes") is refused by the check on the descriptor
// before anything is cut or written, for every mode.
TEST_P(SecondNameTest, AnEntrySwappedBetweenTheLookAndTheOpenIsNeitherCutNorWritten) {
  const fs::path target = Host("c/TARGET.TXT");
  const struct {
    const char* what;
    std::function<void()> swap;
    std::function<bool()> intact;
  } swaps[] = {
      {"a hard link of the outside file",
       [&] {
         fs::remove(target);
         LinkOutsideAs("c/TARGET.TXT");
       },
       [&] { return HostContent("c/TARGET.TXT") == "outside bytes" && OutsideUntouched(); }},
      {"another file of one link",
       [&] {
         MakeHostFile("c/OTHER.TXT", "other bytes");
         fs::rename(Host("c/OTHER.TXT"), target);
       },
       [&] { return HostContent("c/TARGET.TXT") == "other bytes"; }},
      {"a FIFO",
       [&] {
         fs::remove(target);
         test::MakeFifo(target);
       },
       [&] { return fs::is_fifo(target); }},
  };
  for (const auto& s : swaps) {
    for (const OpenMode mode :
         {OpenMode::Output, OpenMode::Binary, OpenMode::Input, OpenMode::BinaryRead}) {
      SCOPED_TRACE(std::string(s.what) + ", mode " + std::to_string(static_cast<int>(mode)));
      fs::remove(target);
      MakeHostFile("c/TARGET.TXT", "old bytes");
      int swapped = 0;
      SetHostStepHook([&](HostStep step, const std::string& relative) {
        if (step == HostStep::Opening && relative == "TARGET.TXT" && swapped++ == 0) s.swap();
      });
      const int failure = FailureOf([&] {
        dos_.Open(1, "C:\\TARGET.TXT", mode);
        dos_.Write(1, "new bytes");
      });
      SetHostStepHook(nullptr);
      dos_.CloseAll();
      EXPECT_EQ(swapped, 1);
      EXPECT_EQ(failure, 75);
      EXPECT_TRUE(s.intact());
    }
  }
}

// The parent of an entry is renamed out of the drive, and a fresh folder
// made in its place, after the walk and right before the change: the
// change fails as for a path not found, and the folder that went out keeps
// its entries and their bytes. (A directory made there before the check
// and taken back leaves the folder's own last-write time changed.)
TEST_P(SecondNameTest, AParentRenamedAwayRightBeforeAChangeKeepsTheChangeOutOfIt) {
  const struct {
    const char* what;
    std::function<void()> change;
    int failure;
  } cases[] = {
      {"make a directory", [&] { dos_.MakeDirectory("C:\\P\\NEW"); }, 76},
      {"create a file", [&] { dos_.Open(1, "C:\\P\\NEW.TXT", OpenMode::Output); }, 75},
      {"delete a file", [&] { dos_.DeleteFile("C:\\P\\FILE.TXT"); }, 76},
      {"remove a directory", [&] { dos_.RemoveDirectory("C:\\P\\SUB"); }, 76},
      {"replace a hard-linked file", [&] { dos_.Open(1, "C:\\P\\LINKED.TXT", OpenMode::Output); },
       75},
  };
  // The entries below the outside folder, with the bytes of each file.
  const auto entries = [&] {
    std::set<std::string> found;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(Host("outside"))) {
      const std::string name = entry.path().lexically_relative(Host("outside")).string();
      found.insert(entry.is_regular_file() ? name + " " + HostContent("outside/" + name) : name);
    }
    return found;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(Host("c/P"));
    fs::remove_all(Host("outside/P"));
    MakeHostDir("c/P/SUB");
    MakeHostFile("c/P/FILE.TXT", "file");
    LinkOutsideAs("c/P/LINKED.TXT");
    int renamed = 0;
    std::set<std::string> held;
    SetHostStepHook([&](HostStep step, const std::string&) {
      if (step != HostStep::Changing || renamed++ > 0) return;
      fs::rename(Host("c/P"), Host("outside/P"));
      MakeHostDir("c/P");
      held = entries();
    });
    EXPECT_EQ(FailureOf(c.change), c.failure);
    SetHostStepHook(nullptr);
    dos_.CloseAll();
    EXPECT_EQ(renamed, 1);
    EXPECT_EQ(entries(), held);
    EXPECT_TRUE(fs::is_empty(Host("c/P")));
  }
}

// A second thread renames C:\\P out of the drive and makes a fresh C:\\P,
// again and again, while 2,000 directories or files are made in C:\\P. It
// writes down what each folder held the moment it was out; afterwards none
// holds more: nothing was left in a folder made while it lay outside.
TEST_P(SecondNameTest, NothingIsLeftInAFolderRenamedOutOfTheDrive) {
  const struct {
    const char* what;
    std::function<void(const Text& path)> make;
  } cases[] = {
      {"directories", [&](const Text& path) { dos_.MakeDirectory(path); }},
      {"files",
       [&](const Text& path) {
         dos_.Open(1, path, OpenMode::Output);
         dos_.Close(1);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(Host("outside"));
    MakeHostDir("outside");
    MakeHostDir("c/P");
    std::atomic<bool> done{false};
    std::vector<std::pair<fs::path, std::set<std::string>>> renamed;
    std::thread racer([&] {
      for (int j = 0; !done.load(); ++j) {
        const fs::path away = Host("outside/P" + std::to_string(j));
        if (::rename(Host("c/P").c_str(), away.c_str()) != 0) break;
        std::set<std::string> held;
        for (const fs::directory_entry& entry : fs::directory_iterator(away)) {
          held.insert(entry.path().filename().string());
        }
        renamed.emplace_back(away, std::move(held));
        if (::mkdir(Host("c/P").c_str(), 0777) != 0) break;
      }
    });
    for (int k = 0; k < 2000; ++k) {
      FailureOf([&] { c.make("C:\\P\\E" + std::to_string(k)); });
      dos_.CloseAll();
    }
    done = true;
    racer.join();
    ASSERT_FALSE(renamed.empty());
    for (const auto& [away, held] : renamed) {
      for (const fs::directory_entry& entry : fs::directory_iterator(away)) {
        EXPECT_TRUE(held.contains(entry.path().filename().string()))
            << entry.path() << " was made after its folder went out of the drive";
      }
    }
    fs::remove_all(Host("c/P"));
  }
}

INSTANTIATE_TEST_SUITE_P(Resolutions, SecondNameTest,
                         ::testing::ValuesIn(test::AvailableResolutions()), WayName);

// --- Special files in a file's place ---

enum class Special { CharacterDevice, BlockDevice, Fifo, Socket };

struct SpecialFile {
  const char* name;
  Special kind;
};
void PrintTo(const SpecialFile& file, std::ostream* out) {
  *out << file.name;
}

class SpecialFileTest : public OutsideDrive,
                        public ::testing::WithParamInterface<std::tuple<Resolution, SpecialFile>> {
 protected:
  void SetUp() override { Prepare(std::get<0>(GetParam())); }

  Special Kind() const { return std::get<1>(GetParam()).kind; }

  // Makes the special file at the path below the temporary folder; the
  // reason when it cannot be made here.
  std::string Make(const std::string& relative) {
    const fs::path path = Host(relative);
    switch (Kind()) {
      case Special::CharacterDevice:
        return test::MakeNullNode(path) ? "" : test::kNoDeviceNodes;
      case Special::BlockDevice:
        if (::geteuid() != 0) return test::kNoDeviceNodes;
        MakeHostFile("outside/BACKING.IMG", std::string(4096, 'B'));
        outside_ = Outside();
        loop_.emplace(Host("outside/BACKING.IMG"));
        if (!loop_->problem().empty()) return loop_->problem();
        return loop_->MakeNode(path) ? "" : test::kNoDeviceNodes;
      case Special::Fifo:
        return test::MakeFifo(path) ? "" : "cannot make a FIFO here";
      case Special::Socket:
        return test::MakeSocket(path) ? "" : "cannot bind a socket here";
    }
    return "unknown kind";
  }

  std::optional<test::LoopDevice> loop_;
};

TEST_P(SpecialFileTest, AsATargetIsRefusedWithoutBeingOpened) {
  MakeHostDir("c/KOLM");
  if (const std::string reason = Make("c/KOLM/KOLM-HLP.TXT"); !reason.empty()) {
    GTEST_SKIP() << reason;
  }
  test::OpenWatch watch(Host("c/KOLM/KOLM-HLP.TXT"));
  ASSERT_TRUE(watch.watching());
  for (const OpenMode mode : {OpenMode::Output, OpenMode::Binary}) {
    EXPECT_EQ(FailureOf([&] { dos_.Open(1, "C:\\KOLM\\KOLM-HLP.TXT", mode); }), 75);
  }
  EXPECT_EQ(watch.Seen(), "");
  struct stat st {};
  ASSERT_EQ(::lstat(Host("c/KOLM/KOLM-HLP.TXT").c_str(), &st), 0);
  EXPECT_FALSE(S_ISREG(st.st_mode)) << "the special file stays in its place";
  EXPECT_TRUE(OutsideUntouched()) << "a block device writes into its backing file";
}

TEST_P(SpecialFileTest, AsASourceIsRefusedWithoutBeingOpened) {
  if (const std::string reason = Make("a/KOLM-DAT.EXE"); !reason.empty()) GTEST_SKIP() << reason;
  test::OpenWatch watch(Host("a/KOLM-DAT.EXE"));
  ASSERT_TRUE(watch.watching());
  for (const OpenMode mode : {OpenMode::Input, OpenMode::BinaryRead}) {
    EXPECT_EQ(FailureOf([&] { dos_.Open(1, "A:\\KOLM-DAT.EXE", mode); }), 75);
  }
  EXPECT_EQ(watch.Seen(), "");
  EXPECT_FALSE(fs::exists(Host("c/KOLM-DAT.EXE")));
}

const SpecialFile kSpecialFiles[] = {
    {"CharacterDevice", Special::CharacterDevice},
    {"BlockDevice", Special::BlockDevice},
    {"Fifo", Special::Fifo},
    {"Socket", Special::Socket},
};

INSTANTIATE_TEST_SUITE_P(ResolutionsAndKinds, SpecialFileTest,
                         ::testing::Combine(::testing::ValuesIn(test::AvailableResolutions()),
                                            ::testing::ValuesIn(kSpecialFiles)),
                         [](const auto& info) {
                           return std::string(test::ResolutionName(std::get<0>(info.param))) +
                                  std::get<1>(info.param).name;
                         });

}  // namespace
}  // namespace kolm::dos::testing
