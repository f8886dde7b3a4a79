#pragma once

#include <string>

namespace platform {

// Directory that holds the registry hives and the named objects:
// $GANNET_HOME, else $XDG_CONFIG_HOME/gannet, else ~/.config/gannet.
// Read afresh on every call so that a test can point a process at a
// private machine of its own.
std::string ConfigDirectory();

// Creates a directory and its missing parents; true when it exists afterwards.
bool MakeDirectories(const std::string& path, unsigned mode);

}  // namespace platform
