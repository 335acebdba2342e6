// Host symbolic links below a drive's root, on both ways of resolving a
// path (the kernel's openat2 and the walk): a link that leads out of the
// drive is an entry that is not there, one inside is followed for reading
// and for directories, and a file that is written is never written through
// a link. Nothing outside the drive ever changes. The same cases run
// against the beneath primitive itself.
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <ostream>
#include <thread>
#include <utility>

#include "dos/beneath.h"
#include "dos/dos_fixture.h"
#include "support/folder_record.h"

namespace kolm::dos::testing {
namespace {

// The drive C: (<tmp>/c) and a folder beside it (<tmp>/outside):
//   outside/FILE.TXT, outside/SUB/
//   c/INSIDE/FILE.TXT, c/DEEP/
//   c/ABSDIR -> <tmp>/outside        c/ABSFILE.TXT -> <tmp>/outside/FILE.TXT
//   c/RELDIR -> ../outside           c/RELFILE.TXT -> ../outside/FILE.TXT
//   c/INDIR -> INSIDE                c/INFILE.TXT -> INSIDE/FILE.TXT
//   c/INABS -> <tmp>/c/INSIDE        (absolute, so not followed though inside)
//   c/DANGLE -> MISSING              c/DANGLE.TXT -> NOWHERE.TXT
//   c/DEEP/UP -> ../../outside       c/DEEP/BACK -> ../INSIDE
//   c/LOOP -> LOOP
//   c/UPIN -> ../INSIDE              (above the root, then a name the root holds)
//   c/ROOTED -> /INSIDE              (absolute; counted from the root it would be inside)
// The last two lead nowhere on the host, but a resolution that stopped ".."
// at the root, or read an absolute link from the root, would reach
// c/INSIDE through them.
class LinkDrive : public DosTest {
 protected:
  void Prepare(Resolution way) {
    if (way == Resolution::Kernel && !KernelResolutionAvailable()) {
      GTEST_SKIP() << "the kernel does not let openat2 be called here";
    }
    ForceWalk(way == Resolution::Walk);
    ASSERT_EQ(ActiveResolution(), way);
    MakeHostDir("outside/SUB");
    MakeHostFile("outside/FILE.TXT", "outside bytes");
    for (const char* p : {"outside/FILE.TXT", "outside/SUB", "outside"}) {
      const timespec times[2] = {{631152000, 0}, {631152000, 123}};  // 1990
      ::utimensat(AT_FDCWD, Host(p).c_str(), times, 0);
    }
    outside_ = Outside();
    BuildDrive();
  }
  void TearDown() override { ForceWalk(false); }

  void BuildDrive() const {
    fs::remove_all(Host("c"));
    MakeHostDir("c/INSIDE");
    MakeHostDir("c/DEEP");
    MakeHostFile("c/INSIDE/FILE.TXT", "inside");
    const std::pair<const char*, std::string> links[] = {
        {"c/ABSDIR", Host("outside").string()},
        {"c/RELDIR", "../outside"},
        {"c/INDIR", "INSIDE"},
        {"c/INABS", Host("c/INSIDE").string()},
        {"c/DANGLE", "MISSING"},
        {"c/ABSFILE.TXT", Host("outside/FILE.TXT").string()},
        {"c/RELFILE.TXT", "../outside/FILE.TXT"},
        {"c/INFILE.TXT", "INSIDE/FILE.TXT"},
        {"c/DANGLE.TXT", "NOWHERE.TXT"},
        {"c/DEEP/UP", "../../outside"},
        {"c/DEEP/BACK", "../INSIDE"},
        {"c/LOOP", "LOOP"},
        {"c/UPIN", "../INSIDE"},
        {"c/ROOTED", "/INSIDE"},
    };
    for (const auto& [link, target] : links) fs::create_symlink(target, Host(link));
  }

  std::string Outside() const { return test::FolderRecord(Host("outside")); }
  bool OutsideUntouched() const { return Outside() == outside_; }

