#include "common/event_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

#include "common/event_log_testing.h"
#include "common/log_directory.h"
#include "common/registry_key.h"
#include "common/registry_paths.h"
#include "platform/install_layout.h"
#include "platform/install_path.h"
#include "platform/service_account.h"
#include "platform/thread_id.h"
#include "settings/settings_schema.h"

namespace {

constexpr std::uint32_t kCompiledInMask = settings::kLogging.Dword();
// Reports are always written once the registry has been read.
constexpr std::uint32_t kAlwaysEnabledOnceLoaded = 0x1000 | 0x2000;
constexpr std::size_t kMaxProgramName = 63;
constexpr std::size_t kTextBuffer = 512;

std::time_t WallClock() {
    return std::time(nullptr);
}

class LogState {
  public:
    LogState() { SetUp(); }
    ~LogState() { CloseDayFile(); }

    void SetUp() {
        directory = platform::CurrentLayout().logDirectory + "/";
        mkdir(directory.c_str(), 0755);
        RegistryKey parameters;
        std::string logPath;
        if (parameters.Open(platform::kHkeyLocalMachine, kParametersKeyPath) == 0 &&
            parameters.ReadString(settings::kLogPath.name, logPath) == 0) {
            directory = LogDirectoryFromLogPath(logPath);
        }
    }

    void Restart() {
        std::lock_guard<std::mutex> lock(mutex);
        CloseDayFile();
        programName.clear();
        mask = kCompiledInMask;
        SetUp();
        if (users > 0) {
            LoadMask();  // as the first of the users still alive would have
        }
    }

    void AddUser() {
        std::lock_guard<std::mutex> lock(mutex);
        if (programName.empty()) {
            programName = platform::ProgramName().substr(0, kMaxProgramName);
        }
        if (users++ == 0) {
            LoadMask();
        }
    }

    void RemoveUser() {
        std::lock_guard<std::mutex> lock(mutex);
        --users;
    }

    // The line into the day file and, when asked for, its copy onto standard
    // error, under one lock, so that both show the lines in one order.
    void Append(const std::string& line, const std::string* copy) {
        std::lock_guard<std::mutex> lock(mutex);
        if (copy != nullptr) {
            ssize_t ignored = write(STDERR_FILENO, copy->data(), copy->size());
            (void)ignored;
        }
        std::string name = DayFileName();
        if (dayFile >= 0 && name != dayFileName) {
            CloseDayFile();
        }
        if (dayFile < 0) {
            // Appending mode makes every write land at the current end, so
            // lines of other processes writing the same file are never
            // overwritten.
            // Day files may hold relayed mail (the POP3 exchange): not for
            // every account on the machine to read.
            dayFile = open(name.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0640);
            if (dayFile < 0) {
                if (copy != nullptr) {
                    return;  // already on standard error
                }
                // Whoever ran the program is told rather than nobody: an
                // account that may not write the log directory, for one.
                std::string text = line.substr(0, line.find_first_of("\r\n")) + "\n";
                ssize_t ignored = write(STDERR_FILENO, text.data(), text.size());
                (void)ignored;
                return;
            }
            platform::HandToDirectoryOwner(dayFile, directory);
            dayFileName = name;
        }
        // One write per line: nothing of another writer can land inside it.
        ssize_t ignored = write(dayFile, line.data(), line.size());
        (void)ignored;
    }

    std::atomic<std::uint32_t> mask{kCompiledInMask};
    std::atomic<LogEcho> echo{LogEcho::kNone};
    std::atomic<LogClock> clock{&WallClock};
    std::string programName;

  private:
    void LoadMask() {
        RegistryKey parameters;
        if (parameters.Open(platform::kHkeyLocalMachine, kParametersKeyPath) != 0) {
            return;
        }
        std::uint32_t loaded = mask;
        parameters.ReadDword(settings::kLogging.name, loaded);
        mask = loaded | kAlwaysEnabledOnceLoaded;
    }

    std::string DayFileName() const {
        std::time_t now = clock.load()();
        std::tm local{};
        localtime_r(&now, &local);
        char name[32];
        std::snprintf(name, sizeof name, "GN%02d%02d%02d.log", local.tm_year % 100,
                      local.tm_mon + 1, local.tm_mday);
        return directory + name;
    }

    void CloseDayFile() {
        if (dayFile >= 0) {
            close(dayFile);
            dayFile = -1;
        }
    }

