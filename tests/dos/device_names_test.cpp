// The DOS device names are devices: no host file or directory of such a
// name is created, opened or shown, whatever stands on the host.
#include "dos/dos_fixture.h"
#include "dos/names.h"

namespace kolm::dos::testing {
namespace {

// The part before the dot decides, as a whole and without regard to case: "Nul.txt" and "PRN." are
// devices, while "PR.N" has the base PR and "CONFIG" merely begins with CON. The numbers are
// limited too, so COM5, COM0 and LPT4 are ordinary names.
TEST(DeviceNames, AreTheDevicesWithAnyExtensionInAnyCase) {
  for (const char* name :
       {"CON", "PRN", "AUX", "NUL", "COM1", "COM2", "COM3", "COM4", "LPT1", "LPT2", "LPT3",
        "CLOCK$", "con", "Nul.txt", "PRN.", "AUX.DAT", "lpt3.x", "clock$.c"}) {
    EXPECT_TRUE(IsDeviceName(name)) << name;
  }
  for (const char* name : {"CONFIG", "CON1", "COM5", "COM0", "LPT4", "NULL.TXT", "CLOCK", "XCON",
                           "KOLM-DAT.EXE", "PR.N"}) {
    EXPECT_FALSE(IsDeviceName(name)) << name;
  }
}

// Host entries of those names exist, so that an operation that reached
// the host would find them.
class DeviceNameTest : public DosTest {
 protected:
  // These entries go straight to the host, past dos_, which would refuse the names. KOLM is the
  // one ordinary entry on C, and the listing test relies on that.
  DeviceNameTest() {
    MakeHostDir("c/CON/SUB");
    MakeHostDir("c/KOLM");
    MakeHostFile("c/AUX.TXT", "aux");
    MakeHostFile("c/nul", "nul");
    MakeHostFile("a/PRN", "prn");
  }
};

TEST_F(DeviceNameTest, AreNeitherCreatedNorOpened) {
  struct Case {
    const char* what;
    int failure;
    std::function<void(Dos&)> operation;
  };
  // Making or opening a device name gives 75. A device standing as a directory on the way gives
  // 76, and so does entering, listing, deleting or removing one.
  const std::vector<Case> cases = {
      {"a directory", 75, [](Dos& d) { d.MakeDirectory("C:\\CLOCK$"); }},
      {"a directory with an extension", 75, [](Dos& d) { d.MakeDirectory("C:\\con.dir"); }},
      {"a directory below a device", 76, [](Dos& d) { d.MakeDirectory("C:\\LPT1\\KOLM"); }},
      {"a directory below a host CON", 76, [](Dos& d) { d.MakeDirectory("C:\\CON\\KOLM"); }},
      {"a target file", 75, [](Dos& d) { d.Open(1, "C:\\KOLM\\COM1", OpenMode::Output); }},
      {"a target file at the root", 75, [](Dos& d) { d.Open(1, "C:\\PRN.TXT", OpenMode::Binary); }},
      {"a source the host holds", 75, [](Dos& d) { d.Open(1, "A:\\PRN", OpenMode::Input); }},
      {"a source with extension", 75, [](Dos& d) { d.Open(1, "C:\\AUX.TXT", OpenMode::Input); }},
      {"a source in any case", 75, [](Dos& d) { d.Open(1, "c:\\NUL", OpenMode::BinaryRead); }},
      {"entering a host CON", 76, [](Dos& d) { d.ChangeDirectory("C:\\CON"); }},
      {"entering below it", 76, [](Dos& d) { d.ChangeDirectory("C:\\CON\\SUB"); }},
      {"listing it", 76, [](Dos& d) { d.ListDirectory("C:\\CON"); }},
      {"deleting a host AUX.TXT", 76, [](Dos& d) { d.DeleteFile("C:\\AUX.TXT"); }},
      {"removing a host CON", 76, [](Dos& d) { d.RemoveDirectory("C:\\CON"); }},
  };
  for (const Case& c : cases) {
    // A new Dos for each case keeps file number 1 free and the current directory at the root,
    // whatever the case before did. The host folders are shared, so the checks after the loop see
    // the traces of all cases together.
    Dos dos(Table());
    EXPECT_EQ(FailureOf([&] { c.operation(dos); }), c.failure) << c.what;
    dos.CloseAll();
  }
  // New names are upper-cased on the way to the host, so C:\con.dir could have appeared as
  // CON.DIR; both spellings are looked for.
  for (const char* made :
       {"c/CLOCK$", "c/CON.DIR", "c/con.dir", "c/LPT1", "c/CON/KOLM", "c/KOLM/COM1", "c/PRN.TXT"}) {
    EXPECT_FALSE(fs::exists(Host(made))) << made;
  }
  EXPECT_EQ(HostContent("c/AUX.TXT"), "aux");
  EXPECT_TRUE(fs::is_directory(Host("c/CON/SUB")));
  // A name that only begins like a device is an ordinary name.
  dos_.MakeDirectory("C:\\CONFIG");
  dos_.Open(1, "C:\\COM5.TXT", OpenMode::Output);
  dos_.Close(1);
  EXPECT_TRUE(fs::is_directory(Host("c/CONFIG")));
  EXPECT_TRUE(fs::is_regular_file(Host("c/COM5.TXT")));
}

TEST_F(DeviceNameTest, AreInvisibleToListingsAndSearches) {
  std::vector<Text> names;
  for (const DirEntry& entry : dos_.ListDirectory("C:\\")) names.push_back(entry.name);
  // The host root holds CON, KOLM, AUX.TXT and nul, of which KOLM alone remains. The search for
  // *.* still comes back empty, because KOLM is a directory and the two files bear device names.
  EXPECT_EQ(names, std::vector<Text>{"KOLM"});
  EXPECT_EQ(dos_.FindFirst("C:\\*.*"), "");
  EXPECT_EQ(dos_.FindFirst("A:\\PRN"), "");
  EXPECT_FALSE(dos_.EntryOf("C:\\CON").has_value());
  EXPECT_FALSE(dos_.FileIdentity("C:\\AUX.TXT").has_value());
}

}  // namespace
}  // namespace kolm::dos::testing
