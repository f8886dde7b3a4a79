#pragma once

#include <string>

// The day-file directory named by the LogPath setting: a separator is added
// when missing, and an empty setting names the root directory.
std::string LogDirectoryFromLogPath(const std::string& logPath);
