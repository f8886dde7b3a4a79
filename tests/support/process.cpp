/*
 * Spawns child processes with posix_spawn in three ways. StartProcess starts a program without
 * waiting, and WaitForProcess reaps it. RunCapturing runs a program to completion with its stdout
 * and stderr captured. InteractiveRun runs a program on three pipes that a test writes to, reads
 * until a text appears, then finishes. Exit statuses are the exit code, or 128 plus the signal
 * number after a death by signal. ReadBoth drains stdout and stderr together so that neither pipe
 * fills and blocks the child.
 */
#include "tests/support/process.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

extern char** environ;

namespace {

// The arguments as execve takes them; they must outlive the result.
std::vector<char*> ArgvOf(const std::vector<std::string>& arguments) {
    // The pointers point into the strings of arguments, and a null entry ends the list.
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    return argv;
}

}  // namespace

pid_t StartProcess(const std::vector<std::string>& arguments) {
    std::vector<char*> argv = ArgvOf(arguments);
    pid_t process = 0;
    // argv[0] is used as the path with no PATH search, so callers give full paths.
    if (posix_spawn(&process, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        throw std::runtime_error("cannot start " + arguments[0]);
    }
    return process;
}

int WaitForProcess(pid_t process) {
    int status = 0;
    // Retries while waitpid fails, as when a signal interrupts the wait.
    while (waitpid(process, &status, 0) < 0) {
    }
    // exit(3) gives 3, and death by SIGTERM gives 143.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int RunProcess(const std::vector<std::string>& arguments) {
    return WaitForProcess(StartProcess(arguments));
}

namespace {

// Reads both descriptors to their ends, whichever the program fills first.
void ReadBoth(int outFd, int errFd, CapturedRun& run) {
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    std::string* texts[2] = {&run.out, &run.err};
    // open counts the descriptors not yet at end of file. Each is closed and set to -1 once read
    // returns 0 or an error, and poll skips negative descriptors.
    int open = 2;
    while (open > 0) {
        // A failed poll, as after an interrupt, is retried.
        if (poll(fds, 2, -1) < 0) {
            continue;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            char buffer[4096];
            const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            } else {
                texts[i]->append(buffer, static_cast<std::size_t>(got));
            }
        }
    }
}

}  // namespace

CapturedRun RunCapturing(const std::vector<std::string>& arguments,
                         const std::vector<std::string>& environment, bool asJournal) {
    int out[2];
    int err[2];
    // With asJournal, stderr is a Unix socket pair instead of a pipe. JOURNAL_STREAM carries its
    // device and inode, so the child can tell its stderr is that stream.
    if (pipe(out) != 0 || (asJournal ? socketpair(AF_UNIX, SOCK_STREAM, 0, err) : pipe(err)) != 0) {
        throw std::runtime_error("no pipe for " + arguments[0]);
    }
    std::vector<std::string> variables = environment;
    if (asJournal) {
        struct stat socket {};
        fstat(err[1], &socket);
        variables.push_back("JOURNAL_STREAM=" + std::to_string(socket.st_dev) + ":" +
                            std::to_string(socket.st_ino));
    }
    std::vector<char*> envp;
    // The given variables come before the inherited ones. envp points into variables, which must
    // outlive the spawn.
    for (std::string& variable : variables) {
        envp.push_back(variable.data());
    }
    for (char** variable = environ; *variable != nullptr; ++variable) {
        envp.push_back(*variable);
    }
    envp.push_back(nullptr);
    std::vector<char*> argv = ArgvOf(arguments);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child the write ends become stdout and stderr, and the read ends are closed.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, err[0]);
    pid_t process = 0;
    const int spawned = posix_spawn(&process, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write ends before reading; otherwise its own copies would keep
    // ReadBoth from ever seeing end of file.
    close(out[1]);
    close(err[1]);
    CapturedRun run;
    if (spawned != 0) {
        close(out[0]);
        close(err[0]);
        throw std::runtime_error("cannot start " + arguments[0]);
    }
    // Both outputs are drained before the wait, so a child writing more than a pipe holds is not
    // blocked by a parent that waits first.
    ReadBoth(out[0], err[0], run);
    run.status = WaitForProcess(process);
    return run;
}

InteractiveRun::InteractiveRun(const std::vector<std::string>& arguments) {
    // A write to a program that has ended fails instead of ending the test.
    signal(SIGPIPE, SIG_IGN);
    int in[2];
    int out[2];
    int err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) {
        throw std::runtime_error("no pipe for " + arguments[0]);
    }
    std::vector<char*> argv = ArgvOf(arguments);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    // The child drops the ends it does not use, so the parent's stdin end is the only writer and
    // the parent's read ends see end of file.
    for (int unused : {in[1], out[0], err[0]}) {
        posix_spawn_file_actions_addclose(&actions, unused);
    }
    const int spawned = posix_spawn(&process_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent keeps only the stdin write end and the two read ends.
    for (int childs : {in[0], out[1], err[1]}) {
        close(childs);
    }
    input_ = in[1];
    out_ = out[0];
    err_ = err[0];
    if (spawned != 0) {
        process_ = 0;
        throw std::runtime_error("cannot start " + arguments[0]);
    }
}

InteractiveRun::~InteractiveRun() {
    if (process_ != 0) {
        // A run not yet finished is killed outright and reaped. Finish sets process_ to 0, so a
        // finished run is not waited for twice.
        kill(process_, SIGKILL);
        WaitForProcess(process_);
    }
    for (int descriptor : {input_, out_, err_}) {
        // -1 marks the descriptors that CloseInput or Finish already closed.
        if (descriptor >= 0) {
            close(descriptor);
        }
    }
}

bool InteractiveRun::WaitForOutput(const std::string& text, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Output read here stays in run_, so a text already seen returns true at once, and Finish
    // returns all of it.
    while (run_.out.find(text) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
        // The remaining time is recomputed each round; an expired deadline, a timeout or a poll
        // error gives false.
        if (left.count() <= 0 || poll(fds, 2, static_cast<int>(left.count())) <= 0) {
            return false;
        }
        std::string* texts[2] = {&run_.out, &run_.err};
        for (int i = 0; i < 2; ++i) {
            if (fds[i].revents == 0) {
                continue;
            }
            char buffer[4096];
            const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            // End of file or an error on stdout means the text can no longer come; on stderr
            // nothing is appended and the wait goes on.
            if (got <= 0 && i == 0) {
                return false;
            }
            texts[i]->append(buffer, static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
        }
    }
    return true;
}

void InteractiveRun::Write(const std::string& text) {
    // A short write counts as failure; with SIGPIPE ignored, writing to a program that has ended
    // throws here instead.
    if (write(input_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        throw std::runtime_error("cannot write to the program");
    }
}

void InteractiveRun::CloseInput() {
    if (input_ >= 0) {
        close(input_);
        input_ = -1;
    }
}

CapturedRun InteractiveRun::Finish() {
    // Input is closed first, so a program reading to the end of its input can finish and close its
    // output.
    CloseInput();
    ReadBoth(out_, err_, run_);
    // ReadBoth has closed both descriptors, so they are marked -1 for the destructor.
    out_ = err_ = -1;
    run_.status = WaitForProcess(process_);
    process_ = 0;
    return run_;
}
