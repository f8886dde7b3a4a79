#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// A word for the remote POSIX shell, in single quotes: it's -> 'it'\''s'.
std::string ShellQuoted(std::string_view word);

// One run of a program (the user's ssh, found on PATH): its standard input
// is /dev/null, its standard output a pipe read here, its standard error the
// file named (made anew). The process is ended and waited for however the
// object goes, so that none is left behind as a zombie, and it is sent
// SIGTERM when the thread that started it ends without it (the viewer
// killed outright).
class ChildProcess {
  public:
    ChildProcess(const std::vector<std::string>& arguments, const std::string& errorFile);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }

    // Up to size bytes of its output: 0 at its end, -1 when nothing came
    // within the limit or stop was set meanwhile (or on an error).
    ssize_t Read(char* buffer, std::size_t size, std::chrono::milliseconds limit,
                 const std::atomic<bool>& stop);

    // Whether it still runs (a finished one is waited for here).
    bool Running();
    // Ends it (SIGTERM, and SIGKILL when that does not do within a second)
    // and waits for it.
    void End();
    // Waits for it to end by itself; its exit status, or 128 + the signal.
    int Wait();
    // What it wrote to its standard error, at most the last 4 KiB, without
    // trailing blanks.
    std::string ErrorText() const;

  private:
    pid_t pid_ = -1;
    int output_ = -1;
    int status_ = -1;
    std::string errorFile_;
};
