/*
 * Converts between calendar parts and millisecond counts from day 0, checks ranges when encoding,
 * and formats values as text. Encoding turns a date into days since 1970-01-01 with DaysFromCivil
 * and shifts that by kDay0FromUnix to count from day 0. Decoding splits the count into whole days
 * and a time of day with floor division, then DateFromUnixDays and TimeFromMilliseconds split
 * those into parts. The throwing Encode functions wrap the Try variants.
 */
#include "platform/data/DateTime.h"

#include <cstdint>
#include <cstdio>

#include "platform/core/Exception.h"

namespace bramble {
namespace {

// Day 0 (1899-12-30) counted from 1970-01-01.
constexpr std::int64_t kDay0FromUnix = -25569;

// Rounds toward negative infinity, where C++ division truncates toward zero: -1 ms divided by
// 86400000 gives -1 here, not 0, so a value just before day 0 is day -1 at 23:59:59.999.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

}  // namespace

std::int64_t DaysFromCivil(std::int64_t aYear, int aMonth, int aDay) {
  // Counts years from March so the leap day ends the year; an era is 400 years of 146097 days.
  // Trace for 1970-01-01: y=1969, era=4, yoe=369, doy=306, doe=135080, 4*146097+135080-719468 = 0.
  const std::int64_t y = aYear - (aMonth <= 2);
  // Subtracting 399 makes the division floor for negative years.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const auto m = static_cast<unsigned>(aMonth);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + static_cast<unsigned>(aDay) - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t aDays, int& aYear, int& aMonth, int& aDay) {
  // 719468 is the day number of 1970-01-01 counted from 0000-03-01, as the trace in DaysFromCivil
  // shows.
  const std::int64_t z = aDays + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  // Subtracts the leap days of each 4-, 100- and 400-year cycle so the division by 365 gives the
  // year of the era.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  aDay = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  aMonth = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February belong to the next civil year, because the year counted here starts in
  // March.
  aYear = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (aMonth <= 2));
}

bool IsLeapYear(std::int64_t aYear) {
  return (aYear % 4 == 0 && aYear % 100 != 0) || aYear % 400 == 0;
}

int DaysInMonth(std::int64_t aYear, int aMonth) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Indexes with aMonth - 1, which is why the month must be 1 .. 12.
  return aMonth == 2 && IsLeapYear(aYear) ? 29 : kDays[aMonth - 1];
}

std::int64_t TDateTime::Days() const {
  return FloorDiv(Milliseconds, kMillisecondsPerDay);
}
std::int64_t TDateTime::TimeOfDay() const {
  return Milliseconds - Days() * kMillisecondsPerDay;
}

bool IsValidDateTime(TDateTime aValue) {
  return aValue.Milliseconds >= kMinDateTimeMs && aValue.Milliseconds <= kMaxDateTimeMs;
}

bool TryEncodeDate(int aYear, int aMonth, int aDay, TDateTime& aResult) {
  // The month is checked before DaysInMonth is reached, so the table index is in range.
  if (aYear < 1 || aYear > 9999 || aMonth < 1 || aMonth > 12 || aDay < 1 ||
      aDay > DaysInMonth(aYear, aMonth))
    return false;
  // kDay0FromUnix is negative, so this adds 25569 days: 1970-01-01 becomes day 25569.
  const std::int64_t days = DaysFromCivil(aYear, aMonth, aDay) - kDay0FromUnix;
  aResult = TDateTime{days * kMillisecondsPerDay};
  return true;
}

bool TryEncodeTime(int aHour, int aMinute, int aSecond, int aMilliSecond, TDateTime& aResult) {
  if (aHour < 0 || aHour > 23 || aMinute < 0 || aMinute > 59 || aSecond < 0 || aSecond > 59 ||
      aMilliSecond < 0 || aMilliSecond > 999)
    return false;
  // 60LL makes the arithmetic 64-bit; the largest result, 23:59:59.999, is 86399999.
  aResult = TDateTime{((aHour * 60LL + aMinute) * 60 + aSecond) * 1000 + aMilliSecond};
  return true;
}

TDateTime EncodeDate(int aYear, int aMonth, int aDay) {
  TDateTime result;
  if (!TryEncodeDate(aYear, aMonth, aDay, result))
    throw Exception("Invalid argument to date encode");
  return result;
}

