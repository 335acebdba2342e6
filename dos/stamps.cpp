// FAT time and date words of host times.
#include <ctime>

#include "dos/values.h"

namespace kolm::dos {
namespace {

constexpr int kFirstYear = 1980;
constexpr int kLastYear = 2107;  // the 7 bits of the year field

// Odd seconds round down: 13:45:31 becomes 26624 + 1440 + 15 = 28079.
uint16_t TimeWord(int hour, int minute, int second) {
  return static_cast<uint16_t>(hour << 11 | minute << 5 | second / 2);
}

// The year must lie in 1980 to 2107, or its offset leaves the 7 bits; StampOf clamps it first.
uint16_t DateWord(int year, int month, int day) {
  return static_cast<uint16_t>((year - kFirstYear) << 9 | month << 5 | day);
}

}  // namespace

FileStamp StampOf(const timespec& hostTime) {
  FileStamp stamp;
  stamp.exact = hostTime;
  const time_t seconds = hostTime.tv_sec;
  tm local{};
  // A time that cannot be converted gets the earliest stamp too; exact still holds the host time
  // as given.
  if (::localtime_r(&seconds, &local) == nullptr || local.tm_year + 1900 < kFirstYear) {
    stamp.time = TimeWord(0, 0, 0);
    stamp.date = DateWord(kFirstYear, 1, 1);
  } else if (local.tm_year + 1900 > kLastYear) {
    stamp.time = TimeWord(23, 59, 58);
    stamp.date = DateWord(kLastYear, 12, 31);
  } else {
    // A leap second (60) is kept in the 5 bits as 30.
    stamp.time = TimeWord(local.tm_hour, local.tm_min, local.tm_sec);
    stamp.date = DateWord(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  }
  return stamp;
}

timespec HostTimeOf(uint16_t time, uint16_t date) {
  tm local{};
  local.tm_sec = (time & 0x1F) * 2;
  local.tm_min = (time >> 5) & 0x3F;
  local.tm_hour = time >> 11;
  local.tm_mday = date & 0x1F;
  // tm_mon counts from 0. A zero month or day is carried back by mktime, so date word 0 becomes
  // 1979-11-30.
  local.tm_mon = ((date >> 5) & 0x0F) - 1;
  local.tm_year = (date >> 9) + kFirstYear - 1900;
  // Lets mktime work out whether daylight saving time applies on that date.
  local.tm_isdst = -1;
  const time_t seconds = std::mktime(&local);
  return timespec{seconds == static_cast<time_t>(-1) ? 0 : seconds, 0};
}

}  // namespace kolm::dos
