#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The days a log directory holds: one entry per day file, named
// "<prefix>yymmdd.log" (prefix "hb" or "gn", any case), newest first.
struct DayEntry {
    std::time_t midnight = 0;  // local midnight at the start of the day
    std::string label;         // "Today", "Yesterday" or the short date, and the size
    std::string fileName;      // as found in the directory
};

struct DayDate {
    int year;   // four digits: yy below 50 is 20yy, else 19yy
    int month;  // 1-12
    int day;    // 1-31
};

// The date a day file's name stands for; nothing for any other name.
std::optional<DayDate> ParseDayFileName(std::string_view name, std::string_view prefix);

// The name of the day file of a date: "gn040315.log".
std::string DayFileName(std::string_view prefix, std::time_t midnight);

// Local midnight of a date, as mktime gives it.
std::time_t MidnightOf(const DayDate& date);

// "Today", "Yesterday" (the date of now minus a day) or the locale's short date.
std::string DayLabel(std::time_t midnight, std::time_t now);

// " (123K)" or " (4M)": (size + 1024) / 1024 kilobytes below 1000, else
// (size + 1024) / 1048576 megabytes.
std::string SizeSuffix(std::uint64_t size);

// Inserts before the first entry of an older day: equal days stay in the
// order found.
void InsertNewestFirst(std::vector<DayEntry>& list, DayEntry entry);

// The day to start on and to follow: the newest that is not after the
// date of now (today's when it exists), so that a stray file dated in the
// future is not taken for the newest day; the newest when all are later;
// -1 for an empty list.
int StartingDay(const std::vector<DayEntry>& list, std::time_t now);

// A label with the size of its day file in it changed to another size.
std::string WithSize(const std::string& label, std::uint64_t size);

// Every day file of the directory, newest first, labelled with its size.
std::vector<DayEntry> ListDays(const std::string& directory, std::string_view prefix,
                               std::time_t now);
