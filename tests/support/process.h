#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// Starts a program with the given arguments and the current environment.
pid_t StartProcess(const std::vector<std::string>& arguments);

// Waits for the process; its exit status, or 128 + signal when it was killed.
int WaitForProcess(pid_t process);

int RunProcess(const std::vector<std::string>& arguments);
