#pragma once

#include <sys/types.h>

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