  // Every entry below the temporary folder ("c/INSIDE/FILE.TXT"), a link as
  // itself, with its device and inode.
  using Entries = std::map<std::string, std::pair<dev_t, ino_t>>;
  Entries HostEntries() const {
    Entries entries;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(tmp_.path())) {
      struct stat st {};
      if (::lstat(entry.path().c_str(), &st) == 0) {
        entries[entry.path().lexically_relative(tmp_.path()).string()] = {st.st_dev, st.st_ino};
      }
    }
    return entries;
  }
  // The name of the entry with this device and inode; "?" for none of them.
  std::string EntryNamed(dev_t device, ino_t inode) const {
    for (const auto& [name, id] : HostEntries())
      if (id == std::pair(device, inode)) return name;
    return "?";
  }
  // The name of the entry an open descriptor is.
  std::string EntryNameOf(int fd) const {
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) return "?";
    return EntryNamed(st.st_dev, st.st_ino);
  }

  std::string outside_;
};

enum class Action {
  Read,
  ReadForProgram,
  Write,
  Update,
  MakeDir,
  ChangeDir,
  List,
  Delete,
  RemoveDir
};

// What a case reaches: the host entry below the temporary folder, or the
// error it is refused with.
struct Reach {
  std::string entry;
  int error = 0;
  bool operator==(const Reach&) const = default;
};
Reach At(std::string entry) {
  return {std::move(entry), 0};
}
Reach Refused(int error) {
  return {"", error};
}
std::ostream& operator<<(std::ostream& out, const Reach& reach) {
  if (reach.error == 0) return out << reach.entry;
  const char* name = ::strerrorname_np(reach.error);
  return out << "refused with " << (name != nullptr ? name : std::to_string(reach.error));
}

// A case of the table: a DOS operation on a path, the failure it ends in
// (0: done) and what it reaches when done; and what the beneath primitive
// reaches for the same path, with the flags the DOS layer opens it with for
// that operation.
struct LinkCase {
  const char* what;
  Action action;
  Text path;
  int failure;
  Reach reach;  // through the primitive; a done case reaches this through the DOS layer too
};

