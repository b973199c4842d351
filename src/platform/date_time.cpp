/*
 * Converts between calendar fields, texts and a day count in a double. Both directions go through
 * whole days relative to 1970, shifted by kEpochOffset, and handle the time of day separately as a
 * fraction. Parsed texts and the system clock both become DateTimeParts and pass the range check
 * in TryEncodeDateTime, while formatting starts from DecodeDateTime.
 */
#include "platform/date_time.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace korvela {
namespace {

constexpr double kMsPerDay = 86400000.0;

// Days from 1970-01-01 to y-m-d (Howard Hinnant's civil-date algorithm).
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
  // Years are counted from March, so the leap day comes last; January and February belong to the
  // year before.
  y -= m <= 2;
  // An era is 400 years, or 146097 days. Taking off 399 first rounds negative years down: -1 gives
  // era -1, not 0.
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Five months from March on have 153 days, which this formula spreads correctly: 1 March gives 0
  // and 1 April gives (153 + 2) / 5 = 31.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 is the number of days from 0000-03-01 to 1970-01-01, so the latter gives 0.
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

// The inverse of DaysFromCivil, with the same eras and years from March.
void CivilFromDays(long long z, int& y, int& m, int& d) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days before dividing, so the year stays within 0..399: the era's last day,
  // 146096, becomes 145999 / 365 = 399, where a plain division would give 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long yy = static_cast<long long>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  // Month index 0 is March, so 10 and 11 are January and February, and the next line moves those
  // to the following calendar year.
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yy + (m <= 2));
}

const long long kEpochOffset = DaysFromCivil(1899, 12, 30);  // 1899-12-30 relative to 1970-01-01

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

bool Valid(const DateTimeParts& p) {
  // The month is checked before the day because DaysInMonth indexes its table with it.
  return p.year >= 1 && p.year <= 9999 && p.month >= 1 && p.month <= 12 && p.day >= 1 &&
         p.day <= DaysInMonth(p.year, p.month) && p.hour >= 0 && p.hour < 24 && p.minute >= 0 && p.minute < 60 &&
         p.second >= 0 && p.second < 60 && p.millisecond >= 0 && p.millisecond < 1000;
}

// Reads an unsigned decimal of 1..maxDigits digits at `pos`.
bool ReadNumber(std::string_view s, size_t& pos, int maxDigits, int& out) {
  int digits = 0;
  out = 0;
  // Stops after maxDigits, so in "2024/123/1" the month is 12 and the left-over "3" then fails the
  // separator check.
  while (pos < s.size() && digits < maxDigits && s[pos] >= '0' && s[pos] <= '9') {
    out = out * 10 + (s[pos] - '0');
    ++pos;
    ++digits;
  }
  return digits > 0;
}

bool Expect(std::string_view s, size_t& pos, char c) {
  if (pos < s.size() && s[pos] == c) {
    ++pos;
    return true;
  }
  return false;
}

}  // namespace

std::optional<TDateTime> TryEncodeDateTime(const DateTimeParts& p) {
  if (!Valid(p)) return std::nullopt;
  const double days = static_cast<double>(
      DaysFromCivil(p.year, static_cast<unsigned>(p.month), static_cast<unsigned>(p.day)) - kEpochOffset);
  const double time = ((p.hour * 60.0 + p.minute) * 60.0 + p.second) * 1000.0 + p.millisecond;
  // Days before the epoch carry the time of day as a positive fraction of a negative number.
  return days >= 0 ? days + time / kMsPerDay : days - time / kMsPerDay;
}

// An invalid date gives 0, the same value as 1899-12-30 00:00; a caller that must tell them apart
// needs TryEncodeDateTime.
TDateTime EncodeDateTime(const DateTimeParts& parts) { return TryEncodeDateTime(parts).value_or(0.0); }

DateTimeParts DecodeDateTime(TDateTime value) {
  DateTimeParts p;
  // Truncating toward zero matches the encoding of days before the epoch: -1.25 splits into day -1
  // and 0.25, which is 1899-12-29 06:00.
  double whole = std::trunc(value);
  long long ms = std::llround(std::fabs(value - whole) * kMsPerDay);
  if (ms >= static_cast<long long>(kMsPerDay)) {  // rounding reached the next day
    ms -= static_cast<long long>(kMsPerDay);
    whole += value >= 0 ? 1 : -1;
  }
  CivilFromDays(static_cast<long long>(whole) + kEpochOffset, p.year, p.month, p.day);
  p.millisecond = static_cast<int>(ms % 1000);
  ms /= 1000;
  p.second = static_cast<int>(ms % 60);
  ms /= 60;
  p.minute = static_cast<int>(ms % 60);
  p.hour = static_cast<int>(ms / 60);
  return p;
}

TDateTime Now() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  std::tm local{};
  localtime_r(&ts.tv_sec, &local);
  // tm_sec can be 60 in a leap second, which Valid refuses; without the cap Now would return 0,
  // "no date".
  DateTimeParts p{local.tm_year + 1900,
                  local.tm_mon + 1,
                  local.tm_mday,
                  local.tm_hour,
                  local.tm_min,
                  std::min(local.tm_sec, 59),
                  static_cast<int>(ts.tv_nsec / 1000000)};
  return EncodeDateTime(p);
}

static std::string Format(TDateTime value, char dateSep) {
  const DateTimeParts p = DecodeDateTime(value);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d%c%02d%c%02d %02d:%02d:%02d", p.year, dateSep, p.month, dateSep, p.day, p.hour,
                p.minute, p.second);
  return buf;
}

std::string FormatDateTime(TDateTime value) { return Format(value, '/'); }

std::optional<TDateTime> ParseDateTime(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  size_t pos = 0;
  DateTimeParts p;
  // The year needs exactly four digits, while month and day may have one: "2024/1/5" is read,
  // "24/1/5" is not.
  if (!ReadNumber(s, pos, 4, p.year) || pos != 4) return std::nullopt;
  if (pos >= s.size()) return std::nullopt;
  const char sep = s[pos];
  if (sep != '/' && sep != '-' && sep != '.') return std::nullopt;
  ++pos;
  if (!ReadNumber(s, pos, 2, p.month) || !Expect(s, pos, sep) || !ReadNumber(s, pos, 2, p.day)) return std::nullopt;
  if (pos < s.size()) {
    // Trailing blanks are already gone, so a blank or "T" here must be followed by a time.
    if (s[pos] != ' ' && s[pos] != 'T') return std::nullopt;
    while (pos < s.size() && (s[pos] == ' ' || s[pos] == 'T')) ++pos;
    if (!ReadNumber(s, pos, 2, p.hour) || !Expect(s, pos, ':') || !ReadNumber(s, pos, 2, p.minute)) return std::nullopt;
    if (Expect(s, pos, ':')) {
      if (!ReadNumber(s, pos, 2, p.second)) return std::nullopt;
      if (Expect(s, pos, '.') && !ReadNumber(s, pos, 3, p.millisecond)) return std::nullopt;
    }
    if (pos != s.size()) return std::nullopt;
  }
  return TryEncodeDateTime(p);
}

std::string FormatServiceDateTime(TDateTime value) {
  if (value == 0.0) return std::string(kServiceZeroDate);
  return Format(value, '-');
}

std::optional<TDateTime> ParseServiceDateTime(std::string_view text) {
  // Needs its own case, as ParseDateTime would refuse year, month and day 0.
  if (text == kServiceZeroDate) return 0.0;
  return ParseDateTime(text);
}

}  // namespace korvela
