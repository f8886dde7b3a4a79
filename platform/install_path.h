#pragma once

#include <string>

namespace platform {

// Full path of the running executable.
std::string ExecutablePath();

// Directory of the running executable, without a trailing separator.
std::string InstallDirectory();

// Base name of the running executable without directory and extension.
std::string ProgramName();

// Part of a path after its last separator (the whole text when there is none).
std::string BaseName(const std::string& path);

}  // namespace platform
