// An image drive that the drive table writes, through the DOS layer as
// the installer and the interpreter use it, on fresh images of the kinds
// people keep: files made, cut, written in the copy's pieces and stamped
// through a handle, directories made and removed, the free space the
// image's own; the same refusals with the same numbers as on a folder,
// DOS's attributes kept, and a full disk that leaves a true beginning of
// the file with a chain and a length that agree.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/failure.h"
#include "dos/dos.h"
#include "dos/drives.h"
#include "dos/image_drive.h"
#include "support/pattern.h"
#include "support/written_images.h"

namespace kolm::dos {
namespace {

namespace fs = std::filesystem;

using test::FailureOf;

const FileStamp kSourceStamp{12 << 11, (1996 - 1980) << 9 | 5 << 5 | 14, std::nullopt};

using test::Pattern;

// C: on an image of a format, written, with the fixed clock of the written
// images; D: a folder.
class WrittenDrive : public ::testing::TestWithParam<test::TargetFormat> {
 protected:
  void SetUp() override {
    if (!test::HaveWriteTools()) GTEST_SKIP() << test::kNoWriteTools;
    GetParam().make(image_);
    fs::create_directories(folder_.path() / "d");
  }

  // The DOS layer over the image as it is now (made afresh: a second run).
  Dos& OpenDos() {
    dos_.reset();
    const int fd = ::open(image_.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot open " + image_.string());
    auto drive = std::make_shared<ImageDrive>(fd, ImageOpening{.writable = true},
                                              [] { return test::kWriteStamp; });
    ::close(fd);
    DriveTable table;
    table.roots[2] = image_;
    table.drives[2] = drive;
    table.roots[3] = folder_.path() / "d";
    table.startDrive = 'C';
    table.startDirectory = "\\";
    dos_ = std::make_unique<Dos>(std::move(table));
    return *dos_;
  }

  std::string Mtools(const std::string& tool, const std::vector<std::string>& arguments) const {
    return OnDisk().Mtools(tool, arguments);
  }
  void ExpectClean() const {
    const test::FsckReport report = OnDisk().Fsck();
    EXPECT_EQ(report.status, 0) << report.output;
  }
  test::ImageOnDisk OnDisk() const { return {image_, GetParam().volumeOffset}; }
  uint64_t FreeBytes(Dos& dos) {
    const FreeSpace space = dos.GetFreeSpace(3);
    return uint64_t{space.availableUnits} * space.sectorsPerUnit * space.bytesPerSector;
  }

  // A file as TransferFile writes it: made (or cut) by an open for output,
  // opened again for reading and writing, written in its pieces, closed,
  // then stamped through a handle opened for reading.
  void Transfer(Dos& dos, const Text& path, const std::string& bytes) {
    dos.Open(1, path, OpenMode::Output);
    dos.Close(1);
    dos.Open(1, path, OpenMode::Binary);
    const std::size_t first = bytes.size() % 32768;
    dos.Write(1, std::string_view(bytes).substr(0, first));
    for (std::size_t at = first; at < bytes.size(); at += 16384)
      dos.Write(1, std::string_view(bytes).substr(at, 16384));
    dos.Close(1);
    dos.Open(1, path, OpenMode::Input);
    dos.SetFileTime(dos.Handle(1), kSourceStamp);
    dos.Close(1);
  }

  test::TempFolder folder_;
  fs::path image_ = folder_.path() / "target.img";
  std::unique_ptr<Dos> dos_;
};

TEST_P(WrittenDrive, TakesFilesAndDirectoriesAsTheInstallerWritesThem) {
  Dos& dos = OpenDos();
  const uint64_t freeBefore = FreeBytes(dos);
  const std::string program = Pattern(300000, 1);
  const std::string text = Pattern(1000, 2);
  dos.MakeDirectory("C:\\kolm-dat");
  dos.ChangeDirectory("C:\\KOLM-DAT");
  dos.MakeDirectory("ergebnis");
  Transfer(dos, "C:\\KOLM-DAT\\kolm-dat.exe", program);
  Transfer(dos, "liesmich.txt", text);
  Transfer(dos, "LIESMICH.TXT", text.substr(0, 10));  // cut and written again

  std::vector<std::string> listed;
  for (const DirEntry& e : dos.ListDirectory("C:\\KOLM-DAT"))
    listed.push_back(e.name + (e.directory ? "\\" : " " + std::to_string(e.size)));
  EXPECT_EQ(listed,
            (std::vector<std::string>{"ERGEBNIS\\", "KOLM-DAT.EXE 300000", "LIESMICH.TXT 10"}));
  const uint64_t cluster = dos.GetFreeSpace(3).sectorsPerUnit * uint64_t{512};
  const uint64_t used = ((program.size() + cluster - 1) / cluster + 3) * cluster;
  EXPECT_EQ(FreeBytes(dos), freeBefore - used) << "a cluster for each directory and the text";
  EXPECT_NE(dos.FileIdentity("C:\\KOLM-DAT\\KOLM-DAT.EXE"),
            dos.FileIdentity("C:\\KOLM-DAT\\LIESMICH.TXT"));
  dos_.reset();

  ExpectClean();
  EXPECT_EQ(Mtools("mtype", {"::KOLM-DAT/KOLM-DAT.EXE"}), program);
  EXPECT_EQ(Mtools("mtype", {"::KOLM-DAT/LIESMICH.TXT"}), text.substr(0, 10));
  const std::string listing = Mtools("mdir", {"::KOLM-DAT"});
  for (const char* line :
       {"KOLM-DAT EXE    300000 1996-05-14  12:00", "LIESMICH TXT        10 1996-05-14  12:00",
        "ERGEBNIS     <DIR>     2004-03-03  10:20"})
    EXPECT_NE(listing.find(line), std::string::npos) << line << " not in\n" << listing;
  EXPECT_NE(Mtools("mattrib", {"::KOLM-DAT/KOLM-DAT.EXE"}).find("  A  "), std::string::npos);

  // A second run removes it all and gives the space back.
  Dos& again = OpenDos();
  again.DeleteFile("C:\\KOLM-DAT\\KOLM-DAT.EXE");
  again.DeleteFile("C:\\KOLM-DAT\\LIESMICH.TXT");
  again.RemoveDirectory("C:\\KOLM-DAT\\ERGEBNIS");
  again.RemoveDirectory("C:\\KOLM-DAT");
  EXPECT_EQ(FreeBytes(again), freeBefore);
  dos_.reset();
  ExpectClean();
}

// What DOS refuses before it writes is refused on the written image with
// the number a folder gives for it; the image stays clean.
TEST_P(WrittenDrive, RefusesWhatAFolderRefusesWithTheSameNumbers) {
  Dos& dos = OpenDos();
  for (const char drive : {'C', 'D'}) {
    const Text root{drive, ':', '\\'};
    dos.MakeDirectory(root + "SUB");
    dos.MakeDirectory(root + "SUB\\TIEF");
    Transfer(dos, root + "DATEI.TXT", "x");
    Transfer(dos, root + "SUB\\DRIN.TXT", "y");
  }
  dos.ChangeDirectory("C:\\SUB");
  dos.ChangeDirectory("D:\\SUB");
  struct Case {
    const char* what;
    int failure;
    std::function<void(const Text& root)> change;
  };
  const std::vector<Case> cases = {
      {"MD of an existing directory", 75, [&](const Text& r) { dos.MakeDirectory(r + "SUB"); }},
      {"MD of an existing file", 75, [&](const Text& r) { dos.MakeDirectory(r + "DATEI.TXT"); }},
      {"MD of the root", 75, [&](const Text& r) { dos.MakeDirectory(r); }},
      {"MD below a missing directory", 76,
       [&](const Text& r) { dos.MakeDirectory(r + "FEHLT\\NEU"); }},
      {"MD of a device name", 75, [&](const Text& r) { dos.MakeDirectory(r + "NUL"); }},
      {"RD of the root", 75, [&](const Text& r) { dos.RemoveDirectory(r); }},
      {"RD of the current directory", 75, [&](const Text& r) { dos.RemoveDirectory(r + "SUB"); }},
      {"RD of a directory that is not empty", 75,
       [&](const Text& r) {
         dos.ChangeDirectory(r);
         dos.RemoveDirectory(r + "SUB");
       }},
      {"RD of a file", 76, [&](const Text& r) { dos.RemoveDirectory(r + "DATEI.TXT"); }},
      {"RD of a missing directory", 76, [&](const Text& r) { dos.RemoveDirectory(r + "FEHLT"); }},
      {"DEL of a directory", 75, [&](const Text& r) { dos.DeleteFile(r + "SUB"); }},
      {"DEL of a missing file", 76, [&](const Text& r) { dos.DeleteFile(r + "FEHLT.TXT"); }},
      {"DEL below a missing directory", 76,
       [&](const Text& r) { dos.DeleteFile(r + "FEHLT\\A.TXT"); }},
      {"creating a directory's name", 75,
       [&](const Text& r) { dos.Open(1, r + "SUB", OpenMode::Output); }},
      {"creating the root", 75, [&](const Text& r) { dos.Open(1, r, OpenMode::Output); }},
      {"creating below a missing directory", 75,
       [&](const Text& r) { dos.Open(1, r + "FEHLT\\NEU.TXT", OpenMode::Output); }},
      {"creating a device name", 75,
       [&](const Text& r) { dos.Open(1, r + "PRN.TXT", OpenMode::Output); }},
      {"creating a name of more than 8 before a full stop", 64,
       [&](const Text& r) { dos.Open(1, r + "LANGERNAME.TXT", OpenMode::Output); }},
      // Cut to 8.3 as DOS cuts them.
      {"creating a long name", 0,
       [&](const Text& r) { dos.Open(1, r + "LANGERNAMEN", OpenMode::Output); }},
      {"creating a name with a long extension", 0,
       [&](const Text& r) { dos.Open(1, r + "LANG.TEXT", OpenMode::Output); }},
      {"reading a missing file", 75,
       [&](const Text& r) { dos.Open(1, r + "FEHLT.TXT", OpenMode::Input); }},
  };
  for (const Case& c : cases) {
    const int onImage = FailureOf([&] { c.change("C:\\"); });
    dos.CloseAll();
    const int onFolder = FailureOf([&] { c.change("D:\\"); });
    dos.CloseAll();
    EXPECT_EQ(onImage, c.failure) << c.what;
    EXPECT_EQ(onFolder, c.failure) << c.what << " (on the folder)";
  }
  for (const char* drive : {"C:\\", "D:\\"}) {
    EXPECT_EQ(dos.EntryOf(Text(drive) + "LANGERNAMEN")->name, "LANGERNA") << drive;
    EXPECT_EQ(dos.EntryOf(Text(drive) + "LANG.TEXT")->name, "LANG.TEX") << drive;
  }
  dos_.reset();
  ExpectClean();
}

// The attributes a folder does not have: a read-only file is neither
// written nor deleted, DOS creates over no hidden or system file, and its
// search for the file to delete does not find one.
TEST_P(WrittenDrive, KeepsTheFilesDosKeeps) {
  {
    Dos& dos = OpenDos();
    for (const char* name : {"C:\\NURLESEN.TXT", "C:\\VERSTECK.SYS", "C:\\SYSTEM.SYS"})
      Transfer(dos, name, "geschützt");
    dos_.reset();
  }
  Mtools("mattrib", {"+r", "::NURLESEN.TXT"});
  Mtools("mattrib", {"+h", "::VERSTECK.SYS"});
  Mtools("mattrib", {"+s", "::SYSTEM.SYS"});
  Dos& dos = OpenDos();
  struct Case {
    const char* what;
    int failure;
    std::function<void()> change;
  };
  const std::vector<Case> cases = {
      {"writing a read-only file", 75, [&] { dos.Open(1, "C:\\NURLESEN.TXT", OpenMode::Binary); }},
      {"cutting a read-only file", 75, [&] { dos.Open(1, "C:\\NURLESEN.TXT", OpenMode::Output); }},
      {"deleting a read-only file", 75, [&] { dos.DeleteFile("C:\\NURLESEN.TXT"); }},
      {"creating over a hidden file", 75,
       [&] { dos.Open(1, "C:\\VERSTECK.SYS", OpenMode::Output); }},
      {"creating over a system file", 75, [&] { dos.Open(1, "C:\\SYSTEM.SYS", OpenMode::Output); }},
      {"deleting a hidden file", 76, [&] { dos.DeleteFile("C:\\VERSTECK.SYS"); }},
      {"deleting a system file", 76, [&] { dos.DeleteFile("C:\\SYSTEM.SYS"); }},
      {"reading a hidden file", 0, [&] { dos.Open(1, "C:\\VERSTECK.SYS", OpenMode::Input); }},
      {"a second handle writing an open file", 75,
       [&] {
         dos.Open(1, "C:\\NEU.TXT", OpenMode::Output);
         dos.Open(2, "C:\\NEU.TXT", OpenMode::Binary);
       }},
      {"deleting an open file", 75,
       [&] {
         dos.Open(1, "C:\\NEU.TXT", OpenMode::Binary);
         dos.DeleteFile("C:\\NEU.TXT");
       }},
      {"a program working on the image", 75, [&] { dos.OpenCurrentDirectory(); }},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FailureOf(c.change), c.failure) << c.what;
    dos.CloseAll();
  }
  dos_.reset();
  for (const char* name : {"::NURLESEN.TXT", "::VERSTECK.SYS", "::SYSTEM.SYS"})
    EXPECT_EQ(Mtools("mtype", {name}), "geschützt") << name;
  ExpectClean();
}

// A copy that meets the end of the disk: the write that does not fit
// fails, and so does the close of its handle; the file stays with the
// bytes that fit, its chain and length agreeing.
TEST_P(WrittenDrive, AFullDiskLeavesATrueBeginningOfTheFile) {
  Dos& dos = OpenDos();
  const uint64_t free = FreeBytes(dos);
  const std::string bytes = Pattern(static_cast<std::size_t>(free + 50000), 3);
  dos.Open(1, "C:\\VOLL.DAT", OpenMode::Output);
  // The handle writes behind: the failure surfaces at a write or at the
  // close, and sticks to the handle until it is closed.
  int failure = 0;
  for (std::size_t at = 0; at < bytes.size() && failure == 0; at += 16384)
    failure = FailureOf([&] { dos.Write(1, std::string_view(bytes).substr(at, 16384)); });
  EXPECT_EQ(FailureOf([&] { dos.Close(1); }), 57);
  EXPECT_EQ(FailureOf([&] { dos.Close(1); }), 0) << "the number is free after the failed close";
  EXPECT_EQ(FreeBytes(dos), 0u);
  EXPECT_EQ(dos.EntryOf("C:\\VOLL.DAT")->size, static_cast<int64_t>(free));
  dos_.reset();
  ExpectClean();
  EXPECT_EQ(Mtools("mtype", {"::VOLL.DAT"}), bytes.substr(0, free));
}

INSTANTIATE_TEST_SUITE_P(Formats, WrittenDrive, ::testing::ValuesIn(test::TargetFormats()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kolm::dos