const std::vector<LinkCase>& LinkCases() {
  const Reach kOut = Refused(EXDEV), kLink = Refused(ELOOP), kMissing = Refused(ENOENT);
  const Reach kInsideFile = At("c/INSIDE/FILE.TXT"), kInside = At("c/INSIDE");
  static const std::vector<LinkCase> cases = {
      // Reading: an intermediate directory, then the last name.
      {"absolute link out, directory", Action::Read, "C:\\ABSDIR\\FILE.TXT", 75, kOut},
      {"relative link out, directory", Action::Read, "C:\\RELDIR\\FILE.TXT", 75, kOut},
      {"link inside, directory", Action::Read, "C:\\INDIR\\FILE.TXT", 0, kInsideFile},
      {"absolute link into the drive", Action::Read, "C:\\INABS\\FILE.TXT", 75, kOut},
      {"dangling link, directory", Action::Read, "C:\\DANGLE\\FILE.TXT", 75, kMissing},
      {"link climbing out from below", Action::Read, "C:\\DEEP\\UP\\FILE.TXT", 75, kOut},
      {"link through .. staying inside", Action::Read, "C:\\DEEP\\BACK\\FILE.TXT", 0, kInsideFile},
      {"link climbing out and back in", Action::Read, "C:\\UPIN\\FILE.TXT", 75, kOut},
      {"absolute link named from the root", Action::Read, "C:\\ROOTED\\FILE.TXT", 75, kOut},
      {"absolute link out, file", Action::Read, "C:\\ABSFILE.TXT", 75, kOut},
      {"relative link out, file", Action::Read, "C:\\RELFILE.TXT", 75, kOut},
      {"link inside, file", Action::Read, "C:\\INFILE.TXT", 0, kInsideFile},
      {"dangling link, file", Action::Read, "C:\\DANGLE.TXT", 75, kMissing},
      {"loop of links", Action::Read, "C:\\LOOP\\FILE.TXT", 75, kLink},
      {"program, link out", Action::ReadForProgram, "C:\\RELFILE.TXT", 75, kOut},
      {"program, link out, directory", Action::ReadForProgram, "C:\\ABSDIR\\FILE.TXT", 75, kOut},
      {"program, link inside", Action::ReadForProgram, "C:\\INFILE.TXT", 0, kInsideFile},
      // Writing: through a directory link, and a link as the file itself,
      // which is never written through, even inside.
      {"write, absolute link out, directory", Action::Write, "C:\\ABSDIR\\NEW.TXT", 75, kOut},
      {"write, relative link out, directory", Action::Write, "C:\\RELDIR\\NEW.TXT", 75, kOut},
      {"write, existing file behind a link out", Action::Write, "C:\\ABSDIR\\FILE.TXT", 75, kOut},
      {"write, link inside, directory", Action::Write, "C:\\INDIR\\NEW.TXT", 0,
       At("c/INSIDE/NEW.TXT")},
      {"write, link climbing out", Action::Write, "C:\\DEEP\\UP\\NEW.TXT", 75, kOut},
      {"write, link climbing out and back in", Action::Write, "C:\\UPIN\\NEW.TXT", 75, kOut},
      {"write, absolute link out, file", Action::Write, "C:\\ABSFILE.TXT", 75, kLink},
      {"write, relative link out, file", Action::Write, "C:\\RELFILE.TXT", 75, kLink},
      {"write, link inside, file", Action::Write, "C:\\INFILE.TXT", 75, kLink},
      {"write, dangling link, file", Action::Write, "C:\\DANGLE.TXT", 75, kLink},
      {"update, relative link out, file", Action::Update, "C:\\RELFILE.TXT", 75, kLink},
      {"update, dangling link, file", Action::Update, "C:\\DANGLE.TXT", 75, kLink},
      {"update, link inside, file", Action::Update, "C:\\INFILE.TXT", 75, kLink},
      // Creating directories (the primitive opens the directory that is to
      // hold the new one, and the new one is made there).
      {"make, absolute link out, directory", Action::MakeDir, "C:\\ABSDIR\\NEW", 76, kOut},
      {"make, relative link out, directory", Action::MakeDir, "C:\\RELDIR\\NEW", 76, kOut},
      {"make, link climbing out", Action::MakeDir, "C:\\DEEP\\UP\\NEW", 76, kOut},
      {"make, absolute link named from the root", Action::MakeDir, "C:\\ROOTED\\NEW", 76, kOut},
      {"make, dangling link, directory", Action::MakeDir, "C:\\DANGLE\\NEW", 76, kMissing},
      {"make, link inside, directory", Action::MakeDir, "C:\\INDIR\\NEW", 0, At("c/INSIDE/NEW")},
      {"make where a link out stands", Action::MakeDir, "C:\\ABSDIR", 75, Refused(EEXIST)},
      {"make where a dangling link stands", Action::MakeDir, "C:\\DANGLE", 75, Refused(EEXIST)},
      // Changing into directories.
      {"change, absolute link out", Action::ChangeDir, "C:\\ABSDIR", 76, kOut},
      {"change, relative link out", Action::ChangeDir, "C:\\RELDIR\\SUB", 76, kOut},
      {"change, absolute link into the drive", Action::ChangeDir, "C:\\INABS", 76, kOut},
      {"change, link climbing out and back in", Action::ChangeDir, "C:\\UPIN", 76, kOut},
      {"change, absolute link named from the root", Action::ChangeDir, "C:\\ROOTED", 76, kOut},
      {"change, dangling link", Action::ChangeDir, "C:\\DANGLE", 76, kMissing},
      {"change, loop of links", Action::ChangeDir, "C:\\LOOP", 76, kLink},
      {"change, link to a file", Action::ChangeDir, "C:\\INFILE.TXT", 76, Refused(ENOTDIR)},
      {"change, link inside", Action::ChangeDir, "C:\\INDIR", 0, kInside},
      {"change, link through .. inside", Action::ChangeDir, "C:\\DEEP\\BACK", 0, kInside},
      // Listings.
      {"list, absolute link out", Action::List, "C:\\ABSDIR", 76, kOut},
      {"list, relative link out", Action::List, "C:\\RELDIR", 76, kOut},
      {"list, dangling link", Action::List, "C:\\DANGLE", 76, kMissing},
      {"list, link inside", Action::List, "C:\\INDIR", 0, kInside},
      // Deleting: a link DOS cannot see is not there to delete; a link
      // inside goes itself, what it names stays. The primitive opens the
      // name itself, the link and not what it names.
      {"delete, absolute link out", Action::Delete, "C:\\ABSFILE.TXT", 76, At("c/ABSFILE.TXT")},
      {"delete, file behind a link out", Action::Delete, "C:\\RELDIR\\FILE.TXT", 76, kOut},
      {"delete, dangling link", Action::Delete, "C:\\DANGLE.TXT", 76, At("c/DANGLE.TXT")},
      {"delete, link inside", Action::Delete, "C:\\INFILE.TXT", 0, At("c/INFILE.TXT")},
      {"remove, link out", Action::RemoveDir, "C:\\ABSDIR", 76, Refused(ENOTDIR)},
      {"remove, below a link out", Action::RemoveDir, "C:\\RELDIR\\SUB", 76, kOut},
  };
  return cases;
}

