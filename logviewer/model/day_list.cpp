/*
 * Turns the file names of a log directory into dated, labelled day entries. ListDays reads the
 * directory and keeps each regular file whose name ParseDayFileName accepts. It gets that day's
 * local midnight from MidnightOf, labels it with DayLabel and SizeSuffix, and inserts it in
 * newest-first order. StartingDay then picks the entry to open, and WithSize and DayFileName
 * rebuild a label or a name for a day.
 */
#include "logviewer/model/day_list.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <memory>

#include "common/ignore_case.h"

namespace {

constexpr std::time_t kSecondsPerDay = 86400;

bool SameDate(std::time_t a, std::time_t b) {
    std::tm first{};
    std::tm second{};
    localtime_r(&a, &first);
    localtime_r(&b, &second);
    // Dates are compared by year and day of the year in local time, not by seconds.
    return first.tm_year == second.tm_year && first.tm_yday == second.tm_yday;
}

bool TwoDigits(std::string_view text, std::size_t at, int* value) {
    if (at + 2 > text.size() || !std::isdigit(static_cast<unsigned char>(text[at])) ||
        !std::isdigit(static_cast<unsigned char>(text[at + 1]))) {
        return false;
    }
    *value = (text[at] - '0') * 10 + (text[at + 1] - '0');
    return true;
}

}  // namespace

std::optional<DayDate> ParseDayFileName(std::string_view name, std::string_view prefix) {
    // A name is the prefix, six digits and ".log": with prefix "gn", "gn040315.log" is 12
    // characters long and reads as year 2004, month 3, day 15.
    const std::size_t length = prefix.size() + 6 + 4;
    if (name.size() != length) {
        return std::nullopt;
    }
    // Both the prefix and the extension are compared without regard to case, so "GN040315.LOG" is
    // accepted as well.
    if (!StartsWithIgnoringCase(name, prefix) ||
        !EqualIgnoringCase(name.substr(prefix.size() + 6), ".log")) {
        return std::nullopt;
    }
    int yy = 0;
    DayDate date{};
    if (!TwoDigits(name, prefix.size(), &yy) || !TwoDigits(name, prefix.size() + 2, &date.month) ||
        !TwoDigits(name, prefix.size() + 4, &date.day)) {
        return std::nullopt;
    }
    date.year = yy < 50 ? 2000 + yy : 1900 + yy;
    return date;
}

std::string DayFileName(std::string_view prefix, std::time_t midnight) {
    std::tm local{};
    localtime_r(&midnight, &local);
    char name[32];
    // tm_year counts from 1900, so 2004 gives 104 and % 100 gives "04"; tm_mon counts from 0,
    // hence the + 1.
    std::snprintf(name, sizeof name, "%02d%02d%02d.log", local.tm_year % 100, local.tm_mon + 1,
                  local.tm_mday);
    return std::string(prefix) + name;
}

std::time_t MidnightOf(const DayDate& date) {
    std::tm local{};
    local.tm_year = date.year - 1900;
    local.tm_mon = date.month - 1;
    local.tm_mday = date.day;
    // -1 lets mktime decide whether summer time is in force on that date, so the result is that
    // day's local midnight.
    local.tm_isdst = -1;
    return std::mktime(&local);
}

std::string DayLabel(std::time_t midnight, std::time_t now) {
    if (SameDate(midnight, now)) {
        return "Today";
    }
    // Yesterday is the calendar date of the moment one day before now.
    if (SameDate(midnight, now - kSecondsPerDay)) {
        return "Yesterday";
    }
    std::tm local{};
    localtime_r(&midnight, &local);
    char text[33];
    std::size_t length = std::strftime(text, sizeof text, "%x", &local);
    return std::string(text, length);
}

std::string SizeSuffix(std::uint64_t size) {
    // Worked numbers: 10000 bytes gives 11024 / 1024 = 10, so " (10K)". 1048576 bytes gives 1025
    // kilobytes, which is not below 1000, so the result is 1049600 / 1048576 = 1, " (1M)".
    std::uint64_t kilobytes = (size + 1024) / 1024;
    char text[40];
    if (kilobytes < 1000) {
        std::snprintf(text, sizeof text, " (%lluK)", static_cast<unsigned long long>(kilobytes));
    } else {
        std::snprintf(text, sizeof text, " (%lluM)",
                      static_cast<unsigned long long>((size + 1024) / 1048576));
    }
    return text;
}

void InsertNewestFirst(std::vector<DayEntry>& list, DayEntry entry) {
    auto older = list.begin();
    // Each insert keeps the list sorted, so ListDays needs no sort after reading the directory.
    while (older != list.end() && older->midnight >= entry.midnight) {
        ++older;
    }
    list.insert(older, std::move(entry));
}

int StartingDay(const std::vector<DayEntry>& list, std::time_t now) {
    for (std::size_t i = 0; i < list.size(); ++i) {
        // The list is newest first, so the first entry that is not after now is the newest such
        // day. With entries for tomorrow, today and yesterday, the result is index 1.
        if (list[i].midnight <= now) {
            return static_cast<int>(i);
        }
    }
    return list.empty() ? -1 : 0;
}

std::string WithSize(const std::string& label, std::uint64_t size) {
    // The cut is at the last " (", which SizeSuffix put there; a label without one is kept whole
    // before the new suffix is added.
    return label.substr(0, label.rfind(" (")) + SizeSuffix(size);
}

std::vector<DayEntry> ListDays(const std::string& directory, std::string_view prefix,
                               std::time_t now) {
    std::vector<DayEntry> list;
    // The directory is closed by the unique_ptr on every return; a directory that cannot be opened
    // gives an empty list.
    std::unique_ptr<DIR, int (*)(DIR*)> folder(opendir(directory.c_str()), closedir);
    if (!folder) {
        return list;
    }
    while (const dirent* found = readdir(folder.get())) {
        std::optional<DayDate> date = ParseDayFileName(found->d_name, prefix);
        if (!date) {
            continue;
        }
        struct stat info {};
        std::string path = directory + "/" + found->d_name;
        // Names that cannot be stat'ed, or that are not regular files (such as a directory with a
        // day-like name), are left out.
        if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
            continue;
        }
        DayEntry entry;
        entry.midnight = MidnightOf(*date);
        entry.label =
            DayLabel(entry.midnight, now) + SizeSuffix(static_cast<std::uint64_t>(info.st_size));
        entry.fileName = found->d_name;
        InsertNewestFirst(list, std::move(entry));
    }
    return list;
}
