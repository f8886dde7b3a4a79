#include "collector/login/token_command.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <thread>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kBlock = 4096;
// Of the standard error, this much is kept (the rest is read and dropped),
// and of its first line this much is shown.
constexpr std::size_t kKeptErrors = 4096;
constexpr std::size_t kShownErrorLine = 200;
// How often a command that has closed its output is looked at until it ends.
constexpr std::chrono::milliseconds kExitPoll{10};
// How long one wait for output lasts before the command is looked at: a
// command that has ended while something it started holds its output open
// is not waited for any longer.
constexpr std::chrono::milliseconds kOutputSlice{100};

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// One end of a pipe, closed when it goes.
class Descriptor {
  public:
    Descriptor() = default;
    ~Descriptor() { Close(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int Get() const { return fd_; }
    bool Open() const { return fd_ >= 0; }
    // Takes fd, moved above the three standard ones so that setting up the
    // child's 0, 1 and 2 can never overwrite it.
    bool Take(int fd) {
        Close();
        if (fd >= 0 && fd <= 2) {
            const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
            close(fd);
            fd = moved;
        }
        fd_ = fd;
        return fd_ >= 0;
    }
    void Close() {
        if (fd_ >= 0) {
            close(fd_);
            fd_ = -1;
        }
    }

  private:
    int fd_ = -1;
};

bool MakePipe(Descriptor& reading, Descriptor& writing) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        return false;
    }
    const bool read = reading.Take(ends[0]);
    return writing.Take(ends[1]) && read;
}

// The child's set-up: stdin on /dev/null, stdout and stderr into the pipes,
// every other descriptor closed, a process group of its own, no signal
// blocked and the usual ones at their defaults.
class SpawnSetUp {
  public:
    SpawnSetUp(int output, int errors) {
        posix_spawn_file_actions_init(&actions_);
        posix_spawn_file_actions_adddup2(&actions_, output, 1);
        posix_spawn_file_actions_adddup2(&actions_, errors, 2);
        posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addclosefrom_np(&actions_, 3);
        posix_spawnattr_init(&attributes_);
        posix_spawnattr_setflags(
            &attributes_, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        posix_spawnattr_setpgroup(&attributes_, 0);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attributes_, &none);
        sigset_t defaults;
        sigemptyset(&defaults);
        for (int signal : {SIGPIPE, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGCHLD, SIGALRM}) {
            sigaddset(&defaults, signal);
        }
        posix_spawnattr_setsigdefault(&attributes_, &defaults);
    }
    ~SpawnSetUp() {
        posix_spawn_file_actions_destroy(&actions_);
        posix_spawnattr_destroy(&attributes_);
    }
    SpawnSetUp(const SpawnSetUp&) = delete;
    SpawnSetUp& operator=(const SpawnSetUp&) = delete;

    // 0, or the error number why it could not be started.
    int Spawn(std::vector<std::string>& words, pid_t& child) {
        std::vector<char*> arguments;
        for (std::string& word : words) {
            arguments.push_back(word.data());
        }
        arguments.push_back(nullptr);
        return posix_spawnp(&child, arguments[0], &actions_, &attributes_, arguments.data(),
                            environ);
    }

  private:
    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attributes_;
};

// Reaps child if it has ended by deadline; false if it is still running.
bool WaitUntil(pid_t child, Clock::time_point deadline, int& status) {
    for (;;) {
        const pid_t reaped = waitpid(child, &status, WNOHANG);
        if (reaped == child || (reaped < 0 && errno != EINTR)) {
            return true;
        }
        if (Clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(kExitPoll);
    }
}

void Reap(pid_t child, int& status) {
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

// What the command printed, read in blocks as it comes.
struct Output {
    std::string text;    // standard output
    std::string errors;  // the start of standard error
    bool tooMuch = false;
    bool timedOut = false;
};

// Reads both pipes until both are closed, or the child has ended and
// nothing more is waiting, or the output runs past its bound, or the
// deadline passes.
void ReadOutput(Descriptor& output, Descriptor& errors, pid_t child, Clock::time_point deadline,
                Output& got, bool& reaped, int& status) {
    char block[kBlock];
    while (output.Open() || errors.Open()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            got.timedOut = !reaped;
            return;
        }
        // Once the child has ended, only what is already waiting is read.
        const auto wait = reaped ? std::chrono::milliseconds(0) : std::min(left, kOutputSlice);
        pollfd waiting[2] = {{output.Get(), POLLIN, 0}, {errors.Get(), POLLIN, 0}};
        const int ready = poll(waiting, 2, static_cast<int>(wait.count()));
        if (ready < 0 && errno != EINTR) {
            return;
        }
        if (ready == 0) {
            if (reaped) {
                return;
            }
            reaped = waitpid(child, &status, WNOHANG) == child;
            continue;
        }
        for (int which = 0; which < 2 && ready > 0; ++which) {
            if (waiting[which].fd < 0 || waiting[which].revents == 0) {
                continue;
            }
            Descriptor& pipe = which == 0 ? output : errors;
            const ssize_t length = read(pipe.Get(), block, sizeof block);
            if (length < 0 && (errno == EINTR || errno == EAGAIN)) {
                continue;
            }
            if (length <= 0) {
                pipe.Close();
                continue;
            }
            const std::size_t count = static_cast<std::size_t>(length);
            if (which == 0) {
                if (got.text.size() + count > kTokenOutputLimit) {
                    got.tooMuch = true;
                    return;
                }
                got.text.append(block, count);
            } else if (got.errors.size() < kKeptErrors) {
                got.errors.append(block, std::min(count, kKeptErrors - got.errors.size()));
            }
        }
    }
}

std::string FirstLine(const std::string& text) {
    std::string line = text.substr(0, text.find('\n'));
    const auto first = std::find_if_not(line.begin(), line.end(), IsBlank);
    const auto last = std::find_if_not(line.rbegin(), line.rend(), IsBlank).base();
    return first < last ? std::string(first, last) : std::string();
}

// ": " and the first line of the standard error, cut short and made
// printable; nothing when there is none.
std::string ErrorLine(const std::string& errors) {
    std::string line = FirstLine(errors);
    if (line.empty()) {
        return "";
    }
    if (line.size() > kShownErrorLine) {
        line.resize(kShownErrorLine);
        line += "...";
    }
    for (char& c : line) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            c = '?';
        }
    }
    return ": " + line;
}

