/*
 * Tests for rounding to integers, single precision and reading numbers from text, then for how
 * Trap turns a thrown Failure into a stop or a recorded number, and for the German failure texts.
 */
#include "core/numeric.h"

#include <gtest/gtest.h>

#include "core/trap.h"

namespace kolm {
namespace {

TEST(RoundHalfEven, HalvesGoToTheEvenNeighbour) {
  // The halves are exact in binary, so they are true ties; 2.5000001 lies just above one and goes
  // to 3, not 2.
  struct Case {
    double in;
    int out;
  } cases[] = {{12.5, 12}, {13.5, 14}, {-0.5, 0}, {-1.5, -2}, {-2.5, -2}, {0.4, 0},
               {0.6, 1},   {16.5, 16}, {17.5, 18}, {2.5000001, 3}, {-0.37, 0}, {4.625, 5}};
  for (const auto& c : cases) {
    EXPECT_EQ(ToInt16(c.in), c.out) << c.in;
    EXPECT_EQ(ToInt32(c.in), c.out) << c.in;
  }
}

TEST(RoundHalfEven, SaturatesAtTheRangeEnds) {
  EXPECT_EQ(ToInt16(40000.0), 32767);
  EXPECT_EQ(ToInt16(-40000.0), -32768);
  EXPECT_EQ(ToInt32(1e12), 2147483647);
}

TEST(Single, StoresInSinglePrecision) {
  // 0.85 has no exact binary form; the expected value is the nearest float, written out in full as
  // a double.
  EXPECT_EQ(static_cast<double>(Single(0.85)), 0.85000002384185791015625);
}

TEST(BasicVal, ReadsTheNumberAtTheStart) {
  struct Case {
    const char* in;
    double out;
  } cases[] = {{" 700000", 700000}, {"", 0},      {"abc", 0},      {"  12abc", 12},
               {"-5", -5},          {"1 2 3", 123}, {"1.5E3", 1500}, {"+7", 7}};
  for (const auto& c : cases) EXPECT_EQ(BasicVal(c.in), c.out) << c.in;
}

TEST(Trap, SkipRecordsAndGoesOnOffStops) {
  Trap trap;
  // A new Trap is in mode Off, where a Failure comes out as FatalStop.
  EXPECT_THROW(trap.Run([] { throw Failure(76); }), FatalStop);
  trap.SetMode(TrapMode::Skip);
  EXPECT_FALSE(trap.Run([] { throw Failure(71); }));
  EXPECT_EQ(trap.LastFailure(), 71);
  EXPECT_TRUE(trap.Run([] {}));
  EXPECT_EQ(trap.LastFailure(), 71) << "a good statement leaves the number";
  // Setting the mode it already has still clears the number.
  trap.SetMode(TrapMode::Skip);
  EXPECT_EQ(trap.LastFailure(), 0) << "switching clears the number";
  EXPECT_EQ(trap.Value([]() -> int { throw Failure(5); }, 9), 9);
  EXPECT_EQ(trap.Value([] { return 3; }, 9), 3);
}

TEST(Trap, OwnTrapCatchesWithoutTouchingTheMode) {
  Trap trap;
  // Own is called without an object; `trap` stands by to show that its mode and number stay as
  // they were.
  EXPECT_FALSE(Trap::Own([] { throw Failure(57); }));
  EXPECT_EQ(trap.mode(), TrapMode::Off);
  EXPECT_EQ(trap.LastFailure(), 0);
}

TEST(FailureText, GermanTexts) {
  EXPECT_EQ(FailureText(76), "Pfad nicht gefunden"_cp);
  EXPECT_EQ(FailureText(75), "Pfad/Datei-Zugriffsfehler"_cp);
  EXPECT_EQ(FailureText(5), "Funktionsaufruf unzulässig"_cp);
  EXPECT_EQ(FailureText(57), "Geräte-E/A-Fehler"_cp);
}

}  // namespace
}  // namespace kolm
