// Free space of a drive and the stamp of a copied file.
#include "services/drive_queries.h"

#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <string>

#include "fixtures/drives_fixture.h"
#include "support/as_user.h"
#include "support/harness.h"

namespace kolm {
namespace {

using test::Harness;
using test::SizedMount;

// Checks the free-space query and the copying of a file's time stamp on temporary drives. The
// query rewrites its drive argument, so the tests pass a local copy and look at the text, the byte
// count and the current drive; with the trap at Skip, a failing drive shows as 0 bytes plus a
// recorded failure. The stamp tests compare times on the host and expect a failed open to reach
// the caller, but not a refused stamp. Tests that depend on root rights or on the size of the
// host's disk skip themselves where these are lacking.
struct DriveCase {
  const char* what;
  Text drive;
  // Only the capital letter and a colon remain: "c:\KOLM" becomes "C:".
  Text rewritten;
};

TEST(QueryDriveFreeBytesTest, RewritesTheDriveAndComesBackToTheCurrentOne) {
  const std::vector<DriveCase> cases = {
      {"small letter", "c", "C:"},
      {"capital letter", "C", "C:"},
      {"letter with colon and more", "c:\\KOLM", "C:"},
  };
  for (const DriveCase& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h(test::StandardDrives());
    h.ctx.trap.SetMode(TrapMode::Skip);
    // This call counts drives from 1, so 3 is C:, while CurrentDriveIndex below counts from 0 and
    // gives 0 for A:.
    const dos::FreeSpace space = h.dos.GetFreeSpace(3);
    Text drive = c.drive;
    const int32_t freeBytes = QueryDriveFreeBytes(h.ctx, drive);
    EXPECT_EQ(drive, c.rewritten);
    // The first factor is widened so that the whole product is computed in 64 bits.
    EXPECT_EQ(freeBytes,
              int64_t{space.availableUnits} * space.sectorsPerUnit * space.bytesPerSector);
    EXPECT_GT(freeBytes, 0);
    EXPECT_EQ(h.dos.CurrentDriveIndex(), 0) << "A: is current again";
    EXPECT_EQ(h.ctx.trap.LastFailure(), 0);
  }
}

TEST(QueryDriveFreeBytesTest, UnitsAbove32767CountAsPositive) {
  // 1,310,720,000 bytes free are 40,000 units of 64 sectors of 512 bytes:
  // units taken as signed 16-bit would make the product negative.
  Harness h(test::StandardDrives());
  // Declared after the harness and therefore destroyed before it, while the folder it is mounted
  // on still belongs to a living harness.
  SizedMount disk(h.Host('C'), "1310720000");
  if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
  // Confirms the setup before the query is judged: 1,310,720,000 / (64 * 512) = 40,000.
  ASSERT_EQ(h.dos.GetFreeSpace(3).availableUnits, 40000);
  h.ctx.trap.SetMode(TrapMode::Skip);
  Text drive = "c";
  // Taken as signed 16-bit, 40,000 would be -25,536 and the result -836,763,648.
  EXPECT_EQ(QueryDriveFreeBytes(h.ctx, drive), 1310720000);
}

TEST(QueryDriveFreeBytesTest, ABigDriveStaysWithinTheSignedRange) {
  Harness h(test::StandardDrives());
  struct statvfs host {};
  ASSERT_EQ(::statvfs(h.Host('C').c_str(), &host), 0);
  // From 2 GiB on there are at least 65,536 units of 32 KiB, more than the 65,535 expected below.
  // With less space the real figure would come back and the comparison would not hold.
  if (uint64_t{host.f_bavail} * host.f_frsize < (uint64_t{1} << 31)) {
    GTEST_SKIP() << "the temporary folder has less than 2 GiB free";
  }
  h.ctx.trap.SetMode(TrapMode::Skip);
  Text drive = "C";
  // This is 2,147,450,880, just 32,768 below 2^31: one more unit would no longer fit into int32_t.
  EXPECT_EQ(QueryDriveFreeBytes(h.ctx, drive), 65535 * 64 * 512);
}

TEST(QueryDriveFreeBytesTest, ADriveThatCannotBeReadReportsNoSpace) {
  const std::vector<DriveCase> cases = {
      {"drive does not exist", "b", "B:"},
      {"drive not ready", "d", "D:"},
  };
  for (const DriveCase& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h(test::StandardDrives());
    h.ctx.trap.SetMode(TrapMode::Skip);
    Text drive = c.drive;
    // A full drive could give 0 as well; the failure number checked below tells the two apart.
    EXPECT_EQ(QueryDriveFreeBytes(h.ctx, drive), 0);
    EXPECT_EQ(drive, c.rewritten);
    EXPECT_EQ(h.dos.CurrentDriveIndex(), 0);
    EXPECT_NE(h.ctx.trap.LastFailure(), 0) << "the caller can read what failed";
  }
}

TEST(CloneFileTimesTest, TheCopyGetsTheSourcesExactStamp) {
  Harness h(test::StandardDrives());
  // An odd second with nanoseconds: finer than the two-second FAT step.
  const timespec stamp = test::LocalTime(1996, 5, 4, 12, 34, 57, 123456789);
  h.WriteFile('A', "KOLM-DAT.EXE", "MZ source", stamp);
  // The copy starts with another stamp, so equal times afterwards can only come from the call.
  h.WriteFile('C', "KOLM-DAT.EXE", "MZ source", test::LocalTime(2020, 1, 1, 0, 0, 0));
  CloneFileTimes(h.ctx, "A:\\KOLM-DAT.EXE", "C:\\KOLM-DAT.EXE");
  const timespec copied = Harness::StampOf(h.Host('C', "KOLM-DAT.EXE"));
  // In two-second steps the 57 would turn into 56 or 58, so equality shows that the stamp did not
  // pass through the FAT format.
  EXPECT_EQ(copied.tv_sec, stamp.tv_sec);
  EXPECT_EQ(copied.tv_nsec, stamp.tv_nsec);
  // The target is opened for the stamp, and that must not empty or alter it.
  EXPECT_EQ(h.ReadFile('C', "KOLM-DAT.EXE"), "MZ source");
  EXPECT_EQ(h.dos.FreeFileNumber(), 1) << "both files are closed";
}

TEST(CloneFileTimesTest, AFileThatCannotBeOpenedReachesTheCaller) {
  const timespec old = test::LocalTime(2020, 1, 1, 0, 0, 0);
  struct Case {
    const char* what;
    Text source;
    Text target;
  };
  const std::vector<Case> cases = {
      {"source missing", "A:\\NONE.EXE", "C:\\KOLM-DAT.EXE"},
      {"target missing", "A:\\KOLM-DAT.EXE", "C:\\NONE.EXE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h(test::StandardDrives());
    h.WriteFile('A', "KOLM-DAT.EXE", "MZ", test::LocalTime(1996, 5, 4, 12, 0, 0));
    h.WriteFile('C', "KOLM-DAT.EXE", "MZ", old);
    EXPECT_EQ(test::FailureOf([&] { CloneFileTimes(h.ctx, c.source, c.target); }),
              kPathFileAccessError);
    EXPECT_EQ(Harness::StampOf(h.Host('C', "KOLM-DAT.EXE")).tv_sec, old.tv_sec);
    // Holds also when one file was already open as the other failed: it has to be closed before
    // the failure leaves the function.
    EXPECT_EQ(h.dos.FreeFileNumber(), 1);
    // Matters for the missing target, which opening must not create as an empty file.
    EXPECT_FALSE(h.Exists('C', "NONE.EXE"));
  }
}

// A user who may write a file but does not own it cannot set its time: the
// host refuses the stamp, which is passed over; the copy stays as it is.
TEST(CloneFileTimesTest, AStampTheHostRefusesIsPassedOver) {
  if (!test::CanRunAsAnotherUser()) {
    GTEST_SKIP() << "only root can give the copy to another owner and run as a user without it";
  }
  Harness h(test::StandardDrives());
  const timespec old = test::LocalTime(2020, 1, 1, 0, 0, 0);
  h.WriteFile('A', "KOLM-DAT.EXE", "MZ source", test::LocalTime(1996, 5, 4, 12, 0, 0));
  h.WriteFile('C', "KOLM-DAT.EXE", "MZ source", old);
  ::chmod(h.Root().c_str(), 0755);
  ::chmod(h.Host('C', "KOLM-DAT.EXE").c_str(), 0666);  // root's, writable by everyone

  // The failure number becomes the exit status, so 0 means that the call threw nothing.
  const int status = test::ExitStatusAsUnprivilegedUser([&] {
    return test::FailureOf([&] { CloneFileTimes(h.ctx, "A:\\KOLM-DAT.EXE", "C:\\KOLM-DAT.EXE"); });
  });
  EXPECT_EQ(status, 0) << "the refused stamp reached the caller as this failure number";
  // Without this check the test would also pass if the stamp had simply been set and no refusal
  // had taken place.
  EXPECT_EQ(Harness::StampOf(h.Host('C', "KOLM-DAT.EXE")).tv_sec, old.tv_sec)
      << "the host did refuse it";
}

}  // namespace
}  // namespace kolm
