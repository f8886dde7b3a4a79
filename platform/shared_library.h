#pragma once

#include <string>

namespace platform {

// Loads a shared library by path; nullptr on failure with *error set to the
// system error behind it (dlopen does not always leave one in errno: a file
// that exists but cannot be loaded counts as ENOEXEC).
void* LoadSharedLibrary(const std::string& path, int* error);

}  // namespace platform
