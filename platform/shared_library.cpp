/*
 * Opens a library with every symbol bound at load and kept private; on failure gives errno, or
 * ENOEXEC for a readable file.
 */
#include "platform/shared_library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

void* LoadSharedLibrary(const std::string& path, int* error) {
    errno = 0;
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        *error = errno != 0 ? errno : (access(path.c_str(), R_OK) == 0 ? ENOEXEC : errno);
    }
    return library;
}

}  // namespace platform