// The host path below C:\ of a case's DOS path (its names are the host's).
std::string HostPathOf(const Text& dosPath) {
  std::string path = Utf8Of(dosPath.substr(3));
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

class LinkTest : public LinkDrive, public ::testing::WithParamInterface<Resolution> {
 protected:
  void SetUp() override { Prepare(GetParam()); }

  // Carries a case out through a Dos: its failure, and for a done case the
  // entry it acted on (the file it opened, the directory it made, changed
  // into or listed, the entry it removed).
  std::pair<int, Reach> ThroughDos(Dos& dos, const LinkCase& c) const {
    Reach reached;
    const auto before = HostEntries();
    const int failure = FailureOf([&] {
      switch (c.action) {
        case Action::Read:
          dos.Open(1, c.path, OpenMode::Input);
          dos.Read(1, static_cast<std::size_t>(dos.Length(1)));
          reached = At(EntryNameOf(dos.HostDescriptor(1)));
          break;
        case Action::ReadForProgram:
          dos.Open(1, c.path, OpenMode::BinaryRead);
          reached = At(EntryNameOf(dos.HostDescriptor(1)));
          break;
        case Action::Write:
          dos.Open(1, c.path, OpenMode::Output);
          dos.Write(1, "new bytes");
          reached = At(EntryNameOf(dos.HostDescriptor(1)));
          break;
        case Action::Update:
          dos.Open(1, c.path, OpenMode::Binary);
          dos.Write(1, "new bytes");
          reached = At(EntryNameOf(dos.HostDescriptor(1)));
          break;
        case Action::MakeDir:
          dos.MakeDirectory(c.path);
          reached = At(OnlyChange(HostEntries(), before));
          break;
        case Action::ChangeDir:
          dos.ChangeDirectory(c.path);
          reached = At(EntryNameOf(dos.OpenCurrentDirectory().get()));
          break;
        case Action::List: {
          dos.ListDirectory(c.path);
          // A listing leaves no descriptor; the identity of its path stands
          // for it.
          const std::optional<FileId> id = dos.FileIdentity(c.path);
          reached = At(id ? EntryNamed(id->device, id->inode) : "?");
          break;
        }
        case Action::Delete:
          dos.DeleteFile(c.path);
          reached = At(OnlyChange(before, HostEntries()));
          break;
        case Action::RemoveDir:
          dos.RemoveDirectory(c.path);
          reached = At(OnlyChange(before, HostEntries()));
          break;
      }
      dos.CloseAll();
    });
    return {failure, reached};
  }

  // The one entry of `more` that `fewer` lacks; "?" unless there is exactly one.
  static std::string OnlyChange(const Entries& more, const Entries& fewer) {
    std::vector<std::string> extra;
    for (const auto& [name, id] : more)
      if (!fewer.contains(name)) extra.push_back(name);
    return extra.size() == 1 ? extra.front() : "?";
  }
};

TEST_P(LinkTest, EachCaseFailsAsAMissingEntryOrReachesItsEntryInside) {
  for (const LinkCase& c : LinkCases()) {
    SCOPED_TRACE(c.what);
    BuildDrive();
    Dos dos(Table());
    const auto [failure, reached] = ThroughDos(dos, c);
    EXPECT_EQ(failure, c.failure) << Utf8Of(c.path);
    if (c.failure == 0) {
      ASSERT_EQ(c.reach.error, 0) << "a done case names the entry it reaches";
      EXPECT_EQ(reached, c.reach) << Utf8Of(c.path);
    }
    EXPECT_TRUE(OutsideUntouched()) << Utf8Of(c.path) << "\n" << Outside();
  }
  // What the cases inside did, they did inside.
  EXPECT_EQ(HostContent("c/INSIDE/FILE.TXT"), "inside");
}

TEST_P(LinkTest, ALinkInsideIsFollowedForReadingAndForDirectories) {
  dos_.Open(1, "C:\\INFILE.TXT", OpenMode::Input);
  EXPECT_EQ(dos_.Read(1, 6), "inside");
  dos_.Close(1);
  dos_.Open(1, "C:\\INDIR\\NEW.TXT", OpenMode::Output);
  dos_.Write(1, "new");
  dos_.Close(1);
  EXPECT_EQ(HostContent("c/INSIDE/NEW.TXT"), "new");
  dos_.ChangeDirectory("C:\\INDIR");
  EXPECT_EQ(dos_.CurrentDirectory(), "C:\\INDIR");  // the name DOS was given
  EXPECT_TRUE(IsHostEntry(dos_.OpenCurrentDirectory().get(), "c/INSIDE"));
  EXPECT_EQ(dos_.FileIdentity("C:\\INFILE.TXT"), dos_.FileIdentity("C:\\INSIDE\\FILE.TXT"));
  dos_.Open(1, "file.txt", OpenMode::BinaryRead);
  EXPECT_EQ(dos_.Read(1, 6), "inside");
  dos_.Close(1);
  EXPECT_TRUE(OutsideUntouched());
}

TEST_P(LinkTest, ListingsAndSearchesShowOnlyWhatTheDriveHolds) {
  std::vector<std::pair<Text, bool>> listed;
  for (const DirEntry& entry : dos_.ListDirectory("C:\\")) {
    listed.emplace_back(entry.name, entry.directory);
  }
  const std::vector<std::pair<Text, bool>> expected = {
      {"DEEP", true}, {"INDIR", true}, {"INFILE.TXT", false}, {"INSIDE", true}};
  EXPECT_EQ(listed, expected);
  std::vector<Text> deep;
  for (const DirEntry& entry : dos_.ListDirectory("C:\\DEEP")) deep.push_back(entry.name);
  EXPECT_EQ(deep, std::vector<Text>{"BACK"});
  EXPECT_EQ(dos_.FindFirst("C:\\*.TXT"), "INFILE.TXT");
  EXPECT_EQ(dos_.FindFirst("C:\\ABSFILE.TXT"), "");
  EXPECT_EQ(dos_.FindFirst("C:\\RELDIR\\*.*"), "");
  EXPECT_FALSE(dos_.EntryOf("C:\\RELFILE.TXT").has_value());
  EXPECT_FALSE(dos_.EntryOf("C:\\ABSDIR").has_value());
  EXPECT_FALSE(dos_.FileIdentity("C:\\ABSFILE.TXT").has_value());
  ASSERT_TRUE(dos_.EntryOf("C:\\INDIR").has_value());
  EXPECT_TRUE(dos_.EntryOf("C:\\INDIR")->directory);
}

// Between two operations the directory the installer stands in is swapped
// for a link to the outside: the next write, relative to the current
// directory, finds no such directory and goes nowhere.
TEST_P(LinkTest, ADirectorySwappedForALinkBetweenTwoOperationsNeverRedirectsAWrite) {
  MakeHostDir("c/KOLM");
  dos_.ChangeDirectory("C:\\KOLM");
  dos_.Open(1, "FIRST.TXT", OpenMode::Output);
  dos_.Close(1);
  fs::rename(Host("c/KOLM"), Host("c/KOLM.OLD"));
  fs::create_directory_symlink("../outside", Host("c/KOLM"));
  EXPECT_EQ(FailureOf([&] { dos_.Open(1, "SECOND.TXT", OpenMode::Output); }), 75);
  EXPECT_EQ(FailureOf([&] { dos_.MakeDirectory("NEW"); }), 76);
  EXPECT_EQ(FailureOf([&] { dos_.OpenCurrentDirectory(); }), 76);
  EXPECT_TRUE(fs::exists(Host("c/KOLM.OLD/FIRST.TXT")));
  EXPECT_TRUE(OutsideUntouched());
}

// The same while another process keeps swapping the directory and the link
// (an atomic exchange of the two names): every write lands in the real
// directory or fails, none lands outside.
TEST_P(LinkTest, ADirectorySwappedAgainAndAgainNeverRedirectsAWrite) {
  MakeHostDir("c/FLIP");
  fs::create_directory_symlink("../outside", Host("c/SWAP"));
  std::atomic<bool> done{false};
  std::atomic<int> swaps{0};
  std::thread swapper([&] {
    const std::string a = Host("c/FLIP").string(), b = Host("c/SWAP").string();
    while (!done.load()) {
      if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) ++swaps;
    }
  });
  int written = 0;
  for (int k = 0; k < 2000; ++k) {
    const Text name = "C:\\FLIP\\F" + std::to_string(k % 100) + ".TXT";
    if (FailureOf([&] { dos_.Open(1, name, OpenMode::Output); }) == 0) {
      dos_.Write(1, "x");
      ++written;
    }
    dos_.CloseAll();
    FailureOf([&] { dos_.MakeDirectory("C:\\FLIP\\D" + std::to_string(k % 100)); });
  }
  done = true;
  swapper.join();
  if (swaps.load() == 0) GTEST_SKIP() << "the host cannot exchange two names atomically";
  EXPECT_GT(written, 0);
  EXPECT_TRUE(OutsideUntouched()) << Outside();
}