std::string Duration(std::chrono::milliseconds limit) {
    return limit.count() % 1000 == 0 ? std::to_string(limit.count() / 1000) + " s"
                                     : std::to_string(limit.count()) + " ms";
}

TokenCommandResult Failure(std::string why) {
    TokenCommandResult result;
    result.failure = std::move(why);
    return result;
}

TokenCommandResult Run(std::vector<std::string> words, std::chrono::milliseconds limit) {
    const Clock::time_point deadline = Clock::now() + limit;
    Descriptor output;
    Descriptor outputEnd;
    Descriptor errors;
    Descriptor errorsEnd;
    if (!MakePipe(output, outputEnd) || !MakePipe(errors, errorsEnd)) {
        return Failure("cannot be started: " + std::string(std::strerror(errno)));
    }
    pid_t child = -1;
    const int error = SpawnSetUp(outputEnd.Get(), errorsEnd.Get()).Spawn(words, child);
    outputEnd.Close();
    errorsEnd.Close();
    if (error != 0) {
        return Failure("cannot start " + words[0] + ": " + std::strerror(error));
    }
    Output got;
    bool reaped = false;
    int status = 0;
    ReadOutput(output, errors, child, deadline, got, reaped, status);
    output.Close();
    errors.Close();
    if (!reaped && !got.tooMuch && !got.timedOut) {
        // Its output closed, it may still be about to end.
        reaped = WaitUntil(child, deadline, status);
        got.timedOut = !reaped;
    }
    if (!reaped) {
        kill(-child, SIGKILL);  // the whole group: whatever it started goes too
        Reap(child, status);
    }
    if (got.timedOut) {
        return Failure("still running after " + Duration(limit) + ", stopped" +
                       ErrorLine(got.errors));
    }
    if (got.tooMuch) {
        return Failure("more than " + std::to_string(kTokenOutputLimit) + " octets of output");
    }
    if (WIFSIGNALED(status)) {
        return Failure("killed by signal " + std::to_string(WTERMSIG(status)) +
                       ErrorLine(got.errors));
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return Failure("exit status " + std::to_string(WEXITSTATUS(status)) +
                       ErrorLine(got.errors));
    }
    std::string token = FirstLine(got.text);
    if (token.empty()) {
        return Failure("no token on the first line of its output" + ErrorLine(got.errors));
    }
    TokenCommandResult result;
    result.token = std::move(token);
    return result;
}

}  // namespace

std::optional<std::vector<std::string>> SplitCommandLine(std::string_view line, std::string& why) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    for (std::size_t at = 0; at < line.size(); ++at) {
        const char c = line[at];
        if (IsBlank(c)) {
            if (inWord) {
                words.push_back(std::move(word));
                word.clear();
                inWord = false;
            }
            continue;
        }
        inWord = true;
        if (c == '\'') {
            const std::size_t end = line.find('\'', at + 1);
            if (end == std::string_view::npos) {
                why = "unclosed single quote in the command line";
                return std::nullopt;
            }
            word.append(line.substr(at + 1, end - at - 1));
            at = end;
        } else if (c == '"') {
            for (++at;; ++at) {
                if (at >= line.size()) {
                    why = "unclosed double quote in the command line";
                    return std::nullopt;
                }
                if (line[at] == '"') {
                    break;
                }
                if (line[at] == '\\' && at + 1 < line.size() &&
                    (line[at + 1] == '"' || line[at + 1] == '\\')) {
                    ++at;
                }
                word += line[at];
            }
        } else if (c == '\\') {
            if (at + 1 >= line.size()) {
                why = "the command line ends in a backslash";
                return std::nullopt;
            }
            word += line[++at];
        } else {
            word += c;
        }
    }
    if (inWord) {
        words.push_back(std::move(word));
    }
    if (words.empty()) {
        why = "no command line set";
        return std::nullopt;
    }
    return words;
}

TokenCommandResult RunTokenCommand(const std::string& commandLine,
                                   std::chrono::milliseconds limit) {
    std::string why;
    std::optional<std::vector<std::string>> words = SplitCommandLine(commandLine, why);
    if (!words) {
        return Failure(why);
    }
    try {
        return Run(std::move(*words), limit);
    } catch (const std::bad_alloc&) {
        return Failure("out of memory");
    }
}
