/*
 * Derives the running program's path, directory and extension-free name from the /proc/self/exe
 * link; when the link cannot be read, each of these gives empty text.
 */
#include "platform/install_path.h"

#include <unistd.h>

#include <array>

namespace platform {

std::string ExecutablePath() {
    std::array<char, 4096> buffer{};
    // readlink writes no terminator, so the returned length bounds the string; a failure (-1) or
    // an empty result yields empty text.
    ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    return length > 0 ? std::string(buffer.data(), static_cast<std::size_t>(length))
                      : std::string();
}

std::string InstallDirectory() {
    std::string path = ExecutablePath();
    std::string::size_type slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return std::string();
    }
    return path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
    std::string::size_type slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ProgramName() {
    std::string name = BaseName(ExecutablePath());
    std::string::size_type dot = name.find_last_of('.');
    // A leading dot is kept as part of the name: ".hidden" stays whole, while "tool.bin" becomes
    // "tool".
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

}  // namespace platform
