#pragma once

#include <string>

// Entry types; the Logging mask in the registry selects which are written.
enum LogType : unsigned {
    kLogError = 0x0001,
    kLogWarning = 0x0002,
    kLogInformation = 0x0004,
    kLogPop3Exchange = 0x0040,
    kLogSmtpExchange = 0x0100,
    kLogDebug = 0x0400,
    kLogSystemReport = 0x1000,
};

// A user of the process-wide day log. The first one made in the process (and
// the first after all were gone) loads the logging mask from the registry.
class EventLog {
  public:
    EventLog();
    virtual ~EventLog();
    EventLog(const EventLog&) = delete;
    EventLog& operator=(const EventLog&) = delete;

    // Appends one line to today's day file if the type is enabled. Never fails
    // towards the caller: a line whose day file cannot be opened goes to
    // standard error instead.
    void WriteEntry(unsigned type, const char* text);
};

// Counts the error entries made on the calling thread while it lives,
// whether or not the logging mask lets them into the day file: a session
// that logged an error has failed, even when errors are not written. Counts
// nest: each live count on the thread sees the entry.
class ThreadErrorCount {
  public:
    ThreadErrorCount();
    ~ThreadErrorCount();
    ThreadErrorCount(const ThreadErrorCount&) = delete;
    ThreadErrorCount& operator=(const ThreadErrorCount&) = delete;

    int Errors() const { return errors_; }
    // The text of the first of them.
    const std::string& FirstError() const { return firstError_; }

  private:
    friend void NoteEntryOnThread(unsigned type, const char* text);
    ThreadErrorCount* outer_;
    int errors_ = 0;
    std::string firstError_;
};

// Where the day-log lines of this process are copied besides the day file.
enum class LogEcho {
    kNone,
    kPlain,    // standard error, each line as the day file has it
    kJournal,  // standard error, each text behind its syslog priority ("<3>")
};

// Set before the first line is written; lines masked out of the day file
// are not copied either.
void SetLogEcho(LogEcho echo);

// printf-style entry; the text is cut at 511 characters. Always returns 1.
int LogFormat(EventLog& log, unsigned type, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// The letter a day-log line shows for an entry type ('E', 'W', 'I', ...).
char LogLetterFor(unsigned type);

// "System error 0x%x at line %d of %s" as a system report.
void ReportSystemError(const char* source, int line, unsigned long code);

// "Memory allocation error at line %d of %s" as a system report.
void ReportMemoryError(const char* source, int line);