TDateTime EncodeTime(int aHour, int aMinute, int aSecond, int aMilliSecond) {
  TDateTime result;
  if (!TryEncodeTime(aHour, aMinute, aSecond, aMilliSecond, result))
    throw Exception("Invalid argument to time encode");
  return result;
}

TDateTime EncodeDateTime(int aYear, int aMonth, int aDay, int aHour, int aMinute, int aSecond,
                         int aMilliSecond) {
  const TDateTime date =
      aYear == 0 && aMonth == 0 && aDay == 0 ? TDateTime{} : EncodeDate(aYear, aMonth, aDay);
  return TDateTime{date.Milliseconds +
                   EncodeTime(aHour, aMinute, aSecond, aMilliSecond).Milliseconds};
}

namespace {

// Year, month and day of a day counted from 1970-01-01. Days from 0000-03-01 on take a 32-bit
// path where every division is by a constant (the date writers call this per value).
void DateFromUnixDays(std::int64_t aDays, int& aYear, int& aMonth, int& aDay) {
  const std::int64_t fromMarch = aDays + 719468;  // days from 0000-03-01
  // Before 0000-03-01 or beyond the 32-bit range the general 64-bit routine is used; otherwise the
  // cast below keeps the value exactly.
  if (fromMarch < 0 || fromMarch > INT32_MAX) {
    CivilFromDays(aDays, aYear, aMonth, aDay);
    return;
  }
  const auto z = static_cast<std::uint32_t>(fromMarch);
  const std::uint32_t era = z / 146097;
  const std::uint32_t doe = z - era * 146097;
  const std::uint32_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::uint32_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::uint32_t mp = (5 * doy + 2) / 153;
  const std::uint32_t m = mp < 10 ? mp + 3 : mp - 9;
  aDay = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  aMonth = static_cast<int>(m);
  aYear = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
}

void TimeFromMilliseconds(std::int64_t aTimeOfDay, int& aHour, int& aMinute, int& aSecond,
                          int& aMilliSecond) {
  // The argument is a time of day from 0 .. 86399999, which fits 32 bits.
  const auto t = static_cast<std::uint32_t>(aTimeOfDay);  // 0 .. 86399999
  aMilliSecond = static_cast<int>(t % 1000);
  aSecond = static_cast<int>(t / 1000 % 60);
  aMinute = static_cast<int>(t / 60000 % 60);
  aHour = static_cast<int>(t / 3600000);
}

}  // namespace

void DecodeDate(TDateTime aValue, int& aYear, int& aMonth, int& aDay) {
  // Days counts from day 0; adding kDay0FromUnix turns it into days since 1970-01-01.
  DateFromUnixDays(aValue.Days() + kDay0FromUnix, aYear, aMonth, aDay);
}

void DecodeTime(TDateTime aValue, int& aHour, int& aMinute, int& aSecond, int& aMilliSecond) {
  TimeFromMilliseconds(aValue.TimeOfDay(), aHour, aMinute, aSecond, aMilliSecond);
}

void DecodeDateTime(TDateTime aValue, int& aYear, int& aMonth, int& aDay, int& aHour, int& aMinute,
                    int& aSecond, int& aMilliSecond) {
  const std::int64_t days = aValue.Days();
  DateFromUnixDays(days + kDay0FromUnix, aYear, aMonth, aDay);
  // Same as TimeOfDay, but reuses the day count already computed.
  TimeFromMilliseconds(aValue.Milliseconds - days * kMillisecondsPerDay, aHour, aMinute, aSecond,
                       aMilliSecond);
}

std::string DateToText(TDateTime aValue) {
  int y, m, d;
  DecodeDate(aValue, y, m, d);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
  return buf;
}

std::string TimeToText(TDateTime aValue) {
  int h, n, s, ms;
  DecodeTime(aValue, h, n, s, ms);
  char buf[32];
  // The fraction is written only when it is not 0, so 12:00:00.000 prints as "12:00:00".
  if (ms != 0)
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03d", h, n, s, ms);
  else
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", h, n, s);
  return buf;
}

std::string DateTimeToText(TDateTime aValue) {
  return DateToText(aValue) + " " + TimeToText(aValue);
}

}  // namespace bramble
