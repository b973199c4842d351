#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvela {

// Days since 1899-12-30 00:00 with the time of day as the fraction; 0 is "no date".
using TDateTime = double;

inline constexpr TDateTime kZeroDateTime = 0.0;

struct DateTimeParts {
  int year = 1899, month = 12, day = 30;
  int hour = 0, minute = 0, second = 0, millisecond = 0;
};

// Exact conversions between the day count and the calendar (proleptic Gregorian).
TDateTime EncodeDateTime(const DateTimeParts& parts);
DateTimeParts DecodeDateTime(TDateTime value);
std::optional<TDateTime> TryEncodeDateTime(const DateTimeParts& parts);  // nullopt when out of range

// The local wall-clock time now.
TDateTime Now();

// "yyyy/mm/dd hh:mm:ss"; the zero date gives "1899/12/30 00:00:00".
std::string FormatDateTime(TDateTime value);

// Reads "yyyy/mm/dd", "yyyy-mm-dd" or "yyyy.mm.dd", optionally followed by a blank
// (or "T") and "hh:mm", "hh:mm:ss" or "hh:mm:ss.zzz". Surrounding blanks are allowed.
std::optional<TDateTime> ParseDateTime(std::string_view text);

// The service's dashed form "yyyy-mm-dd hh:mm:ss"; 0 travels as "0000-00-00 00:00:00".
inline constexpr std::string_view kServiceZeroDate = "0000-00-00 00:00:00";
std::string FormatServiceDateTime(TDateTime value);
// "0000-00-00 00:00:00" gives 0; other texts as ParseDateTime; nullopt when unreadable.
std::optional<TDateTime> ParseServiceDateTime(std::string_view text);

}  // namespace korvela
