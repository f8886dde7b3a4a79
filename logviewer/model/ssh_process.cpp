/*
 * Runs a program as a child with stdin on /dev/null, stdout on a pipe and stderr in a file, then
 * reads from it, waits for it or ends it. The constructor forks and execs, and learns through a
 * second close-on-exec pipe whether exec succeeded; pid_ and output_ are set only when it did.
 * Read polls in short looks, so a stop flag or a quiet limit can end it. Running, End and Wait
 * share status_, and once it is set they stop calling waitpid.
 */
#include "logviewer/model/ssh_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

namespace {

// Only the last 4096 bytes of the stderr file are read back.
constexpr off_t kErrorTextBytes = 4096;
// A large pipe lets ssh go on writing while this side writes the copy: fewer
// switches between the two on a busy machine.
constexpr int kPipeBytes = 1 << 20;
constexpr std::chrono::milliseconds kStopLook{50};
// After SIGTERM the child gets this long to end before SIGKILL.
constexpr std::chrono::milliseconds kTermGrace{1000};

// Example: an exit with 255 gives 255, and death by SIGTERM gives 128 + 15 = 143, as shells report
// it; anything else gives -1.
int StatusOf(int raw) {
    if (WIFEXITED(raw)) {
        return WEXITSTATUS(raw);
    }
    return WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : -1;
}

}  // namespace

// In single quotes a POSIX shell takes every byte as it stands; each ' becomes '\'' (close,
// escaped quote, reopen). Example: it's gives 'it'\''s'.
std::string ShellQuoted(std::string_view word) {
    std::string quoted = "'";
    for (char c : word) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

ChildProcess::ChildProcess(const std::vector<std::string>& arguments, const std::string& errorFile)
    : errorFile_(errorFile) {
    int pipeEnds[2];
    int report[2];  // tells whether the program could be started
    // Any failure before the fork leaves the object unstarted, with no pid and no output.
    if (arguments.empty() || pipe2(pipeEnds, O_CLOEXEC) != 0) {
        return;
    }
    if (pipe2(report, O_CLOEXEC) != 0) {
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        return;
    }
    // The result is not checked: where the system refuses, the pipe keeps its size.
    fcntl(pipeEnds[0], F_SETPIPE_SZ, kPipeBytes);  // where the system allows it
    // Everything the child needs is made before the fork: after it, only
    // calls that allocate nothing.
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    const char* const errorPath = errorFile.c_str();
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        // Ended with the thread that started it, however the viewer ends
        // (killed outright too): no ssh and no log-in is left behind.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The parent may have died before the death signal was set up; a changed parent id shows
        // this, and the child quits.
        if (getppid() != parent) {
            _exit(127);
        }
        // Its own process group: a Ctrl+C in the viewer's terminal is the
        // viewer's to handle, not ssh's.
        setpgid(0, 0);
        // The child inherits the thread's blocked signals and exec keeps them; clearing the mask
        // lets SIGTERM from End or the death signal act.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        const int input = open("/dev/null", O_RDONLY | O_CLOEXEC);
        // Truncated on each run, so ErrorText reads only this run's words.
        const int error = open(errorPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (input < 0 || error < 0 || dup2(input, 0) < 0 || dup2(pipeEnds[1], 1) < 0 ||
            dup2(error, 2) < 0) {
            _exit(127);
        }
        // On success, exec closes report[1] through O_CLOEXEC and the parent reads end-of-file; on
        // failure, the child first writes errno there.
        execvp(argv[0], argv.data());
        const int why = errno;
        [[maybe_unused]] const ssize_t told = write(report[1], &why, sizeof why);
        _exit(127);
    }
    close(pipeEnds[1]);
    close(report[1]);
    int why = 0;
    ssize_t told = -1;
    // Blocks until exec succeeds or fails: a read of 0 bytes means the program runs.
    do {
        told = pid > 0 ? read(report[0], &why, sizeof why) : -1;
    } while (told < 0 && errno == EINTR);
    close(report[0]);
    if (pid > 0 && told == 0) {
        pid_ = pid;
        output_ = pipeEnds[0];
        return;
    }
    close(pipeEnds[0]);
    if (pid > 0) {
        // The child whose exec failed is reaped here and leaves no zombie.
        waitpid(pid, nullptr, 0);
    }
}

ChildProcess::~ChildProcess() {
    End();
    if (output_ >= 0) {
        close(output_);
    }
}

// Returns the byte count, 0 at the end of output, or -1 on a stop, on the limit, on a poll or read
// error, or when the program never started. Example: a limit of 120000 ms is spent in looks of 50
// ms.
ssize_t ChildProcess::Read(char* buffer, std::size_t size, std::chrono::milliseconds limit,
                           const std::atomic<bool>& stop) {
    if (output_ < 0) {
        return -1;
    }
    auto left = limit;
    while (!stop) {
        const auto look = std::min(left, kStopLook);
        pollfd waiting{output_, POLLIN, 0};
        const int ready = poll(&waiting, 1, static_cast<int>(look.count()));
        if (ready > 0) {
            const ssize_t count = read(output_, buffer, size);
            // EINTR or EAGAIN only retries; the time of that look still counts against the limit.
            if (count >= 0 || (errno != EINTR && errno != EAGAIN)) {
                return count;
            }
        } else if (ready < 0 && errno != EINTR) {
            return -1;
        }
        left -= look;
        if (left.count() <= 0) {
            return -1;
        }
    }
    return -1;
}

bool ChildProcess::Running() {
    // Once status_ is set the child is reaped and its pid may name another process, so waitpid is
    // not called again.
    if (pid_ <= 0 || status_ >= 0) {
        return false;
    }
    int raw = 0;
    const pid_t done = waitpid(pid_, &raw, WNOHANG);
    if (done == pid_) {
        status_ = StatusOf(raw);
        return false;
    }
    // A waitpid error counts as not running, with status_ left as it was.
    return done == 0;
}

void ChildProcess::End() {
    if (!Running()) {
        return;
    }
    // SIGTERM first, up to a second for the child to end, then SIGKILL; Wait reaps it either way.
    kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + kTermGrace;
    while (Running() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (Running()) {
        kill(pid_, SIGKILL);
    }
    Wait();
}

int ChildProcess::Wait() {
    if (pid_ <= 0 || status_ >= 0) {
        return status_;
    }
    int raw = 0;
    // Blocks until the child ends, retrying when a signal interrupts; any other error returns
    // status_ unchanged.
    while (waitpid(pid_, &raw, 0) < 0) {
        if (errno != EINTR) {
            return status_;
        }
    }
    status_ = StatusOf(raw);
    return status_;
}

// Reads the file afresh on each call, keeping only its tail and cutting trailing newlines, returns
// and blanks. Example: a 5000-byte file is read from byte 904.
std::string ChildProcess::ErrorText() const {
    const int file = open(errorFile_.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        return std::string();
    }
    const off_t size = lseek(file, 0, SEEK_END);
    const off_t from = std::max<off_t>(0, size - kErrorTextBytes);
    std::string text(static_cast<std::size_t>(size - from), '\0');
    const ssize_t count = pread(file, text.data(), text.size(), from);
    close(file);
    text.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}
