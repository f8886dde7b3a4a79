/*
 * Appends the viewer's own entries to a daily log file. Write filters each entry by a type mask
 * that is read once and formats the line outside any lock. It then holds an in-process mutex and a
 * named cross-process object while it opens the day's file, appends the line and closes the file.
 * Because the file is opened for every line, a new day goes to a new file, and other writers can
 * append between lines.
 */
#include "logviewer/model/viewer_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>

#include "common/event_log.h"
#include "common/registry_key.h"
#include "platform/install_layout.h"
#include "platform/install_path.h"
#include "platform/named_object.h"
#include "platform/thread_id.h"
#include "settings/settings_schema.h"

namespace viewer_log {

namespace {

// Name of the named object Write acquires, so that writers using the same name take turns.
constexpr const char* kWriterLock = "D02369B4-D2CF-11d1-86B0-0080C8330493";
constexpr std::uint32_t kDefaultMask = settings::kHarborLogging.Dword();
// These type bits are let through whatever the stored setting is.
constexpr std::uint32_t kAlwaysWritten = 0x1000 | 0x2000;  // reports

std::mutex gMutex;
std::string gDirectory;  // empty: the log folder beside the program

std::uint32_t Mask() {
    // Runs once, on the first call. When the key does not open, the schema default is kept, and
    // the report bits are added in either case.
    static const std::uint32_t mask = [] {
        std::uint32_t logging = kDefaultMask;
        RegistryKey parameters;
        if (parameters.Open(platform::kHkeyLocalMachine, kHarborParametersKeyPath,
                            platform::kKeyRead) == 0) {
            parameters.ReadDword(settings::kHarborLogging.name, logging);
        }
        return logging | kAlwaysWritten;
    }();
    return mask;
}

std::string DayFilePath(std::time_t now) {
    std::tm local{};
    localtime_r(&now, &local);
    const std::string directory =
        gDirectory.empty() ? platform::CurrentLayout().logDirectory : gDirectory;
    // Runs on every call and its result is ignored; if the folder cannot be made, the open in
    // Write fails and the line is dropped.
    mkdir(directory.c_str(), 0755);
    char name[32];
    // The file name is the last two digits of the year, then the month (1 to 12) and the day, each
    // as two digits.
    std::snprintf(name, sizeof name, "/HB%02d%02d%02d.log", local.tm_year % 100, local.tm_mon + 1,
                  local.tm_mday);
    return directory + name;
}

}  // namespace

char LetterFor(unsigned type) {
    return type == 0x0008 ? 'S' : LogLetterFor(type);
}

std::string FormatLine(const std::string& program, char letter, std::time_t when, unsigned thread,
                       const std::string& text) {
    std::tm local{};
    localtime_r(&when, &local);
    // For program "viewer", letter 'S', 09:05:03 and thread 26, the head is "viewer   S 09:05:03
    // 0x0000001a ", and the text follows it.
    char head[64];
    std::snprintf(head, sizeof head, "%-8s %c %02d:%02d:%02d 0x%08x ", program.c_str(), letter,
                  local.tm_hour, local.tm_min, local.tm_sec, thread);
    return head + text + "\r\n";
}

void Write(unsigned type, const std::string& text) {
    // The filter comes before any time or formatting work, so a masked-out type costs one AND.
    if ((type & Mask()) == 0) {
        return;
    }
    const std::time_t now = std::time(nullptr);
    const std::string line = FormatLine(platform::ProgramName().substr(0, 8), LetterFor(type), now,
                                        platform::CurrentThreadId(), text);
    // The mutex orders threads of this process and guards gDirectory; the named object orders
    // other processes.
    std::lock_guard<std::mutex> threads(gMutex);
    std::unique_ptr<platform::NamedObject> processes;
    platform::NamedObject::Acquire(kWriterLock, &processes);
    // O_APPEND puts each line at the current end even when another process has written since.
    const int file =
        open(DayFilePath(now).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0640);
    if (file >= 0) {
        ssize_t ignored = write(file, line.data(), line.size());
        (void)ignored;
        close(file);
    }
}

void ReportMemoryError(const char* source, int line) {
    char text[256];
    std::snprintf(text, sizeof text, "Memory allocation error at line %d of %s", line,
                  platform::BaseName(source).c_str());
    Write(kLogSystemReport, text);
}

// Takes the same mutex Write holds while it reads gDirectory.
void SetDirectoryForTesting(const std::string& directory) {
    std::lock_guard<std::mutex> threads(gMutex);
    gDirectory = directory;
}

}  // namespace viewer_log
