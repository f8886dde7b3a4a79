#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

// Starts a program with the given arguments and the current environment.
pid_t StartProcess(const std::vector<std::string>& arguments);

// Waits for the process; its exit status, or 128 + signal when it was killed.
int WaitForProcess(pid_t process);

int RunProcess(const std::vector<std::string>& arguments);

// What a program wrote and how it ended.
struct CapturedRun {
    int status = -1;
    std::string out;  // standard output
    std::string err;  // standard error
};

// Runs a program with the current environment plus the "NAME=value" entries
// given, reading its standard output and error. With asJournal its standard
// error is a stream socket named by JOURNAL_STREAM, as under systemd.
CapturedRun RunCapturing(const std::vector<std::string>& arguments,
                         const std::vector<std::string>& environment = {}, bool asJournal = false);

// A program running with its standard input a pipe the test writes to, and
// its standard output and error read as they come, for a dialogue. Killed
// when the object goes while it still runs.
class InteractiveRun {
  public:
    explicit InteractiveRun(const std::vector<std::string>& arguments);
    ~InteractiveRun();
    InteractiveRun(const InteractiveRun&) = delete;
    InteractiveRun& operator=(const InteractiveRun&) = delete;

    // Reads until standard output holds text: false when the program closed
    // its output, or limit passed, first.
    bool WaitForOutput(const std::string& text, std::chrono::milliseconds limit);
    // Standard output so far.
    const std::string& Out() const { return run_.out; }
    void Write(const std::string& text);
    void CloseInput();
    // Closes standard input, reads both outputs to their ends and waits.
    CapturedRun Finish();

  private:
    pid_t process_ = 0;
    int input_ = -1;
    int out_ = -1;
    int err_ = -1;
    CapturedRun run_;
};
