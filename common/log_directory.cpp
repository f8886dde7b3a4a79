/*
 * Adds a trailing '/' only when it is missing: "/var/log" gives "/var/log/", and "" gives "/".
 */
#include "common/log_directory.h"

std::string LogDirectoryFromLogPath(const std::string& logPath) {
    if (!logPath.empty() && logPath.back() == '/') {
        return logPath;
    }
    return logPath + '/';
}
