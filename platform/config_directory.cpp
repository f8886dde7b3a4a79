/*
 * Finds the settings directory from the environment and makes directories with their parents.
 */
#include "platform/config_directory.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

namespace platform {

namespace {

std::string NonEmptyEnvironment(const char* name) {
    const char* value = std::getenv(name);
    // Unset and empty both give empty text, so an empty XDG_CONFIG_HOME falls back to HOME, and
    // with HOME unset too the result is "/.config/gannet".
    return value != nullptr ? std::string(value) : std::string();
}

}  // namespace

std::string UserConfigDirectory() {
    std::string config = NonEmptyEnvironment("XDG_CONFIG_HOME");
    if (!config.empty()) {
        return config + "/gannet";
    }
    return NonEmptyEnvironment("HOME") + "/.config/gannet";
}

std::string ConfigDirectory() {
    std::string home = NonEmptyEnvironment("GANNET_HOME");
    return home.empty() ? UserConfigDirectory() : home;
}

bool MakeDirectories(const std::string& path, unsigned mode) {
    struct stat info {};
    if (path.empty() || stat(path.c_str(), &info) == 0) {
        // An existing path counts only as a directory; a regular file there gives false.
        return !path.empty() && S_ISDIR(info.st_mode);
    }
    std::string::size_type slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0) {
        MakeDirectories(path.substr(0, slash), mode);
    }
    return mkdir(path.c_str(), mode) == 0 || errno == EEXIST;
}

}  // namespace platform