    std::mutex mutex;
    std::string directory;
    int users = 0;
    int dayFile = -1;
    std::string dayFileName;
};

LogState& State() {
    static LogState state;
    return state;
}

// One entry is one line: a line break inside a text (a folded header value,
// a stray LF in a server's reply) would otherwise forge a line of its own.
void AppendOnOneLine(std::string& line, const char* text) {
    std::size_t start = line.size();
    line += text;
    for (std::size_t i = start; i < line.size(); ++i) {
        if (line[i] == '\r' || line[i] == '\n') {
            line[i] = ' ';
        }
    }
}

std::string FormatLine(const std::string& program, char letter, const char* text) {
    LogState& state = State();
    std::time_t now = state.clock.load()();
    std::tm local{};
    localtime_r(&now, &local);
    char head[96];
    std::snprintf(head, sizeof head, "%-9s%c %02d:%02d:%02d 0x%08x ", program.c_str(), letter,
                  local.tm_hour, local.tm_min, local.tm_sec, platform::CurrentThreadId());
    std::string line = head;
    AppendOnOneLine(line, text);
    line += "\r\n";
    return line;
}

thread_local ThreadErrorCount* innermostErrorCount = nullptr;

// The syslog priority the journal files an entry under: errors and the
// reports of failed system calls 3, warnings 4, information 6, the rest (the
// exchange and debug lines) 7.
int JournalPriority(unsigned type) {
    if ((type & (kLogError | kLogSystemReport | 0x2000)) != 0) {
        return 3;
    }
    if ((type & kLogWarning) != 0) {
        return 4;
    }
    return (type & kLogInformation) != 0 ? 6 : 7;
}

std::string EchoedLine(LogEcho echo, unsigned type, const std::string& line, const char* text) {
    if (echo == LogEcho::kPlain) {
        return line.substr(0, line.size() - 2) + "\n";
    }
    char priority[8];
    std::snprintf(priority, sizeof priority, "<%d>", JournalPriority(type));
    std::string copy = priority;
    AppendOnOneLine(copy, text);
    copy += '\n';
    return copy;
}

void WriteReport(const char* text) {
    EventLog log;
    log.WriteEntry(kLogSystemReport, text);
}

}  // namespace

ThreadErrorCount::ThreadErrorCount() : outer_(innermostErrorCount) {
    innermostErrorCount = this;
}

ThreadErrorCount::~ThreadErrorCount() {
    innermostErrorCount = outer_;
}

void NoteEntryOnThread(unsigned type, const char* text) {
    if ((type & kLogError) == 0) {
        return;
    }
    for (ThreadErrorCount* count = innermostErrorCount; count != nullptr; count = count->outer_) {
        if (count->errors_++ == 0) {
            count->firstError_ = text;
        }
    }
}

EventLog::EventLog() {
    State().AddUser();
}

EventLog::~EventLog() {
    State().RemoveUser();
}

void EventLog::WriteEntry(unsigned type, const char* text) {
    LogState& state = State();
    type &= 0xffff;
    NoteEntryOnThread(type, text);
    if ((type & state.mask.load(std::memory_order_relaxed)) == 0) {
        return;
    }
    try {
        const std::string line = FormatLine(state.programName, LogLetterFor(type), text);
        const LogEcho echo = state.echo.load();
        if (echo == LogEcho::kNone) {
            state.Append(line, nullptr);
        } else {
            const std::string copy = EchoedLine(echo, type, line, text);
            state.Append(line, &copy);
        }
    } catch (...) {
        // Logging never fails towards its caller; the line is lost.
    }
}

int LogFormat(EventLog& log, unsigned type, const char* format, ...) {
    // Disabled types (most of the exchange lines) cost no formatting.
    const bool masked = (type & 0xffff & State().mask.load(std::memory_order_relaxed)) == 0;
    // A masked error still counts against the session; only then is its
    // text formatted.
    if (masked && ((type & kLogError) == 0 || innermostErrorCount == nullptr)) {
        return 1;
    }
    char text[kTextBuffer];
    va_list arguments;
    va_start(arguments, format);
    int length = std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    if (length < 0) {
        return 1;
    }
    if (masked) {
        NoteEntryOnThread(type & 0xffff, text);
    } else {
        log.WriteEntry(type, text);
    }
    return 1;
}

char LogLetterFor(unsigned type) {
    switch (type) {
        case 0x0001:
            return 'E';
        case 0x0002:
            return 'W';
        case 0x0004:
            return 'I';
        case 0x0010:
            return '<';
        case 0x0020:
            return '>';
        case 0x0040:
        case 0x0080:
        case 0x0100:
        case 0x0200:
            return '*';
        case 0x0400:
            return 'D';
        case 0x2000:
            return '~';
        default:
            return '!';
    }
}

void ReportSystemError(const char* source, int line, unsigned long code) {
    char text[kTextBuffer];
    std::snprintf(text, sizeof text, "System error 0x%lx at line %d of %s", code, line,
                  platform::BaseName(source).c_str());
    WriteReport(text);
}

void ReportMemoryError(const char* source, int line) {
    char text[kTextBuffer];
    std::snprintf(text, sizeof text, "Memory allocation error at line %d of %s", line,
                  platform::BaseName(source).c_str());
    WriteReport(text);
}

void SetLogEcho(LogEcho echo) {
    State().echo = echo;
}

void SetLogClockForTesting(LogClock clock) {
    State().clock = clock != nullptr ? clock : &WallClock;
}

void RestartLogForTesting() {
    State().Restart();
}
