#include "tests/support/process.h"

#include <spawn.h>
#include <sys/wait.h>

#include <stdexcept>

extern char** environ;

pid_t StartProcess(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_t process = 0;
    if (posix_spawn(&process, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        throw std::runtime_error("cannot start " + arguments[0]);
    }
    return process;
}

int WaitForProcess(pid_t process) {
    int status = 0;
    while (waitpid(process, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int RunProcess(const std::vector<std::string>& arguments) {
    return WaitForProcess(StartProcess(arguments));
}