INSTANTIATE_TEST_SUITE_P(Resolutions, LinkTest,
                         ::testing::Values(Resolution::Kernel, Resolution::Walk),
                         [](const auto& info) {
                           return info.param == Resolution::Kernel ? "Kernel" : "Walk";
                         });

// --- The beneath primitive itself ---

class BeneathTest : public LinkDrive, public ::testing::WithParamInterface<Resolution> {
 protected:
  void SetUp() override { Prepare(GetParam()); }

  // Opens `path` beneath C:'s root; what the descriptor is.
  Reach Open(const std::string& path, int flags) const {
    const HostFd root(::open(Host("c").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const HostFd fd(OpenBeneath(root.get(), path, flags, 0666));
    if (!fd) return Refused(errno);
    return At(EntryNameOf(fd.get()));
  }

  // What the DOS layer asks of the primitive for a case's operation.
  Reach ThroughPrimitive(const LinkCase& c) const {
    const std::string path = HostPathOf(c.path);
    switch (c.action) {
      case Action::Read:
      case Action::ReadForProgram:
        return Open(path, O_RDONLY);
      case Action::Write:
        return Open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW);
      case Action::Update:
        return Open(path, O_RDWR | O_CREAT | O_NOFOLLOW);
      case Action::MakeDir: {
        const std::size_t slash = path.rfind('/');
        const std::string name = path.substr(slash + 1);
        const HostFd root(::open(Host("c").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        const HostFd parent(OpenBeneath(root.get(),
                                        slash == std::string::npos ? "" : path.substr(0, slash),
                                        O_PATH | O_DIRECTORY, 0));
        if (!parent) return Refused(errno);
        if (::mkdirat(parent.get(), name.c_str(), 0777) != 0) return Refused(errno);
        const HostFd made(::openat(parent.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        return At(EntryNameOf(made.get()));
      }
      case Action::ChangeDir:
        return Open(path, O_PATH | O_DIRECTORY);
      case Action::List:
        return Open(path, O_RDONLY | O_DIRECTORY);
      case Action::Delete:
        return Open(path, O_PATH | O_NOFOLLOW);
      case Action::RemoveDir:
        return Open(path, O_PATH | O_NOFOLLOW | O_DIRECTORY);
    }
    return Refused(EINVAL);
  }
};

TEST_P(BeneathTest, EachCaseOfTheLinkTableReachesItsEntryOrIsRefused) {
  for (const LinkCase& c : LinkCases()) {
    SCOPED_TRACE(c.what);
    BuildDrive();
    EXPECT_EQ(ThroughPrimitive(c), c.reach) << Utf8Of(c.path);
    EXPECT_TRUE(OutsideUntouched()) << Utf8Of(c.path) << "\n" << Outside();
  }
}

// Paths the DOS layer never hands over (it resolves "." and ".." itself and
// joins names without a trailing '/'), with the flags of openat as they
// mean there.
TEST_P(BeneathTest, PathsAndFlagsMeanWhatTheyMeanToOpenat) {
  const Reach kOut = Refused(EXDEV);
  const struct {
    const char* what;
    const char* path;
    int flags;
    Reach reach;
  } cases[] = {
      {"the directory itself", "", O_PATH | O_DIRECTORY, At("c")},
      {".. that stays inside", "INSIDE/../INSIDE/FILE.TXT", O_RDONLY, At("c/INSIDE/FILE.TXT")},
      {".. above the root", "../INSIDE/FILE.TXT", O_RDONLY, kOut},
      {".. above the root and back", "../c/INSIDE/FILE.TXT", O_RDONLY, kOut},
      {"an absolute path", "/INSIDE/FILE.TXT", O_RDONLY, kOut},
      {"a file on the way", "INSIDE/FILE.TXT/..", O_PATH, Refused(ENOTDIR)},
      {"a file with a trailing /", "INSIDE/FILE.TXT/", O_PATH, Refused(ENOTDIR)},
      {"a link with a trailing / is followed", "INDIR/", O_PATH | O_NOFOLLOW, At("c/INSIDE")},
      {"a link to a file with a trailing /", "INFILE.TXT/", O_PATH, Refused(ENOTDIR)},
      {"the link itself", "INDIR", O_PATH | O_NOFOLLOW, At("c/INDIR")},
      {"a dangling link made anew", "DANGLE.TXT", O_WRONLY | O_CREAT | O_EXCL, Refused(EEXIST)},
      {"a file made anew", "INSIDE/FILE.TXT", O_WRONLY | O_CREAT | O_EXCL, Refused(EEXIST)},
      {"a new file", "INSIDE/NEW.TXT", O_WRONLY | O_CREAT | O_EXCL, At("c/INSIDE/NEW.TXT")},
      {"creating through a dangling link", "DANGLE.TXT", O_WRONLY | O_CREAT, At("c/NOWHERE.TXT")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BuildDrive();
    EXPECT_EQ(Open(c.path, c.flags), c.reach) << c.path;
    EXPECT_TRUE(OutsideUntouched()) << c.path;
  }
}

INSTANTIATE_TEST_SUITE_P(Resolutions, BeneathTest,
                         ::testing::Values(Resolution::Kernel, Resolution::Walk),
                         [](const auto& info) {
                           return info.param == Resolution::Kernel ? "Kernel" : "Walk";
                         });

}  // namespace
}  // namespace kolm::dos::testing
