#pragma once

#include <string>

namespace platform {

// One-line description of the operating system for the start-up log line:
// "Linux (machine) major.minor build patch kernel-version", at most 127 characters.
std::string HostDescription();

// The same description built from uname's fields; exposed for tests.
std::string DescribeHost(const std::string& machine, const std::string& release,
                         const std::string& version);

}  // namespace platform
