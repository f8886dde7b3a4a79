#pragma once

#include <string>

namespace platform {

// The user's own settings directory: $XDG_CONFIG_HOME/gannet, else
// ~/.config/gannet.
std::string UserConfigDirectory();

// Directory that names the machine this process works on: $GANNET_HOME,
// else the user's settings directory. Read afresh on every call so that a
// test can point a process at a private machine of its own. Where each
// hive and the named objects lie is install_layout.h's to say.
std::string ConfigDirectory();

// Creates a directory and its missing parents; true when it exists afterwards.
bool MakeDirectories(const std::string& path, unsigned mode);

}  // namespace platform
